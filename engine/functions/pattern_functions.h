// The pattern functions of the string group: $contains, $split, $replace and
// $match. Each takes a plain string or a compiled regular expression (a
// JsonataRegex value) as its pattern.
//
// They are built-ins with the usual shape and are registered by
// StringFunctions::registerFunctions in the group's table order ($contains
// and $split after $pad, $replace and $match after $join), so this header
// offers the four callables rather than a registration of its own:
//
//   env.registerFunction(u"$contains", &patternContains);
//
// Written by the regular-expression side (pattern_functions.cpp); the string
// group only registers them.
#pragma once

#include <span>

#include "evaluator/builtin.h"
#include "orvane/value.h"

namespace orvane {

Value patternContains(std::span<const Value> args, const Value& context, Environment& env);
Value patternSplit(std::span<const Value> args, const Value& context, Environment& env);
Value patternReplace(std::span<const Value> args, const Value& context, Environment& env);
Value patternMatch(std::span<const Value> args, const Value& context, Environment& env);

}  // namespace orvane
