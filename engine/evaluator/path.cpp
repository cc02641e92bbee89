// Paths and their steps: names, "*", "**", "[]" and the two fast paths.
#include <atomic>
#include <cmath>
#include <limits>

#include "evaluator/errors.h"
#include "evaluator/evaluator.h"
#include "evaluator/fast_paths.h"
#include "evaluator/small_vector.h"

namespace orvane {

namespace {

// Process-wide switch, read with relaxed order because it guards no other data. evaluatePath and
// evaluatePathStandard load it separately, so a change during an evaluation can take effect
// between the two.
std::atomic<bool> fastPathsOn{true};

bool isPlainName(const AstNode& n) {
  return n.kind == NodeKind::Name && static_cast<const NameNode&>(n).ancestors.empty();
}

// Splices one level only: appending [1,[2,3]] adds 1 and [2,3]. Undefined is pushed like any other
// value, so a caller that must drop it has to test first.
void appendFlattened(Array& out, Value v) {
  if (v.isArray()) {
    const Array& items = v.asArray();
    reserveItems(out, items.size());
    out.insert(out.end(), items.begin(), items.end());
  } else {
    reserveItems(out, 1);
    out.push_back(std::move(v));
  }
}

}  // namespace

void setPathFastPaths(bool enabled) { fastPathsOn.store(enabled, std::memory_order_relaxed); }

bool pathFastPathsEnabled() { return fastPathsOn.load(std::memory_order_relaxed); }

Value Evaluator::evaluatePath(const NodePtr& path, const Value& context,
                              Environment& env) const {
  const auto& node = static_cast<const PathNode&>(*path);
  // An empty optional means the fast path could not decide and falls through to the general
  // evaluation, while an Undefined value is a real answer and is returned. Names are tested first
  // because a path of plain names also passes isSimpleIndexPath, and the two walks treat null and
  // arrays differently.
  if (context.isObject() && pathFastPathsEnabled()) {
    if (isSimpleNamePath(node)) {
      if (std::optional<Value> r = evaluateSimplePath(node, context)) return std::move(*r);
    } else if (isSimpleIndexPath(node)) {
      if (std::optional<Value> r = evaluateSimpleIndexPath(node, context)) return std::move(*r);
    }
  }
  if (needsTuples(node)) return evaluatePathWithTuples(path, context, env);
  return evaluatePathStandard(node, context, env);
}

namespace {

// The test for one step that matches isSimpleIndexPath for whole paths. The index may be a number
// or a unary node over a number, the two shapes getLiteralIndex can read.
bool isSimpleIndexStep(const AstNode& n) {
  if (n.kind == NodeKind::Filter) {
    const auto& f = static_cast<const FilterNode&>(n);
    return isPlainName(*f.expression) &&
           (f.predicate->kind == NodeKind::Number ||
            (f.predicate->kind == NodeKind::Unary &&
             static_cast<const UnaryNode&>(*f.predicate).operand->kind == NodeKind::Number));
  }
  return isPlainName(n);
}

}  // namespace

// The general evaluation of a path without tuples. A path is a left-nested
// chain P1 = (L0, R1), P2 = (P1, R2), ...; its levels are evaluated bottom
// up in a loop (so a path's length costs no stack), each by the rules for
// one step, starting from the longest simple prefix that a fast path can
// answer. Every sub-path of a path without tuples has none either.
Value Evaluator::evaluatePathStandard(const PathNode& node, const Value& context,
                                      Environment& env) const {
  SmallVector<const PathNode*, 16> top;  // the levels from the top down
  top.push_back(&node);
  while (top.back()->left->kind == NodeKind::Path)
    top.push_back(static_cast<const PathNode*>(top.back()->left.get()));
  size_t levels = top.size();
  // Reverses top, so that spine(0) is the innermost level. For a.b.c, spine(0) is (a, b) and
  // spine(1) is ((a, b), c).
  auto spine = [&](size_t i) -> const PathNode& { return *top[levels - 1 - i]; };
  const AstNode& first = *spine(0).left;
  size_t start = 0;
  Value v;
  if (context.isObject() && levels > 1 && pathFastPathsEnabled()) {
    bool names = isPlainName(first);
    bool indexes = isSimpleIndexStep(first);
    size_t simple = 0;  // the number of levels of the longest simple prefix
    // The bound i + 1 < levels leaves the last level out, since evaluatePath has already tried the
    // whole path. With steps a, b[0], c and a function call there are three levels: b[0] clears
    // names but not indexes, c extends the prefix to simple = 2, and only the call is left for the
    // loop below.
    for (size_t i = 0; i + 1 < levels && i < kMaxFastPathSteps; ++i) {
      const AstNode& r = *spine(i).right;
      names = names && isPlainName(r);
      indexes = indexes && isSimpleIndexStep(r);
      if (!names && !indexes) break;
      simple = i + 1;
    }
    if (simple > 0) {
      const PathNode& prefix = spine(simple - 1);
      // The prefix is tested again because names may describe the step that ended the search. In
      // a.b.$f().c the call clears both flags, yet the prefix a.b consists of names alone.
      std::optional<Value> r = isSimpleNamePath(prefix) ? evaluateSimplePath(prefix, context)
                                                        : evaluateSimpleIndexPath(prefix, context);
      // Without a result start stays 0, and the path is evaluated again from its first step.
      if (r) {
        v = std::move(*r);
        start = simple;
      }
    }
  }
  if (start == 0) v = evaluate(spine(0).left, context, env);
  // containsKeepArray of the left side of the level being applied.
  bool leftKeeps = first.kind != NodeKind::Name && containsKeepArray(first);
  // Levels answered by a fast path skip the loop below, so their right sides are added to the flag
  // here.
  for (size_t i = 0; i < start; ++i) leftKeeps = leftKeeps || containsKeepArray(*spine(i).right);
  for (size_t i = start; i < levels; ++i) {
    // Undefined ends the path at once; otherwise a later step such as a function call or a
    // constructor would still run on the missing value.
    if (v.isUndefined()) return v;
    const PathNode& level = spine(i);
    const AstNode& left = *level.left;
    // For levels above the first, left is itself a path, so a "[]" further down is known only
    // through leftKeeps. With keep set, a step over an array returns its items as an array even
    // when there is just one.
    bool keep = left.kind == NodeKind::KeepArray || level.right->kind == NodeKind::KeepArray ||
                (left.kind == NodeKind::Filter &&
                 static_cast<const FilterNode&>(left).expression->kind == NodeKind::KeepArray) ||
                leftKeeps;
    v = applyPathLevel(level, std::move(v), keep, env);
    // Updated after the level is applied: the flag describes the left side, which takes in this
    // right side only from the next level on.
    leftKeeps = leftKeeps || containsKeepArray(*level.right);
  }
  return v;
}

// Steps 3 to 5 of a path level: v is the value of its left side.
Value Evaluator::applyPathLevel(const PathNode& node, Value v, bool keep,
                                Environment& env) const {
  const AstNode& left = *node.left;
  const AstNode& right = *node.right;
  // mapOverArray leaves arrays built by an array constructor step whole, so they are opened here
  // before the next step. For a.[x,y].z over two items of a, [[x1,y1],[x2,y2]] becomes
  // [x1,y1,x2,y2], and z is then applied to four items. This replaces v, so the test for an array
  // has to come after it.
  if (v.isArray() && left.kind == NodeKind::Path &&
      static_cast<const PathNode&>(left).right->kind == NodeKind::Array) {
    Array flat;
    for (const Value& item : v.asArray()) {
      if (!item.isUndefined()) appendFlattened(flat, item);
    }
    v = normalizeSequence(std::move(flat));
    if (v.isUndefined()) return v;
  }
  // A value that is not an array takes the step directly, and keep plays no part.
  if (!v.isArray()) return evalRight(node.right, v, env);
  switch (right.kind) {
    // A sort needs all the items together, so it gets the whole array as its context instead of
    // being mapped over the items.
    case NodeKind::Sort: {
      Environment scope(env, v);
      return evaluate(node.right, v, scope);
    }
    case NodeKind::Name:
      // Looks the member up directly, without opening an Environment for each item. A name with
      // ancestors leaves the switch and goes through mapOverArray.
      if (isPlainName(right)) {
        const Key& key = static_cast<const NameNode&>(right).key;
        Array out;
        for (const Value& item : v.asArray()) {
          if (!item.isObject()) continue;
          const Value* member = item.asObject().find(key);
          if (member && !member->isUndefined()) appendFlattened(out, *member);
        }
        if (!keep) return normalizeSequence(std::move(out));
        return out.empty() ? Value() : Value::array(std::move(out));
      }
      break;
    default: break;
  }
  // The result of a constructor or of "[]" stays one item: a.[x] over two items gives [[x1],[x2]],
  // not [x1,x2].
  bool flatten = right.kind != NodeKind::KeepArray && right.kind != NodeKind::Object &&
                 right.kind != NodeKind::Array;
  return mapOverArray(v.asArray(), node.right, env, flatten, keep);
}

// One right-hand step applied to one item.
Value Evaluator::evalRight(const NodePtr& step, const Value& item, Environment& env) const {
  switch (step->kind) {
    case NodeKind::String: {
      if (!item.isObject()) return Value();
      const Value* v = item.asObject().find(static_cast<const StringNode&>(*step).key);
      // A null member counts as absent here, whereas evaluateName returns it as null.
      return v && !v->isNull() ? *v : Value();
    }
    case NodeKind::FunctionCall:
      return evaluateFunctionCallWithContext(static_cast<const FunctionCallNode&>(*step), item,
                                             env);
    default: {
      Environment scope(env, item);
      return evaluate(step, item, scope);
    }
  }
}

Value Evaluator::mapOverArray(const Array& items, const NodePtr& step, Environment& env,
                              bool flatten, bool keepAsArray) const {
  Array out;
  reserveItems(out, items.size());
  out.reserve(items.size());
  for (const Value& item : items) {
    Value r = evalRight(step, item, env);
    // Items without a result are dropped, so positions in out need not match positions in items.
    if (r.isUndefined()) continue;
    if (flatten) {
      appendFlattened(out, std::move(r));
    } else {
      reserveItems(out, 1);
      out.push_back(std::move(r));
    }
  }
  if (!keepAsArray) return normalizeSequence(std::move(out));
  return out.empty() ? Value() : Value::array(std::move(out));
}

// Long paths are left-nested chains; the walks below follow the left spine
// in a loop so that a path's length costs no stack.
bool Evaluator::containsKeepArray(const AstNode& node) {
  const AstNode* n = &node;
  while (true) {
    switch (n->kind) {
      case NodeKind::KeepArray: return true;
      case NodeKind::Path: {
        const auto& p = static_cast<const PathNode&>(*n);
        // Recursion enters only the right side, while the left spine is followed by the loop.
        if (containsKeepArray(*p.right)) return true;
        n = p.left.get();
        break;
      }
      case NodeKind::Filter: {
        // Only the filtered expression is followed; a "[]" inside the predicate does not count.
        n = static_cast<const FilterNode&>(*n).expression.get();
        if (n->kind == NodeKind::KeepArray) return true;
        break;
      }
      default: return false;
    }
  }
}

Value Evaluator::evaluateKeepArray(const KeepArrayNode& node, const Value& context,
                                   Environment& env) const {
  Value v = evaluate(node.expression, context, env);
  // Undefined stays Undefined and does not become an empty array; an array passes unchanged, and a
  // single value such as 5 becomes [5].
  if (v.isUndefined() || v.isArray()) return v;
  return Value::array(Array{std::move(v)});
}

// ---- names, wildcard, descendants ----

Value Evaluator::evaluateName(const NameNode& node, const Value& context) {
  if (context.isObject()) {
    const Value* v = context.asObject().find(node.key);
    return v ? *v : Value();
  }
  if (!context.isArray()) return Value();
  Array out;
  collectName(node.key, context, out);
  return normalizeSequence(std::move(out));
}

// The items a name step over the list `context` collects: object members (a
// list member contributes its items), and for a nested list the items of its
// own result, which stands for itself when it is one item.
void Evaluator::collectName(const Key& key, const Value& context, Array& out) {
  WalkDepthGuard depth;
  for (const Value& item : context.asArray()) {
    if (item.isObject()) {
      const Value* v = item.asObject().find(key);
      if (v && !v->isUndefined()) appendFlattened(out, *v);
    } else if (item.isArray()) {
      // The nested list is collected apart because its item count matters. If inner holds just
      // [1,2], that item is opened and adds 1 and 2; if it holds [1,2] and [3], both are added as
      // arrays.
      Array inner;
      collectName(key, item, inner);
      if (inner.size() == 1) {
        appendFlattened(out, std::move(inner.front()));
      } else {
        reserveItems(out, inner.size());
        out.insert(out.end(), std::make_move_iterator(inner.begin()),
                   std::make_move_iterator(inner.end()));
      }
    }
  }
}

// Member values of an object are spliced one level, and an array is answered by applying the
// wildcard to its items. A null member of an object is kept, but a null item of an array yields
// Undefined and is dropped. Other scalars answer with themselves.
Value Evaluator::evaluateWildcard(const Value& context) {
  switch (context.kind()) {
    case ValueKind::Undefined:
    case ValueKind::Null: return Value();
    case ValueKind::Object: {
      Array out;
      for (const Object::Member& m : context.asObject()) appendFlattened(out, m.value);
      return normalizeSequence(std::move(out));
    }
    case ValueKind::Array: {
      WalkDepthGuard depth;
      Array out;
      for (const Value& item : context.asArray()) {
        Value r = evaluateWildcard(item);
        if (!r.isUndefined()) appendFlattened(out, std::move(r));
      }
      return normalizeSequence(std::move(out));
    }
    default: return context;
  }
}

Value Evaluator::evaluateDescendant(const Value& context) {
  if (context.isUndefined() || context.isNull()) return Value();
  Array out;
  collectDescendants(context, out);
  return normalizeSequence(std::move(out));
}

// Lists a value before what lies below it, and leaves out the starting value itself. Arrays are
// listed whole and then by item: {"a":[1,{"b":2}]} gives [1,{"b":2}], 1, {"b":2} and 2.
void Evaluator::collectDescendants(const Value& value, Array& out) {
  WalkDepthGuard depth;
  if (value.isObject()) {
    for (const Object::Member& m : value.asObject()) {
      reserveItems(out, 1);
      out.push_back(m.value);
      collectDescendants(m.value, out);
    }
  } else if (value.isArray()) {
    for (const Value& item : value.asArray()) {
      reserveItems(out, 1);
      out.push_back(item);
      collectDescendants(item, out);
    }
  }
}

// ---- fast paths ----

bool Evaluator::isSimpleNamePath(const AstNode& node) {
  const AstNode* n = &node;
  for (size_t steps = 0; n->kind == NodeKind::Path; ++steps) {
    const auto& p = static_cast<const PathNode&>(*n);
    // SimplePathWalk::apply recurses along the left spine, so this limit also bounds its stack
    // use. Counting starts at 0 and the test is ">", so a spine of kMaxFastPathSteps + 1 levels
    // still passes.
    if (steps > kMaxFastPathSteps || !isSimpleNamePath(*p.right)) return false;
    n = p.left.get();
  }
  return isPlainName(*n);
}

namespace {

// Applies the names of a simple path left to right. The sequences between
// the steps refer into the input instead of copying its values, and a path
// through single objects allocates nothing.
class SimplePathWalk {
 public:
  // Keeps a pointer to the object, which must outlive the walk and stay unchanged; result() copies
  // the values out.
  explicit SimplePathWalk(const Value& object) : single_(&object) {}

