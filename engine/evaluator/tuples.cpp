// Tuple streams: paths whose steps bind focus variables ("@"), positions
// ("#") or parent labels ("%"). Each item travels with the bindings made on
// the way to it; a step sees them in a scope of its own.
#include <algorithm>

#include "evaluator/errors.h"
#include "evaluator/evaluator.h"

namespace orvane {

namespace {

bool isPlainName(const AstNode& n) {
  return n.kind == NodeKind::Name && static_cast<const NameNode&>(n).ancestors.empty();
}

const std::vector<SlotPtr>* stepAncestors(const AstNode& n) {
  if (n.kind == NodeKind::Name) return &static_cast<const NameNode&>(n).ancestors;
  if (n.kind == NodeKind::Wildcard) return &static_cast<const WildcardNode&>(n).ancestors;
  return nullptr;
}

// The node a step wrapper (filter, focus, index, "[]", sort) applies to.
const NodePtr* wrappedStep(const AstNode& n) {
  switch (n.kind) {
    case NodeKind::Filter: return &static_cast<const FilterNode&>(n).expression;
    case NodeKind::Focus: return &static_cast<const FocusNode&>(n).expression;
    case NodeKind::IndexBind: return &static_cast<const IndexBindNode&>(n).expression;
    case NodeKind::KeepArray: return &static_cast<const KeepArrayNode&>(n).expression;
    case NodeKind::Sort: return &static_cast<const SortNode&>(n).expression;
    default: return nullptr;
  }
}

// True when a sort inside the step reorders the whole stream, so that the
// step's filters and positions apply to the whole stream too.
bool sortsStream(const AstNode& n) {
  if (n.kind == NodeKind::Sort) return true;
  if (n.kind == NodeKind::Focus) return false;
  const NodePtr* inner = wrappedStep(n);
  return inner && sortsStream(**inner);
}

const PathNode* lastPathOfBlock(const AstNode& n) {
  if (n.kind != NodeKind::Block) return nullptr;
  const auto& block = static_cast<const BlockNode&>(n);
  if (block.expressions.empty() || block.expressions.back()->kind != NodeKind::Path)
    return nullptr;
  return static_cast<const PathNode*>(block.expressions.back().get());
}

void bindAll(Environment& scope, const std::vector<Environment::Binding>& bindings) {
  for (const Environment::Binding& b : bindings) scope.bind(*b.name, b.value);
}

}  // namespace

bool Evaluator::needsTuples(const PathNode& node) {
  if (isPlainName(*node.left)) return hasParentSlots(*node.right) || containsFocusNode(*node.right);
  return hasParentSlots(node) || containsFocusNode(node);
}

// Paths are walked along their left spine in a loop, so that a path's length
// costs no stack; everything else they hold is shallow.
void Evaluator::findParentSlots(const AstNode& node, std::vector<SlotPtr>& out) {
  const AstNode* n = &node;
  while (n) {
    if (const std::vector<SlotPtr>* slots = stepAncestors(*n)) {
      out.insert(out.end(), slots->begin(), slots->end());
      return;
    }
    if (n->kind == NodeKind::Path) {
      const auto& p = static_cast<const PathNode&>(*n);
      findParentSlots(*p.right, out);
      n = p.left.get();
    } else if (const NodePtr* inner = wrappedStep(*n)) {
      n = inner->get();
    } else if (n->kind == NodeKind::Block) {
      const auto& block = static_cast<const BlockNode&>(*n);
      n = block.expressions.empty() ? nullptr : block.expressions.back().get();
    } else {
      return;
    }
  }
}

bool Evaluator::hasParentSlots(const AstNode& node) {
  std::vector<SlotPtr> slots;
  findParentSlots(node, slots);
  return !slots.empty();
}

bool Evaluator::containsFocusNode(const AstNode& node) {
  const AstNode* n = &node;
  while (true) {
    if (n->kind == NodeKind::Focus || n->kind == NodeKind::IndexBind) return true;
    if (n->kind == NodeKind::Path) {
      const auto& p = static_cast<const PathNode&>(*n);
      if (containsFocusNode(*p.right)) return true;
      n = p.left.get();
    } else if (const NodePtr* inner = wrappedStep(*n)) {
      n = inner->get();
    } else {
      return false;
    }
  }
}

void Evaluator::flattenPath(const NodePtr& node, std::vector<const NodePtr*>& out) {
  std::vector<const NodePtr*> rights;
  const NodePtr* n = &node;
  while ((*n)->kind == NodeKind::Path) {
    const auto& p = static_cast<const PathNode&>(**n);
    rights.push_back(&p.right);
    n = &p.left;
  }
  out.push_back(n);
  for (auto it = rights.rbegin(); it != rights.rend(); ++it) flattenPath(**it, out);
}

Evaluator::TupleStream Evaluator::pathTupleStream(const NodePtr& path, const Value& context,
                                                  Environment& env) const {
  bool keep = false;
  TupleStream stream;
  stream.push_back(Tuple{context, {}, {}});
  return pathTuples(path, std::move(stream), env, keep);
}

// The values are those of the same path without its bindings: the items of
// the stream, flattened as the plain path flattens, except that a last step
// over a single value gives that step's value unchanged (a.c is [[true]] for
// {"a": {"c": [[true]]}}, and so is a#$i.c).
Value Evaluator::evaluatePathWithTuples(const NodePtr& path, const Value& context,
                                        Environment& env) const {
  bool keep = false;
  TupleStream stream;
  stream.push_back(Tuple{context, {}, {}});
  std::optional<Value> whole;
  stream = pathTuples(path, std::move(stream), env, keep, &whole);
  if (whole) return std::move(*whole);
  Array items;
  reserveItems(items, stream.size());
  items.reserve(stream.size());
  for (Tuple& t : stream) items.push_back(std::move(t.item));
  if (!keep) return normalizeSequence(std::move(items));
  return items.empty() ? Value() : Value::array(std::move(items));
}

Evaluator::TupleStream Evaluator::pathTuples(const NodePtr& path, TupleStream input,
                                             Environment& env, bool& keep,
                                             std::optional<Value>* whole) const {
  std::vector<const NodePtr*> steps;
  flattenPath(path, steps);
  // Whether the plain path would see the stream as one value rather than a
  // list: one item that is not a list, not made by exploding a list value.
  bool singleValue = false;
  for (size_t i = 0; i < steps.size() && !input.empty(); ++i) {
    StepShape shape;
    shape.overList = i > 0 && !singleValue;
    input = stepTuples(*steps[i], input, env, keep, i == 0, &shape);
    if (whole && i + 1 == steps.size() && singleValue && shape.listValue)
      *whole = std::move(shape.listValue);
    // Over a list, one item left in the sequence stands for itself.
    singleValue = input.size() == 1 && !keep && !input.front().item.isArray() &&
                  (shape.overList || !shape.listValue);
  }
  return input;
}

Evaluator::TupleStream Evaluator::stepTuples(const NodePtr& step, const TupleStream& input,
                                             Environment& env, bool& keep, bool first,
                                             StepShape* shape) const {
  const AstNode& n = *step;
  const NodePtr* inner = wrappedStep(n);
  if (!inner) {
    TupleStream out;
    for (const Tuple& t : input) coreTuples(step, t, env, first, out, shape);
    return out;
  }
  switch (n.kind) {
    case NodeKind::KeepArray:
      keep = true;
      return stepTuples(*inner, input, env, keep, first);
    case NodeKind::Sort: {
      TupleStream out = stepTuples(*inner, input, env, keep, first);
      sortTuples(out, static_cast<const SortNode&>(n), env);
      return out;
    }
    case NodeKind::Focus: {
      const auto& focus = static_cast<const FocusNode&>(n);
      TupleStream out;
      for (const Tuple& t : input) {
        for (Tuple& u : stepTuples(*inner, TupleStream{t}, env, keep, first)) {
          u.bindings.push_back(Environment::Binding{&focus.key, std::move(u.item)});
          u.item = t.item;
          out.push_back(std::move(u));
        }
      }
      return out;
    }
    default: break;
  }
  // Filters and position bindings count within the results of one input
  // tuple, or within the whole stream after a sort.
  auto stage = [&](TupleStream group) {
    if (n.kind == NodeKind::Filter) {
      const auto& filter = static_cast<const FilterNode&>(n);
      bool plain = (*inner)->kind != NodeKind::KeepArray && (*inner)->kind != NodeKind::Focus;
      TupleStream kept =
          plain && isLiteralEquality(*filter.predicate)
              ? selectEqualTuples(static_cast<const BinaryNode&>(*filter.predicate),
                                  std::move(group))
              : filterTuples(filter.predicate, std::move(group), env, nullptr);
      // Over a list, the plain path flattens each item's selection one level.
      if (shape && shape->overList) explodeLists(kept);
      return kept;
    }
    const Key& key = static_cast<const IndexBindNode&>(n).key;
    for (size_t i = 0; i < group.size(); ++i)
      group[i].bindings.push_back(Environment::Binding{&key, Value::integer(int64_t(i))});
    return group;
  };
  // A position binding leaves the values as they are; a filter selects.
  StepShape* same = n.kind == NodeKind::IndexBind ? shape : nullptr;
  if (sortsStream(**inner)) return stage(stepTuples(*inner, input, env, keep, first));
  TupleStream out;
  for (const Tuple& t : input) {
    for (Tuple& u : stage(stepTuples(*inner, TupleStream{t}, env, keep, first, same)))
      out.push_back(std::move(u));
  }
  return out;
}

// One plain step applied to one tuple: every item of its result makes a
// tuple that keeps the input's bindings and binds the step's parent labels
// to the step's input.
void Evaluator::coreTuples(const NodePtr& step, const Tuple& input, Environment& env,
                           bool first, TupleStream& out, StepShape* shape) const {
  // A name step (bare, or under a position binding) over a sequence visits
  // only its objects, as in the plain path: a list nested in the sequence is
  // passed over. Wrapped in a filter or "[]", the name searches the list.
  if (shape && !first && step->kind == NodeKind::Name && input.item.isArray()) return;
  Environment scope(input.scope ? *input.scope : env, input.item);
  bindAll(scope, input.bindings);
  if (const PathNode* last = lastPathOfBlock(*step); last && hasParentSlots(*last)) {
    for (Tuple& u : evaluateBlockWithTuples(static_cast<const BlockNode&>(*step), input.item,
                                            scope)) {
      std::vector<Environment::Binding> bindings = input.bindings;
      bindings.insert(bindings.end(), u.bindings.begin(), u.bindings.end());
      out.push_back(Tuple{std::move(u.item), std::move(bindings), std::move(u.scope)});
    }
    return;
  }
  Value r = first ? evaluate(step, input.item, scope) : evalRight(step, input.item, scope);
  if (r.isUndefined()) return;
  std::vector<Environment::Binding> bindings = input.bindings;
  // A step's parent labels (for a block, those of its last expression, which
  // is evaluated against the block's input) denote the step's input.
  std::vector<SlotPtr> slots;
  findParentSlots(*step, slots);
  for (const SlotPtr& slot : slots)
    bindings.push_back(Environment::Binding{&slot->key, input.item});
  auto emit = [&](Value item) {
    reserveItems(out, 1, step->position);
    reserveMemory(bindings.size() * sizeof(Environment::Binding), step->position);
    out.push_back(Tuple{std::move(item), bindings, input.scope});
  };
  // The first step's list is the sequence; a later constructor's list is one item.
  bool constructor = step->kind == NodeKind::Array || step->kind == NodeKind::Object;
  if (r.isArray() && (first || !constructor)) {
    if (shape) shape->listValue = r;
    for (const Value& item : r.asArray()) emit(item);
  } else {
    emit(std::move(r));
  }
}

Evaluator::TupleStream Evaluator::evaluateBlockWithTuples(const BlockNode& node,
                                                          const Value& context,
                                                          Environment& env) const {
  Ref<Environment> scope = env.createChild(context);
  for (size_t i = 0; i + 1 < node.expressions.size(); ++i)
    evaluate(node.expressions[i], context, *scope);
  bool keep = false;
  TupleStream stream;
  stream.push_back(Tuple{context, {}, {}});
  stream = pathTuples(node.expressions.back(), std::move(stream), *scope, keep);
  for (Tuple& t : stream) {
    if (!t.scope) t.scope = scope;
  }
  return stream;
}

Evaluator::TupleStream Evaluator::filterTuples(const NodePtr& predicate, TupleStream group,
                                               Environment& env, const Key* focus) const {
  TupleStream kept;
  for (size_t i = 0; i < group.size(); ++i) {
    Tuple& t = group[i];
    Environment scope(t.scope ? *t.scope : env, t.item);
    bindAll(scope, t.bindings);
    if (focus) scope.bind(*focus, t.item);
    if (keepsItem(predicate, t.item, i, group.size(), scope)) kept.push_back(std::move(t));
  }
  return kept;
}

// Replaces each tuple whose item is a list by one tuple per member.
void Evaluator::explodeLists(TupleStream& stream) {
  if (std::none_of(stream.begin(), stream.end(), [](const Tuple& t) { return t.item.isArray(); }))
    return;
  TupleStream out;
  for (Tuple& t : stream) {
    if (!t.item.isArray()) {
      out.push_back(std::move(t));
      continue;
    }
    for (const Value& member : t.item.asArray()) {
      reserveItems(out, 1);
      reserveMemory(t.bindings.size() * sizeof(Environment::Binding));
      out.push_back(Tuple{member, t.bindings, t.scope});
    }
  }
  stream = std::move(out);
}

Evaluator::TupleStream Evaluator::selectEqualTuples(const BinaryNode& predicate,
                                                    TupleStream group) {
  TupleStream kept;
  for (Tuple& t : group) {
    if (matchesLiteral(t.item, predicate)) kept.push_back(std::move(t));
  }
  return kept;
}

void Evaluator::sortTuples(TupleStream& tuples, const SortNode& node, Environment& env) const {
  std::vector<Value> keys;
  keys.reserve(tuples.size() * node.terms.size());
  for (const Tuple& t : tuples) {
    Environment scope(t.scope ? *t.scope : env, t.item);
    bindAll(scope, t.bindings);
    for (const SortTerm& term : node.terms) keys.push_back(evaluate(term.expression, t.item, scope));
  }
  TupleStream sorted;
  sorted.reserve(tuples.size());
  for (size_t i : sortOrder(keys, node)) sorted.push_back(std::move(tuples[i]));
  tuples = std::move(sorted);
}

Value Evaluator::evaluateParent(const ParentNode& node, Environment& env) const {
  const Value* v = node.slot ? env.find(node.slot->key) : nullptr;
  if (!v)
    throw JsonataException(
        "S0217", "The object representing the 'parent' cannot be derived from this expression",
        node.position);
  return *v;
}

}  // namespace orvane
