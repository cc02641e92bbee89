// Filters: positional indexes and predicates in square brackets.
#include <cmath>
#include <optional>

#include "evaluator/errors.h"
#include "evaluator/evaluator.h"

namespace orvane {

namespace {

// Evaluates one bracketed filter: the items of the filtered expression are tested against the
// predicate and the survivors returned as a sequence. evaluateFilter is the entry; a literal index
// or a name compared with a literal takes a shortcut through selectIndex or selectEqual, which
// need no scope per item. Other predicates are evaluated in a child scope, and a numeric result is
// read as a position, anything else as a truth value. isLiteralEquality must have accepted a
// predicate before selectEqual sees it, since its nodes are then cast unchecked.
bool isLiteral(const AstNode& n) {
  return n.kind == NodeKind::Boolean || n.kind == NodeKind::String ||
         n.kind == NodeKind::Number || n.kind == NodeKind::Null;
}

// Call it only on a node that isLiteral accepts: a kind not listed here comes out as null, just
// like a Null node.
Value literalValue(const AstNode& n) {
  switch (n.kind) {
    case NodeKind::Boolean: return Value::boolean(static_cast<const BooleanNode&>(n).value);
    case NodeKind::String: return static_cast<const StringNode&>(n).value;
    case NodeKind::Number: return static_cast<const NumberNode&>(n).value;
    default: return Value::null();
  }
}

// A value that is not an array is viewed as a list of one, without a copy. The span points into v
// or at v itself, so v must outlive it unchanged.
std::span<const Value> itemsOf(const Value& v) {
  return v.isArray() ? std::span<const Value>(v.asArray()) : std::span<const Value>(&v, 1);
}

// A number predicate selects the item at its truncated position (counted
// from the end when negative).
bool selectsPosition(const Value& r, size_t position, size_t count) {
  if (r.isInteger()) {
    int64_t j = r.asInteger();
    // With 4 items, -1 becomes 3 and matches the last one; -5 becomes -1, which equals no
    // position.
    if (j < 0) j += int64_t(count);
    return j == int64_t(position);
  }
  // Truncation goes toward zero and comes before counting from the end: with 4 items -1.5 becomes
  // -1 and then 3, while -0.5 selects position 0.
  double d = std::trunc(r.asReal());
  if (d < 0) d += double(count);
  return d == double(position);
}

// Whether the predicate's value is the same for every item: built from
// literals, ranges, lists and operators over them and variables (which the
// per-item scope does not bind), without the item, calls or blocks.
bool isItemIndependent(const AstNode& n) {
  switch (n.kind) {
    case NodeKind::Number:
    case NodeKind::String:
    case NodeKind::Boolean:
    case NodeKind::Null: return true;
    case NodeKind::Variable: {
      const String& name = static_cast<const VariableNode&>(n).name;
      return !name.empty() && name != u"$";
    }
    case NodeKind::Unary: return isItemIndependent(*static_cast<const UnaryNode&>(n).operand);
    case NodeKind::Range: {
      const auto& r = static_cast<const RangeNode&>(n);
      return isItemIndependent(*r.from) && isItemIndependent(*r.to);
    }
    case NodeKind::Array:
      for (const NodePtr& e : static_cast<const ArrayNode&>(n).elements)
        if (!isItemIndependent(*e)) return false;
      return true;
    case NodeKind::Binary: {
      const auto& b = static_cast<const BinaryNode&>(n);
      switch (b.op) {
        case BinaryOp::Chain:
        case BinaryOp::Group:
        case BinaryOp::Descendant:
        case BinaryOp::Pipe: return false;
        default: return isItemIndependent(*b.left) && isItemIndependent(*b.right);
      }
    }
    // An unlisted kind counts as dependent, which costs only repeated evaluation. Add a kind above
    // only if its value cannot change between items.
    default: return false;
  }
}

}  // namespace

bool Evaluator::isLiteralIndex(const AstNode& predicate) {
  if (predicate.kind == NodeKind::Number) return true;
  return predicate.kind == NodeKind::Unary &&
         static_cast<const UnaryNode&>(predicate).operand->kind == NodeKind::Number;
}

bool Evaluator::isLiteralEquality(const AstNode& predicate) {
  if (predicate.kind != NodeKind::Binary) return false;
  const auto& b = static_cast<const BinaryNode&>(predicate);
  return b.op == BinaryOp::Equal && b.left->kind == NodeKind::Name &&
         static_cast<const NameNode&>(*b.left).ancestors.empty() && isLiteral(*b.right);
}

// Gives Undefined outside the list: of three items, -3 is the first, while 3 and -4 select
// nothing. A single value answers to both 0 and -1.
Value Evaluator::selectIndex(const Value& v, int64_t index) {
  std::span<const Value> items = itemsOf(v);
  int64_t n = int64_t(items.size());
  if (index < 0) index += n;
  return index >= 0 && index < n ? items[size_t(index)] : Value();
}

bool Evaluator::matchesLiteral(const Value& item, const BinaryNode& predicate) {
  if (!item.isObject()) return false;
  const AstNode& literal = *predicate.right;
  const Value* member = item.asObject().find(static_cast<const NameNode&>(*predicate.left).key);
  if (!member) return literal.kind == NodeKind::Null;
  return equals(*member, literalValue(literal));
}

Value Evaluator::selectEqual(const Value& v, const BinaryNode& predicate) {
  Array kept;
  for (const Value& item : itemsOf(v)) {
    if (matchesLiteral(item, predicate)) kept.push_back(item);
  }
  return normalizeSequence(std::move(kept));
}

bool Evaluator::keepsItem(const NodePtr& predicate, const Value& item, size_t position,
                          size_t count, Environment& scope) const {
  Value r = evaluate(predicate, item, scope);
  // A number is tested as a position before truthiness is considered, so a result of 0 keeps the
  // first item instead of rejecting it.
  if (r.isNumber()) return selectsPosition(r, position, count);
  return isTruthy(r);
}

Value Evaluator::evaluateFilter(const FilterNode& node, const Value& context,
                                Environment& env) const {
  const AstNode& x = *node.expression;
  const AstNode& q = *node.predicate;
  // The shortcuts neither bind a focus variable nor force an array result, so expressions with
  // these wrappers must take the general route.
  bool plain = x.kind != NodeKind::KeepArray && x.kind != NodeKind::Focus;
  if (plain && isLiteralIndex(q)) {
    Value v = evaluate(node.expression, context, env);
    return v.isUndefined() ? v : selectIndex(v, getLiteralIndex(q));
  }
  if (plain && isLiteralEquality(q)) {
    Value v = evaluate(node.expression, context, env);
    WalkAt at(q.position);
    return v.isUndefined() ? v : selectEqual(v, static_cast<const BinaryNode&>(q));
  }
  bool keep = x.kind == NodeKind::KeepArray;
  // The wrappers are peeled from the outside in, KeepArray and then Focus, which leaves y at the
  // expression that yields the items.
  const NodePtr* y = keep ? &static_cast<const KeepArrayNode&>(x).expression : &node.expression;
  const Key* focus = nullptr;
  if ((*y)->kind == NodeKind::Focus) {
    const auto& f = static_cast<const FocusNode&>(**y);
    focus = &f.key;
    y = &f.expression;
  }
  std::vector<SlotPtr> ancestors;
  findParentSlots(**y, ancestors);
  Array kept;
  if (!ancestors.empty() && (*y)->kind == NodeKind::Block &&
      static_cast<const BlockNode&>(**y).expressions.back()->kind == NodeKind::Path) {
    // The items stay in their tuples until filterTuples has run; only then is the bare item moved
    // out.
    TupleStream group = evaluateBlockWithTuples(static_cast<const BlockNode&>(**y), context, env);
    for (Tuple& t : filterTuples(node.predicate, std::move(group), env, focus))
      kept.push_back(std::move(t.item));
  } else {
    // Holds the slot bindings apart from env, so that they do not leak into the caller's scope. It
    // is declared out here because base may point at it throughout the loop.
    std::optional<Environment> labelledScope;
    Environment* base = &env;
    if (!ancestors.empty()) {
      base = &labelledScope.emplace(env, context);
      for (const SlotPtr& slot : ancestors) base->bind(slot->key, context);
    }
    Value v = evaluate(*y, context, *base);
    if (v.isUndefined()) return v;
    std::span<const Value> items = itemsOf(v);
    // A predicate the item cannot change ("[[0..999]]", "[$x]") is
    // evaluated once, at the first item, not rebuilt for every one.
    bool once = !focus && isItemIndependent(q);
    Value r;
    for (size_t i = 0; i < items.size(); ++i) {
      if (once) {
        // Evaluating inside the loop means that an empty list never runs the predicate, so an
        // error in it is not raised.
        if (i == 0) {
          Environment scope(*base, items[i]);
          r = evaluate(node.predicate, items[i], scope);
        }
        // The value is shared but the test is not: for "[$x]" with $x = 2, only i = 2 passes.
        bool selected = r.isNumber() ? selectsPosition(r, i, items.size()) : isTruthy(r);
        if (selected) kept.push_back(items[i]);
        continue;
      }
      Environment scope(*base, items[i]);
      if (focus) scope.bind(*focus, items[i]);
      if (keepsItem(node.predicate, items[i], i, items.size(), scope)) kept.push_back(items[i]);
    }
  }
  if (!keep) return normalizeSequence(std::move(kept));
  // With KeepArray a single survivor stays in an array, but no survivors give Undefined, not an
  // empty array.
  return kept.empty() ? Value() : Value::array(std::move(kept));
}

}  // namespace orvane
