// Binary and unary operators, comparison, equality, chain and range.
#include <algorithm>
#include <cmath>
#include <limits>

#include "evaluator/errors.h"
#include "evaluator/evaluator.h"
#include "evaluator/function_values.h"
#include "evaluator/small_vector.h"
#include "orvane/text.h"

namespace orvane {

namespace {

// Computes binary and unary operators, "~>" chains and ".." ranges. evaluateBinary handles "and",
// "or", chains and grouping separately; other operators have both sides evaluated, left first, and
// go through applyEager to applyBinaryOp, except "&", which goes to concatenate. Arithmetic on two
// integers stays in 64 bits while the result fits, division apart, and otherwise moves to doubles
// vetted by checkedReal. Left-nested runs are unrolled into a spine of node pointers, outermost
// first, so the loops over it count down to work from the innermost link outwards.
bool isComparison(BinaryOp op) {
  return op == BinaryOp::Less || op == BinaryOp::LessEqual || op == BinaryOp::Greater ||
         op == BinaryOp::GreaterEqual;
}

bool isArithmetic(BinaryOp op) {
  return op == BinaryOp::Add || op == BinaryOp::Subtract || op == BinaryOp::Multiply ||
         op == BinaryOp::Divide || op == BinaryOp::Modulo;
}

bool isNumberOrString(const Value& v) { return v.isNumber() || v.isString(); }

[[noreturn]] void expectedNumbers(int64_t position) {
  throw JsonataException("T2001", "Type error: expected numbers", position);
}

// The real results of the arithmetic operators pass through here, so none of them yields NaN or an
// infinity: 1 / 0 arrives as infinity, 0 / 0 as NaN, and both raise D1001.
Value checkedReal(double r, int64_t position) {
  if (std::isnan(r))
    throw JsonataException("D1001", "Number out of range: result is NaN", position);
  if (std::isinf(r))
    throw JsonataException("D1001", "Number out of range: result is Infinity", position);
  return Value::real(r);
}

// Euclidean: never negative (a zero result is +0.0, not fmod's -0.0 for a
// negative dividend), below the divisor's magnitude.
double realModulo(double a, double b) {
  // fmod keeps the dividend's sign: for -7.5 and 2 it gives -1.5, and adding 2 makes 0.5. A zero
  // divisor gives NaN, which falls through the tests below and is rejected by checkedReal.
  double r = std::fmod(a, b);
  if (r == 0) return 0.0;
  if (r < 0) r += std::fabs(b);
  // A tiny negative remainder added to the divisor rounds up to it.
  if (r >= std::fabs(b)) r = std::nextafter(std::fabs(b), 0.0);
  return r;
}

// Sums, differences and products that overflow are redone in doubles, so the largest 64-bit
// integer plus 1 gives the real 9223372036854775808 instead of wrapping.
Value integerOp(BinaryOp op, int64_t a, int64_t b, int64_t position) {
  int64_t r = 0;
  switch (op) {
    case BinaryOp::Add:
      if (!__builtin_add_overflow(a, b, &r)) return Value::integer(r);
      return checkedReal(double(a) + double(b), position);
    case BinaryOp::Subtract:
      if (!__builtin_sub_overflow(a, b, &r)) return Value::integer(r);
      return checkedReal(double(a) - double(b), position);
    case BinaryOp::Multiply:
      if (!__builtin_mul_overflow(a, b, &r)) return Value::integer(r);
      return checkedReal(double(a) * double(b), position);
    // Division goes through doubles even for integers: 7 / 2 is 3.5, and a zero divisor ends in
    // D1001.
    case BinaryOp::Divide: return checkedReal(double(a) / double(b), position);
    default:
      // Modulo is what reaches the default. C++ leaves % by zero undefined, so it has to be
      // stopped before the division.
      if (b == 0) throw PlainError("Integer division by zero");
      // The smallest 64-bit integer % -1 overflows in C++, although a remainder by -1 is always 0.
      if (b == -1) return Value::integer(0);
      r = a % b;
      // The C++ remainder follows the dividend's sign: -7 % 3 and -7 % -3 both give -1, and both
      // become 2 here. Subtracting a negative b avoids negating it, which would overflow for the
      // smallest integer.
      if (r < 0) r = b > 0 ? r + b : r - b;
      return Value::integer(r);
  }
}

// Exact comparison of an integer with a real (converting the integer to a
// double would merge neighbours above 2^53).
int compareIntegerReal(int64_t i, double d) {
  // The 0 reads as "equal", so callers have to rule NaN out first, as equalsAt and applyBinaryOp
  // do.
  if (std::isnan(d)) return 0;
  // The two bounds are 2^63 and -2^63. They must be tested before the cast below, which is
  // undefined for a double outside the 64-bit range.
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  double t = std::trunc(d);
  int64_t di = int64_t(t);
  if (i != di) return i < di ? -1 : 1;
  // The whole parts agree, so the fraction decides: 2 against 2.5 gives -1, and -2 against -2.5
  // gives 1.
  return t == d ? 0 : (d > t ? -1 : 1);
}

int compareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger())
    return a.asInteger() < b.asInteger() ? -1 : a.asInteger() > b.asInteger() ? 1 : 0;
  if (a.isInteger()) return compareIntegerReal(a.asInteger(), b.asReal());
  // The helper takes the integer first, so the sides are swapped and the sign is turned back.
  if (b.isInteger()) return -compareIntegerReal(b.asInteger(), a.asReal());
  return a.asReal() < b.asReal() ? -1 : a.asReal() > b.asReal() ? 1 : 0;
}