  // False once the result is known (Undefined or "no result").
  bool apply(const AstNode& node) {
    if (node.kind == NodeKind::Path) {
      const auto& p = static_cast<const PathNode&>(node);
      // The left side must run first, and && stops the walk once finish() has set the outcome,
      // which a further step could otherwise replace. Nodes are cast unchecked, so
      // isSimpleNamePath must hold for the path.
      return apply(*p.left) && apply(*p.right);
    }
    return step(static_cast<const NameNode&>(node).key);
  }

  std::optional<Value> result() const {
    if (!ok_) return outcome_;
    if (single_) return *single_;
    // At this point the sequence has at least two items, as step() ends the walk on none and moves
    // a lone one to single_.
    Array out;
    reserveItems(out, sequence_.size());
    out.reserve(sequence_.size());
    for (const Value* v : sequence_) out.push_back(*v);
    return Value::array(std::move(out));
  }

 private:
  // Undefined is a final answer, while nullopt hands the path to the general evaluation. It
  // returns false so that step() can end with it.
  bool finish(std::optional<Value> outcome) {
    ok_ = false;
    outcome_ = std::move(outcome);
    return false;
  }

  // Advances the walk by one name. For {"a":[{"b":1},{"b":2}]} and a.b, the first step points
  // single_ at the array, and the second fills the sequence with 1 and 2 and sets single_ to null.
  // With one item in the array, single_ would point at 1.
  bool step(const Key& key) {
    if (single_ && single_->isObject()) {
      const Value* v = single_->asObject().find(key);
      if (!v) return finish(Value());
      // The first step keeps a null; later ones leave it to the general path.
      if (v->isNull() && !first_) return finish(std::nullopt);
      first_ = false;
      single_ = v;
      return true;
    }
    first_ = false;
    // A scalar or null has no members, so a further name settles the path as Undefined.
    if (single_ && !single_->isArray()) return finish(Value());
    // After a swap this still holds the items of an earlier step; clearing drops them but keeps
    // the capacity.
    next_.clear();
    if (single_) {
      for (const Value& item : single_->asArray()) visit(item, key);
    } else {
      for (const Value* item : sequence_) visit(*item, key);
    }
    if (next_.empty()) return finish(Value());
    single_ = next_.size() == 1 ? next_.front() : nullptr;
    sequence_.swap(next_);
    return true;
  }

