// HofFunctions: the higher-order functions $map, $filter, $reduce and $single.
//
//   HofFunctions::registerFunctions(rootEnvironment);
//   // then, in expressions:
//   //   $map([1, 2], function($v, $i){ $v * $i })          -> [0, 2]
//   //   $map([1.5, 2.5], $round)                           -> [2, 2]
//   //   $filter([1, 2, 3], function($v){ $v > 1 })         -> [2, 3]
//   //   $reduce([1, 2, 3], function($acc, $v){ $acc + $v }) -> 6
//   //   $single([1, 2], function($v){ $v = 2 })            -> 2
//
// applyListed is the one rule by which the built-ins hand listed arguments
// such as (item, index, array) to a function value: a lambda receives as
// many of them as it declares parameters; a built-in reference or a partial
// application receives only the first, so $map(xs, $round) never takes an
// index for a precision.
#pragma once

#include <span>

#include "orvane/value.h"

namespace orvane {

class Environment;

class HofFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);

 private:
  using Args = std::span<const Value>;
  static Value _map(Args args, const Value& context, Environment& env);
  static Value _filter(Args args, const Value& context, Environment& env);
  static Value _reduce(Args args, const Value& context, Environment& env);
  static Value _single(Args args, const Value& context, Environment& env);
  // The one truthiness rule of the library (isTruthy), as this group applies it.
  static bool _isTruthy(const Value& v);
};

// Applies `function` to the leading part of `listed` that it takes (see above);
// Undefined when `function` is not a function value.
Value applyListed(const Value& function, std::span<const Value> listed, const Value& context,
                  Environment& env);

}  // namespace orvane