bool isNaN(const Value& v) { return v.isReal() && std::isnan(v.asReal()); }

// Compares by content. Numbers are handled before kinds, so the integer 1 equals the real 1.0;
// other values of different kinds are unequal.
bool equalsAt(const Value& a, const Value& b) {
  // NaN has no numeric value to be equal to, not even its own.
  if (a.isNumber() && b.isNumber()) return !isNaN(a) && !isNaN(b) && compareNumbers(a, b) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::String: return a.asString() == b.asString();
    case ValueKind::Boolean: return a.asBoolean() == b.asBoolean();
    case ValueKind::Null: return true;
    case ValueKind::Array: {
      if (a.sameInstance(b)) return true;
      const Array& x = a.asArray();
      const Array& y = b.asArray();
      if (x.size() != y.size()) return false;
      // Taken only when elements must be visited, after the cheap instance and size tests, and
      // held while the recursion goes one level deeper.
      WalkDepthGuard depth;
      for (size_t i = 0; i < x.size(); ++i)
        if (!equalsAt(x[i], y[i])) return false;
      return true;
    }
    case ValueKind::Object: {
      if (a.sameInstance(b)) return true;
      const Object& x = a.asObject();
      const Object& y = b.asObject();
      if (x.size() != y.size()) return false;
      WalkDepthGuard depth;
      // Members are matched by key, so their order does not matter. As the sizes agree and keys
      // are unique within an object, finding every key of x in y is enough.
      for (const Object::Member& m : x) {
        const Value* other = y.find(m.key);
        if (!other || !equalsAt(m.value, *other)) return false;
      }
      return true;
    }
    // Kinds without a case are never equal: a function does not equal even itself, nor Undefined
    // another Undefined.
    default: return false;
  }
}

}  // namespace

