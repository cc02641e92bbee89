// NumericFunctions: the number built-ins ($number, $abs, $floor, $ceil,
// $round, $power, $sqrt, $random, $sum, $max, $min, $average, $formatNumber,
// $formatBase, $formatInteger, $parseInteger).
//
//   Ref<Environment> root = Environment::makeRoot(&evaluator);
//   NumericFunctions::registerFunctions(*root);
//
// Integers and reals stay apart: each function returns the kind its rules
// give. Integer arithmetic that would leave the 64-bit range ($sum, $power,
// $round's scale factor, $abs of the smallest integer) gives the
// floating-point result instead; $floor and $ceil of a real beyond the
// 64-bit range give that (integral) real, and $formatInteger and $formatBase
// write the exact digits of such a value. NaN or an infinity where an integer
// is needed raises a PlainError.
//
// $formatNumber, $formatInteger and $parseInteger read a text second argument
// as an XPath picture (picture_number.h); otherwise they write default number
// text, decimal digits, or read in a radix.
#pragma once

namespace orvane {

class Environment;

class NumericFunctions {
 public:
  // Registers the group's functions on the root environment.
  static void registerFunctions(Environment& environment);
};

}  // namespace orvane
