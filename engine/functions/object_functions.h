// ObjectFunctions: $keys, $values, $spread, $merge, $sift, $each and $lookup.
//
//   ObjectFunctions::registerFunctions(rootEnvironment);
//   // then, in expressions:
//   //   $keys({"a": 1, "b": 2})                           -> ["a", "b"]
//   //   $merge([{"a": 1}, {"a": 2, "b": 3}])              -> {"a": 2, "b": 3}
//   //   $each({"a": 1}, function($v, $k){ $k & "=" & $v }) -> ["a=1"]
//   //   $sift({"a": 1, "b": 0}, function($v){ $v })       -> {"a": 1}
//
// Every function takes the shape of a BuiltinFunction. None of them changes
// its arguments; the objects and arrays they return are new (except $merge
// of a single object, which returns it).
#pragma once

#include <span>

#include "orvane/value.h"

namespace orvane {

class Environment;

class ObjectFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);

 private:
  using Args = std::span<const Value>;
  static Value _keys(Args args, const Value& context, Environment& env);
  static Value _values(Args args, const Value& context, Environment& env);
  static Value _spread(Args args, const Value& context, Environment& env);
  static Value _merge(Args args, const Value& context, Environment& env);
  static Value _sift(Args args, const Value& context, Environment& env);
  static Value _each(Args args, const Value& context, Environment& env);
  static Value _lookup(Args args, const Value& context, Environment& env);
};

}  // namespace orvane