Value Evaluator::evaluateBinary(const BinaryNode& node, const Value& context,
                                Environment& env) const {
  switch (node.op) {
    case BinaryOp::And:
    case BinaryOp::Or: {
      // "a and b and c" nests to the left; its operands are tried left to
      // right along the spine, so a long run costs no stack. The first
      // operand that decides the run ends it.
      bool decider = node.op == BinaryOp::Or;
      // For "a and b and c" the spine holds the outer node and then the inner one: a comes from
      // the inner node's left side, then the loop takes b and c from the right sides. A different
      // operator ends the spine and is evaluated as an operand.
      SmallVector<const BinaryNode*, 8> spine;
      spine.push_back(&node);
      while (spine.back()->left->kind == NodeKind::Binary &&
             static_cast<const BinaryNode&>(*spine.back()->left).op == node.op)
        spine.push_back(static_cast<const BinaryNode*>(spine.back()->left.get()));
      if (isTruthy(evaluate(spine.back()->left, context, env)) == decider)
        return Value::boolean(decider);
      for (size_t i = spine.size(); i-- > 0;)
        if (isTruthy(evaluate(spine[i]->right, context, env)) == decider)
          return Value::boolean(decider);
      // No operand decided the run: all were truthy for "and", or all falsy for "or". The result
      // is a boolean, never one of the operands.
      return Value::boolean(!decider);
    }
    case BinaryOp::Chain: return evaluateChain(node, context, env);
    case BinaryOp::Group: {
      // The cast is unchecked, so a Group node must be built with an object constructor on its
      // right.
      const auto& object = static_cast<const ObjectNode&>(*node.right);
      // After "@", "#" or "%" the keys and values see each item's bindings.
      if (node.left->kind == NodeKind::Path &&
          needsTuples(static_cast<const PathNode&>(*node.left)))
        return groupTuples(object, pathTupleStream(node.left, context, env), env);
      return groupItems(object, evaluate(node.left, context, env), env);
    }
    default: break;
  }
  // A left-nested chain ("1 + 2 + ... + n") is evaluated along its spine, so
  // its length costs no stack; the order of evaluation stays left to right.
  SmallVector<const BinaryNode*, 8> spine;
  spine.push_back(&node);
  // The spine may mix operators, because the tree already settles precedence: for 1 + 2 - 3 it
  // holds the minus node and then the plus node, and acc runs through 1, 3 and 0.
  while (isEagerBinary(*spine.back()->left))
    spine.push_back(static_cast<const BinaryNode*>(spine.back()->left.get()));
  Value acc = evaluate(spine.back()->left, context, env);
  for (size_t i = spine.size(); i-- > 0;) {
    Value right = evaluate(spine[i]->right, context, env);
    acc = applyEager(*spine[i], acc, right);
  }
  return acc;
}

namespace {

// "&": the two texts in one new string, counted against the budget before
// it is made.
Value concatenate(const Value& left, const Value& right) {
  // These own the text of operands that are not strings. l and r may view into them, so they must
  // live until both copies are done.
  String leftText, rightText;
  StringView l = left.isString() ? left.asString() : StringView(leftText = Evaluator::toString(left));
  StringView r =
      right.isString() ? right.asString() : StringView(rightText = Evaluator::toString(right));
  reserveMemory(textBytes(l.size() + r.size()));
  char16_t* units;
  // The string is made at its final size and filled through units, so the two copies together must
  // write exactly that many code units.
  Value out = detail::Build::stringToFill(l.size() + r.size(), units);
  std::copy(l.begin(), l.end(), units);
  std::copy(r.begin(), r.end(), units + l.size());
  return out;
}

}  // namespace

// Operators that evaluate both sides, left first, and then combine them.
bool Evaluator::isEagerBinary(const AstNode& node) {
  if (node.kind != NodeKind::Binary) return false;
  BinaryOp op = static_cast<const BinaryNode&>(node).op;
  // The excluded four need more than two finished values: "and" and "or" may skip their right
  // side, a chain feeds the left value into a call, and grouping works on the object constructor's
  // node.
  return op != BinaryOp::And && op != BinaryOp::Or && op != BinaryOp::Chain &&
         op != BinaryOp::Group;
}

Value Evaluator::applyEager(const BinaryNode& node, const Value& left, const Value& right) {
  switch (node.op) {
    case BinaryOp::Concat: {
      // Gives a position to errors raised below that carry none, such as those of concatenate's
      // reserveMemory call. As "&" bypasses applyBinaryOp, an undefined operand goes to toString
      // here instead of making the result Undefined.
      WalkAt at(node.position);
      return concatenate(left, right);
    }
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::In: {
      WalkAt at(node.position);
      return applyBinaryOp(node.op, left, right, node.position);
    }
    default: return applyBinaryOp(node.op, left, right, node.position);
  }
}

