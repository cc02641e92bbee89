// The contract between the evaluator and the built-in function groups.
//
// A built-in is a plain function taking the evaluated arguments (in call
// order; any may be Undefined; possibly empty), the context value and the
// environment of the call. Each group registers its functions on the root
// environment:
//
//   Value upper(std::span<const Value> args, const Value& context, Environment& env);
//   void StringFunctions::registerFunctions(Environment& env) {
//     env.registerFunction(u"$uppercase", &upper);
//   }
//
// Higher-order built-ins apply function values with invokeFunction, which
// dispatches on the kind of function value (lambda, partial application,
// built-in reference) and gives Undefined for any other value.
#pragma once

#include <span>

#include "orvane/value.h"

namespace orvane {

class Environment;

using BuiltinFunction = Value (*)(std::span<const Value> args, const Value& context,
                                  Environment& env);

// Applies a function value to argument values with the given context value.
// Undefined when `function` is not a function value or env has no evaluator.
Value invokeFunction(const Value& function, std::span<const Value> args, const Value& context,
                     Environment& env);

// The number of declared parameters when `function` is a lambda; -1 for the
// other function kinds (which receive only the first of a higher-order
// function's arguments) and for non-functions.
int lambdaParameterCount(const Value& function);

}  // namespace orvane