  // Splices an array member one level, as appendFlattened does, but stores pointers into the input
  // instead of copies.
  void visit(const Value& item, const Key& key) {
    if (!item.isObject()) return;
    const Value* v = item.asObject().find(key);
    if (!v) return;
    if (!v->isArray()) {
      next_.push_back(v);
      return;
    }
    for (const Value& member : v->asArray()) next_.push_back(&member);
  }

  // The current value while it is set; when null, sequence_ holds the current items.
  const Value* single_;
  std::vector<const Value*> sequence_, next_;
  bool first_ = true;
  bool ok_ = true;
  std::optional<Value> outcome_;
};

}  // namespace

// nullopt is "no result": the general evaluation decides.
std::optional<Value> Evaluator::evaluateSimplePath(const AstNode& node, const Value& object) {
  SimplePathWalk walk(object);
  walk.apply(node);
  return walk.result();
}

// Accepts plain names as well as names with a literal index, within the same length limit as
// isSimpleNamePath, which bounds the recursion of evaluateSimpleIndexPath.
bool Evaluator::isSimpleIndexPath(const AstNode& node) {
  const AstNode* n = &node;
  for (size_t steps = 0; n->kind == NodeKind::Path; ++steps) {
    const auto& p = static_cast<const PathNode&>(*n);
    if (steps > kMaxFastPathSteps || !isSimpleIndexPath(*p.right)) return false;
    n = p.left.get();
  }
  if (n->kind == NodeKind::Filter) {
    const auto& f = static_cast<const FilterNode&>(*n);
    return isPlainName(*f.expression) && isLiteralIndex(*f.predicate);
  }
  return isPlainName(*n);
}

std::optional<Value> Evaluator::evaluateSimpleIndexPath(const AstNode& node, const Value& value) {
  // A null is left to the general evaluation, wherever in the path it turns up.
  auto valueOrNoResult = [](const Value& v) -> std::optional<Value> {
    if (v.isNull()) return std::nullopt;
    return v;
  };
  switch (node.kind) {
    case NodeKind::Name: {
      if (!value.isObject()) return std::nullopt;
      const Value* v = value.asObject().find(static_cast<const NameNode&>(node).key);
      return v ? valueOrNoResult(*v) : Value();
    }
    case NodeKind::Filter: {
      if (!value.isObject()) return std::nullopt;
      const auto& f = static_cast<const FilterNode&>(node);
      const Value* w = value.asObject().find(static_cast<const NameNode&>(*f.expression).key);
      if (!w) return Value();
      int64_t i = getLiteralIndex(*f.predicate);
      // A value that is not an array acts as a list of one item, so only indexes 0 and -1 select
      // it.
      if (!w->isArray()) return i == 0 || i == -1 ? valueOrNoResult(*w) : Value();
      const Array& items = w->asArray();
      int64_t n = int64_t(items.size());
      // Negative indexes count from the end: with three items -1 becomes 2, while -4 becomes -1,
      // which is out of range and gives Undefined.
      if (i < 0) i += n;
      return i >= 0 && i < n ? valueOrNoResult(items[size_t(i)]) : Value();
    }
    case NodeKind::Path: {
      const auto& p = static_cast<const PathNode&>(node);
      std::optional<Value> left = evaluateSimpleIndexPath(*p.left, value);
      if (!left) return std::nullopt;
      if (left->isUndefined()) return Value();
      // A step over an array has to be mapped over its items, which this walk does not do. An
      // array is accepted only as the result of the last step.
      if (left->isArray()) return std::nullopt;
      return evaluateSimpleIndexPath(*p.right, *left);
    }
    default: return std::nullopt;
  }
}

namespace {

// Rounds toward zero, so 1.9 gives 1. Reals near or beyond the int64_t range are replaced before
// the cast, which would be undefined for them; the negated test also catches NaN. The halved
// minimum can be negated by getLiteralIndex, which the full minimum could not.
int64_t truncatedNumber(const Value& v) {
  if (v.isInteger()) return v.asInteger();
  double d = std::trunc(v.asReal());
  if (!(d > -9.2e18)) return std::numeric_limits<int64_t>::min() / 2;
  if (d > 9.2e18) return std::numeric_limits<int64_t>::max() / 2;
  return int64_t(d);
}

}  // namespace

// The predicate must already have passed isLiteralIndex or isSimpleIndexStep, since the casts are
// unchecked. Truncation comes before negation, so -1.5 gives -1.
int64_t Evaluator::getLiteralIndex(const AstNode& predicate) {
  if (predicate.kind == NodeKind::Number)
    return truncatedNumber(static_cast<const NumberNode&>(predicate).value);
  const auto& unary = static_cast<const UnaryNode&>(predicate);
  return -truncatedNumber(static_cast<const NumberNode&>(*unary.operand).value);
}

}  // namespace orvane