// The order of the tests matters: the two fallback operators come first because they accept
// Undefined, then operand types are checked, then Undefined is passed on, and only then is the
// operator applied. "&" has no case here, so callers must route it through applyEager.
Value Evaluator::applyBinaryOp(BinaryOp op, const Value& left, const Value& right,
                               int64_t position) {
  // Default replaces only Undefined, Coalesce null as well: with null on the left and 1 on the
  // right, this line keeps null and the next one gives 1.
  if (op == BinaryOp::Default) return left.isUndefined() ? right : left;
  if (op == BinaryOp::Coalesce) return left.isUndefined() || left.isNull() ? right : left;
  bool undefinedOperand = left.isUndefined() || right.isUndefined();
  if (isComparison(op)) {
    // Types are checked before Undefined is let through, so Undefined < true raises T2010, while
    // Undefined < 5 gives Undefined.
    if ((!left.isUndefined() && !isNumberOrString(left)) ||
        (!right.isUndefined() && !isNumberOrString(right)))
      throw JsonataException("T2010",
                             "The operands of the comparison operator must be numbers or strings",
                             position);
    if (undefinedOperand) return Value();
  }
  if (isArithmetic(op)) {
    if ((!left.isUndefined() && !left.isNumber()) || (!right.isUndefined() && !right.isNumber()))
      expectedNumbers(position);
    if (undefinedOperand) return Value();
  }
  if (undefinedOperand) {
    // With an undefined operand both operators are false, so "!=" is not the negation of "=" in
    // that case.
    if (op == BinaryOp::Equal || op == BinaryOp::NotEqual) return Value::boolean(false);
    return Value();
  }
  // NaN is unordered: every comparison of it with a number is false (compare
  // would call it equal to anything, making both <= and >= true); against a
  // string it stays compare's type error.
  if (isComparison(op) && left.isNumber() && right.isNumber() && (isNaN(left) || isNaN(right)))
    return Value::boolean(false);
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Subtract:
    case BinaryOp::Multiply:
    case BinaryOp::Divide:
    case BinaryOp::Modulo: return numericOp(op, left, right, position);
    case BinaryOp::Equal: return Value::boolean(equals(left, right));
    case BinaryOp::NotEqual: return Value::boolean(!equals(left, right));
    case BinaryOp::Less: return Value::boolean(compare(left, right, position) < 0);
    case BinaryOp::Greater: return Value::boolean(compare(left, right, position) > 0);
    case BinaryOp::LessEqual: return Value::boolean(compare(left, right, position) <= 0);
    case BinaryOp::GreaterEqual: return Value::boolean(compare(left, right, position) >= 0);
    case BinaryOp::In: return Value::boolean(evaluateIn(left, right));
    case BinaryOp::Group:
      throw JsonataException("D3020", "Grouping operator not yet implemented", position);
    default:
      throw JsonataException("D3001", std::string("Unknown operator: ") + binaryOpText(op),
                             position);
  }
}

// An integer paired with a real is converted to a double and may lose low digits above 2^53.
// Unlike applyBinaryOp, this raises T2001 for an undefined operand.
Value Evaluator::numericOp(BinaryOp op, const Value& left, const Value& right,
                           int64_t position) {
  if (!left.isNumber() || !right.isNumber()) expectedNumbers(position);
  if (left.isInteger() && right.isInteger())
    return integerOp(op, left.asInteger(), right.asInteger(), position);
  double a = left.asNumber();
  double b = right.asNumber();
  switch (op) {
    case BinaryOp::Add: return checkedReal(a + b, position);
    case BinaryOp::Subtract: return checkedReal(a - b, position);
    case BinaryOp::Multiply: return checkedReal(a * b, position);
    case BinaryOp::Divide: return checkedReal(a / b, position);
    default: return checkedReal(realModulo(a, b), position);
  }
}

