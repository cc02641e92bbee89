// ArrayFunctions: $count, $append, $sort, $reverse, $shuffle, $distinct, $zip
// and $flatten.
//
//   ArrayFunctions::registerFunctions(rootEnvironment);
//   // then, in expressions:
//   //   $sort([3, 1, 2])                                  -> [1, 2, 3]
//   //   $sort(people, function($a, $b){ $a.age > $b.age }) -> by age, stable
//   //   $distinct([1, 1.0, "1"])                          -> [1, "1"]
//
// Every function takes the shape of a BuiltinFunction. None of them changes
// its arguments; the arrays they return are new.
#pragma once

#include <span>

#include "orvane/value.h"

namespace orvane {

class Environment;

class ArrayFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);

 private:
  using Args = std::span<const Value>;
  static Value _count(Args args, const Value& context, Environment& env);
  static Value _append(Args args, const Value& context, Environment& env);
  static Value _sort(Args args, const Value& context, Environment& env);
  static Value _reverse(Args args, const Value& context, Environment& env);
  static Value _shuffle(Args args, const Value& context, Environment& env);
  static Value _distinct(Args args, const Value& context, Environment& env);
  static Value _zip(Args args, const Value& context, Environment& env);
  static Value _flatten(Args args, const Value& context, Environment& env);
};

}  // namespace orvane
