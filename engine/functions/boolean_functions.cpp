/*
 * Applies the shared truthiness rule to the first argument, or to the context value when the
 * argument list is empty.
 */
#include "functions/boolean_functions.h"

#include "evaluator/environment.h"
#include "functions/function_support.h"

namespace orvane {

void BooleanFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$boolean", &_boolean);
  env.registerFunction(u"$not", &_not);
  env.registerFunction(u"$exists", &_exists);
}

bool BooleanFunctions::_isTruthy(const Value& v) { return isTruthy(v); }

Value BooleanFunctions::_boolean(Args args, const Value& context, Environment&) {
  return Value::boolean(_isTruthy(argumentOrContext(args, context)));
}

Value BooleanFunctions::_not(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  // Undefined passes through instead of being negated: $not of a missing value is Undefined
  // although $boolean of it is false. Null is negated, to true.
  if (v.isUndefined()) return Value();
  return Value::boolean(!_isTruthy(v));
}

Value BooleanFunctions::_exists(Args args, const Value& context, Environment&) {
  return Value::boolean(!argumentOrContext(args, context).isUndefined());
}

}  // namespace orvane