// Returns -1, 0 or 1. Strings are ordered by their UTF-16 code units, not by language rules, so
// "Z" comes before "a".
int Evaluator::compare(const Value& left, const Value& right, int64_t position) {
  if (left.isNumber() && right.isNumber()) return compareNumbers(left, right);
  if (left.isString() && right.isString()) {
    int c = left.asString().compare(right.asString());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // One string beside any other kind is a mismatch, T2009; T2010 is left for pairs without a
  // string, such as two booleans.
  if (left.isString() || right.isString())
    throw JsonataException("T2009",
                           "The operands of the \"comparison\" operator must be of the same type",
                           position);
  throw JsonataException("T2010",
                         "The operands of the \"comparison\" operator must be numbers or strings",
                         position);
}

bool Evaluator::equals(const Value& left, const Value& right) { return equalsAt(left, right); }

bool Evaluator::evaluateIn(const Value& left, const Value& right) {
  // A right side that is not an array is treated as a list of one, so 3 in 3 is true.
  if (!right.isArray()) return equals(left, right);
  for (const Value& item : right.asArray())
    if (equals(left, item)) return true;
  return false;
}

Value Evaluator::evaluateUnary(const UnaryNode& node, const Value& context,
                               Environment& env) const {
  Value v = evaluate(node.operand, context, env);
  if (v.isInteger()) {
    // Negating the smallest 64-bit integer would overflow, so the result becomes the real 2^63.
    if (v.asInteger() == std::numeric_limits<int64_t>::min())
      return Value::real(-double(v.asInteger()));
    return Value::integer(-v.asInteger());
  }
  if (v.isReal()) return Value::real(-v.asReal());
  // An operand that is not a number, Undefined included, gives Undefined and no error.
  return Value();
}

Value Evaluator::evaluateChain(const BinaryNode& node, const Value& context,
                               Environment& env) const {
  // "a ~> f ~> g" nests to the left; each link's result feeds the next one
  // along the spine, so a long chain costs no stack.
  SmallVector<const BinaryNode*, 8> spine;
  spine.push_back(&node);
  while (spine.back()->left->kind == NodeKind::Binary &&
         static_cast<const BinaryNode&>(*spine.back()->left).op == BinaryOp::Chain)
    spine.push_back(static_cast<const BinaryNode*>(spine.back()->left.get()));
  Value a = evaluate(spine.back()->left, context, env);
  for (size_t i = spine.size(); i-- > 0;) {
    const BinaryNode& link = *spine[i];
    const NodePtr* target = &link.right;
    // The KeepArray wrapper is peeled off so that a call inside it can still receive a as its
    // first argument. Its effect is applied after the call: a result of 5 becomes [5], while an
    // array or Undefined stays as it is.
    bool keep = (*target)->kind == NodeKind::KeepArray;
    if (keep) target = &static_cast<const KeepArrayNode&>(**target).expression;
    Value r;
    if ((*target)->kind == NodeKind::FunctionCall) {
      // The left side's value is the call's first argument (evaluating the
      // left side again would give the same value).
      r = evaluateFunctionCall(static_cast<const FunctionCallNode&>(**target), &a, context, env);
    } else {
      Value f = evaluate(*target, context, env);
      if (!f.isFunction())
        throw JsonataException("T2006", "Right side of ~> must be a function", link.position);
      r = apply(f, std::span<const Value>(&a, 1), context, env);
    }
    if (keep && !r.isUndefined() && !r.isArray()) r = Value::array(Array{std::move(r)});
    // The call reads its argument through a pointer or span to a, so the result is built in r and
    // replaces a only afterwards.
    a = std::move(r);
  }
  return a;
}

namespace {

// An infinity equals its truncation but has no integer value, so it is no
// range end (its size would be NaN for inf..inf).
bool isIntegral(const Value& v) {
  // Expects a number, since asReal is read whenever v is not an integer. 3.0 passes; 3.5 and NaN
  // do not.
  return v.isInteger() || (std::isfinite(v.asReal()) && std::trunc(v.asReal()) == v.asReal());
}

// The size of lo..hi as text, for values beyond 64 bits as well.
std::string rangeSizeText(const Value& from, const Value& to) {
  if (from.isInteger() && to.isInteger()) {
    // The full 64-bit range holds 2^64 = 18446744073709551616 items, which needs 128 bits. Digits
    // are taken from the low end and inserted at the front; the caller ensures to >= from, so the
    // size is at least 1.
    __int128 size = __int128(to.asInteger()) - from.asInteger() + 1;
    std::string digits;
    do {
      digits.insert(digits.begin(), char('0' + int(size % 10)));
      size /= 10;
    } while (size > 0);
    return digits;
  }
  return numberText(Value::real(to.asNumber() - from.asNumber() + 1));
}

}  // namespace

Value Evaluator::evaluateRange(const RangeNode& node, const Value& context,
                               Environment& env) const {
  // Both ends are evaluated before either is checked, so an error inside the right expression
  // comes ahead of T2003. The checks for fractions precede those for kind: "a"..1.5 raises T2004,
  // not T2003.
  Value from = evaluate(node.from, context, env);
  Value to = evaluate(node.to, context, env);
  static const char* kLeft = "The left side of the range operator (..) must evaluate to an integer";
  static const char* kRight =
      "The right side of the range operator (..) must evaluate to an integer";
  if (from.isNumber() && !isIntegral(from)) throw JsonataException("T2003", kLeft, node.position);
  if (to.isNumber() && !isIntegral(to)) throw JsonataException("T2004", kRight, node.position);
  if (!from.isUndefined() && !from.isNumber())
    throw JsonataException("T2003", kLeft, node.position);
  if (!to.isUndefined() && !to.isNumber()) throw JsonataException("T2004", kRight, node.position);
  // After the checks above, an end that is not a number can only be Undefined. It gives an empty
  // array, and so does a descending range such as 5..1.
  if (!from.isNumber() || !to.isNumber() || compareNumbers(to, from) < 0)
    return Value::array();
  double span = to.asNumber() - from.asNumber();
  bool exact = from.isInteger() && to.isInteger();
  // The limit is inclusive: 1..10000000 passes, while 0..10000000 has one item too many. Integer
  // ends are subtracted in 128 bits because their difference may not fit in 64.
  if (exact ? __int128(to.asInteger()) - from.asInteger() + 1 > 10000000 : span + 1 > 10000000)
    throw JsonataException("D2014",
                           "The size of the range (" + rangeSizeText(from, to) +
                               ") exceeds the maximum allowed (10000000)",
                           node.position);
  // The 64-bit subtraction cannot overflow once the size test has passed. For 2..5 it gives 3, and
  // the added 1 makes 4 items.
  size_t count = exact ? size_t(to.asInteger() - from.asInteger()) + 1 : size_t(span) + 1;
  // Counted before reserve allocates, with the range's own position for the error. At 16 bytes per
  // item the longest range asks for 160000000 bytes.
  reserveMemory(count * sizeof(Value), node.position);
  Array items;
  items.reserve(count);
  // Integer items whenever both ends lie in the 64-bit range (lo + i <= hi).
  if (exact ||
      (from.asNumber() >= -9223372036854775808.0 && to.asNumber() < 9223372036854775808.0)) {
    // A real start is whole and within 64 bits by now, so the cast is exact: 1.0..3 gives the
    // integers 1, 2 and 3.
    int64_t lo = from.isInteger() ? from.asInteger() : int64_t(from.asReal());
    for (size_t i = 0; i < count; ++i) items.push_back(Value::integer(lo + int64_t(i)));
  } else {
    // Beyond 64-bit integers the items can only be reals.
    for (size_t i = 0; i < count; ++i) items.push_back(Value::real(from.asReal() + double(i)));
  }
  return Value::array(std::move(items));
}

}  // namespace orvane
