// StringFunctions: the string built-ins ($string, $length, $substring,
// $substringBefore, $substringAfter, $uppercase, $lowercase, $trim, $pad,
// $contains, $split, $join, $replace, $match, $base64encode, $base64decode).
//
//   Ref<Environment> root = Environment::makeRoot(&evaluator);
//   StringFunctions::registerFunctions(*root);
//
// Lengths and offsets count UTF-16 code units. A main argument of the wrong
// kind gives Undefined; a non-number start, length or width raises a
// PlainError. $base64encode/$base64decode work on the UTF-8 bytes of the
// text; a text that is not Base64, or bytes that are not UTF-8, raise a
// PlainError (as does a text holding a lone surrogate, which has no UTF-8
// form). The pattern functions live in pattern_functions.h.
#pragma once

namespace orvane {

class Environment;

class StringFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);
};

}  // namespace orvane
