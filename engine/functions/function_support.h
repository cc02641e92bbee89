// Conventions shared by the built-in function groups.
//
//   Value s = argumentOrContext(args, context);   // context fallback (empty list only)
//   int64_t start = integerOption(args[1], "start");  // truncates; PlainError if not a number
//   std::string t = defaultText(value);           // "[a, 1]", "2.0", "undefined"
//   if (isTruthy(v)) ...
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "orvane/value.h"

namespace orvane {

class Environment;

// Lets a long loop in a built-in function stop when the evaluation's time
// limit passes or it is cancelled (U1001), as node evaluation does. Call it
// once per round; it reads the clock every 1024 rounds. now() reads it at
// once, for rounds that are slow themselves (a regular-expression search).
//
//   StopCheck stop(env);
//   for (...) { stop(); ... }
class StopCheck {
 public:
  explicit StopCheck(const Environment& env) : env_(env) {}
  void operator()() {
    if ((++rounds_ & 1023) == 0) now();
  }
  void now();

 private:
  const Environment& env_;
  uint32_t rounds_ = 0;
};

// The first argument, or the context value when the argument list is empty.
// An argument that is present but Undefined is kept.
inline const Value& argumentOrContext(std::span<const Value> args, const Value& context) {
  return args.empty() ? context : args[0];
}

// The i-th argument, or Undefined when the list is shorter.
const Value& argumentAt(std::span<const Value> args, size_t i);

// A number option truncated toward zero (saturating at the 64-bit limits);
// any other value, Undefined included, raises a PlainError naming `what`.
int64_t integerOption(const Value& v, std::string_view what);

// false for Undefined, null, false, zero, "", [] and {}; true otherwise.
bool isTruthy(const Value& v);

// The white space that $trim removes and number reading skips: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF.
constexpr bool isWhiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The default text of a value (strings as they are, reals with ".0",
// arrays "[a, 1]", objects "{k: v}").
String defaultText(const Value& v);
void appendDefaultText(String& out, const Value& v);

}  // namespace orvane
