// Text helpers shared by the engine, the JSON codec, the CLI and the viewer:
// UTF-8 <-> UTF-16 conversion and the number texts.
//
//   String s = fromUtf8("Straße");        // UTF-16
//   std::string t = toUtf8(s);            // back to UTF-8
//   realText(2.0, true)   == "2.0"        // shortest round-trip digits
//   realText(1e21, false) == "1e+21"
//   numberText(Value::real(2.0)) == "2"   // integral reals print as integers
#pragma once

#include <string>
#include <string_view>

#include "orvane/value.h"

namespace orvane {

// Invalid UTF-8 becomes U+FFFD; lone surrogates become U+FFFD in toUtf8.
String fromUtf8(std::string_view text);
std::string toUtf8(StringView text);
void appendUtf8(std::string& out, StringView text);

// Writes code point c (at most 0x10FFFF) as one or two UTF-16 units at out;
// returns the end of what it wrote.
inline char16_t* putCodePoint(char16_t* out, char32_t c) {
  if (c < 0x10000) {
    *out = char16_t(c);
    return out + 1;
  }
  c -= 0x10000;
  out[0] = char16_t(0xD800 + (c >> 10));
  out[1] = char16_t(0xDC00 + (c & 0x3FF));
  return out + 2;
}

inline void appendCodePoint(String& out, char32_t c) {
  char16_t units[2];
  out.append(units, putCodePoint(units, c));
}

// The shortest decimal digits that read back to x: plain notation when
// 1e-6 <= |x| < 1e21, else exponent notation ("1e+21", "1.5e-7"). With
// pointZero, a plain form without a point gets ".0". NaN is "NaN", the
// infinities "Infinity" and "-Infinity".
std::string realText(double x, bool pointZero);

// A number as the evaluator writes it in strings and JSON: integers, and
// reals that are integral and fit in 64 bits, as decimal digits ("-0.0" is
// "0"); other reals as realText(x, false).
std::string numberText(const Value& number);

}  // namespace orvane
