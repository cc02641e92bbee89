/*
 * Gives expressions a value's kind as text and two ways to stop with a PlainError. Registration
 * hands the static handlers to the environment; they keep no state between calls, and both raising
 * handlers build a caller's message through messageOf.
 */
#include "functions/type_functions.h"

#include <optional>
#include <string>

#include "evaluator/environment.h"
#include "functions/function_support.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

namespace {

// The message of $assert and $error: the default text of a value, none for null.
std::optional<std::string> messageOf(const Value& v) {
  // PlainError's text form is then just "Exception", with no colon.
  if (v.isNull()) return std::nullopt;
  return toUtf8(defaultText(v));
}

}  // namespace

void TypeFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$type", &_type);
  env.registerFunction(u"$assert", &_assert);
  env.registerFunction(u"$error", &_error);
}

bool TypeFunctions::_isTruthy(const Value& v) { return isTruthy(v); }

Value TypeFunctions::_type(Args args, const Value& context, Environment&) {
  switch (argumentOrContext(args, context).kind()) {
    case ValueKind::Undefined: return Value::string(u"undefined");
    case ValueKind::Null: return Value::string(u"null");
    case ValueKind::Boolean: return Value::string(u"boolean");
    // Both numeric kinds share one name, so 1 and 1.5 give "number" alike.
    case ValueKind::Integer:
    case ValueKind::Real: return Value::string(u"number");
    case ValueKind::String: return Value::string(u"string");
    case ValueKind::Array: return Value::string(u"array");
    case ValueKind::Object: return Value::string(u"object");
    case ValueKind::Function: return Value::string(u"function");
    default: return Value::string(u"unknown");
  }
}

Value TypeFunctions::_assert(Args args, const Value&, Environment&) {
  // Without arguments nothing is raised; returning here also keeps args[0] in range.
  if (args.empty()) return Value();
  if (_isTruthy(args[0])) return Value::boolean(true);
  // The default text stands in only for an absent second argument: $assert(false) raises
  // "Assertion failed", while $assert(false, null) raises an error without a message.
  throw PlainError(args.size() < 2 ? std::optional<std::string>("Assertion failed")
                                   : messageOf(args[1]));
}

Value TypeFunctions::_error(Args args, const Value&, Environment&) {
  throw PlainError(args.empty() ? std::optional<std::string>("Error") : messageOf(args[0]));
}

}  // namespace orvane
