// BooleanFunctions: $boolean, $not and $exists.
//
//   BooleanFunctions::registerFunctions(rootEnvironment);
//   // then, in expressions:
//   //   $boolean([false])  -> true (a non-empty array is truthy)
//   //   $not("")           -> true
//   //   $exists(null)      -> true
//
// Every function takes the shape of a BuiltinFunction and falls back to the
// context value when called without arguments.
#pragma once

#include <span>

#include "orvane/value.h"

namespace orvane {

class Environment;

class BooleanFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);

 private:
  using Args = std::span<const Value>;
  static Value _boolean(Args args, const Value& context, Environment& env);
  static Value _not(Args args, const Value& context, Environment& env);
  static Value _exists(Args args, const Value& context, Environment& env);
  // The one truthiness rule of the library (isTruthy), as this group applies it.
  static bool _isTruthy(const Value& v);
};

}  // namespace orvane
