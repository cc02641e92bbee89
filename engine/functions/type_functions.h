// TypeFunctions: $type, $assert and $error.
//
//   TypeFunctions::registerFunctions(rootEnvironment);
//   // then, in expressions:
//   //   $type(1.5)               -> "number"
//   //   $assert($x > 0, "x <= 0") -> true, or raises PlainError("x <= 0")
//   //   $error("stop")           -> raises PlainError("stop")
//
// $assert and $error raise PlainError (no JSONata code), whose text form is
// "Exception: " followed by the message.
#pragma once

#include <span>

#include "orvane/value.h"

namespace orvane {

class Environment;

class TypeFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);

 private:
  using Args = std::span<const Value>;
  static Value _type(Args args, const Value& context, Environment& env);
  static Value _assert(Args args, const Value& context, Environment& env);
  static Value _error(Args args, const Value& context, Environment& env);
  // The one truthiness rule of the library (isTruthy), as this group applies it.
  static bool _isTruthy(const Value& v);
};

}  // namespace orvane
