#include "functions/numeric_functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "evaluator/environment.h"
#include "functions/function_support.h"
#include "functions/picture_number.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

using Args = std::span<const Value>;

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

String ascii(std::string_view text) { return String(text.begin(), text.end()); }

bool fitsInt64(double integral) { return integral >= -kTwo63 && integral < kTwo63; }

StringView trimSpace(StringView s) {
  while (!s.empty() && isWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Removes a leading sign and tells whether it was "-".
bool takeSign(StringView& s) {
  bool negative = !s.empty() && s.front() == u'-';
  if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) s.remove_prefix(1);
  return negative;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int digitValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// One or more digits of the radix as a 64-bit magnitude; nullopt when a
// character is no digit, the text is empty or the value needs more bits.
std::optional<uint64_t> readMagnitude(StringView digits, int radix) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char16_t c : digits) {
    int d = digitValue(c);
    if (d >= radix) return std::nullopt;
    if (__builtin_mul_overflow(value, uint64_t(radix), &value) ||
        __builtin_add_overflow(value, uint64_t(d), &value))
      return std::nullopt;
  }
  return value;
}

// The signed value of a magnitude, when it fits in int64.
std::optional<int64_t> signedValue(uint64_t magnitude, bool negative) {
  if (negative) {
    if (magnitude > uint64_t(INT64_MAX) + 1) return std::nullopt;
    return int64_t(0 - magnitude);
  }
  if (magnitude > uint64_t(INT64_MAX)) return std::nullopt;
  return int64_t(magnitude);
}

// ---- $number ----

// The integer form: decimal digits, or hexadecimal ones after "0x". A
// hexadecimal value between 2^63 and 2^64 becomes a real rather than wrapping.
std::optional<Value> readIntegerText(StringView s) {
  bool negative = takeSign(s);
  bool hex = s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X');
  std::optional<uint64_t> magnitude = readMagnitude(hex ? s.substr(2) : s, hex ? 16 : 10);
  if (!magnitude) return std::nullopt;
  if (std::optional<int64_t> v = signedValue(*magnitude, negative)) return Value::integer(*v);
  if (!hex) return std::nullopt;
  double x = double(*magnitude);
  return Value::real(negative ? -x : x);
}

// The power of ten of the leading significant digit of a number text that
// lies beyond the double range (its sign tells overflow from underflow).
long long decimalMagnitude(StringView s, size_t intDigits, size_t mantissaEnd) {
  size_t first = s.find_first_not_of(u"0.");
  long long place = first < intDigits ? (long long)(intDigits - first - 1)
                                      : -(long long)(first - intDigits);
  long long exponent = 0;
  size_t i = mantissaEnd + 1;
  bool negative = i < s.size() && s[i] == u'-';
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - u'0'), 1000000LL);
  return place + (negative ? -exponent : exponent);
}

// The floating-point form: NaN, Infinity, or digits with an optional point
// and exponent ("1.", ".5", "1e3"), each after an optional sign.
std::optional<Value> readRealText(StringView s) {
  double sign = takeSign(s) ? -1.0 : 1.0;
  if (s == u"NaN") return Value::real(std::nan(""));
  if (s == u"Infinity") return Value::real(sign * HUGE_VAL);
  size_t i = 0, intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return std::nullopt;
  size_t mantissaEnd = i;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string text(s.begin(), s.end());
  double x = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (ec == std::errc::result_out_of_range)
    x = decimalMagnitude(s, intDigits, mantissaEnd) >= 0 ? HUGE_VAL : 0.0;
  else if (ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return Value::real(sign * x);
}

Value _number(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  switch (v.kind()) {
    case ValueKind::Integer:
    case ValueKind::Real: return v;
    case ValueKind::Boolean: return Value::integer(v.asBoolean() ? 1 : 0);
    case ValueKind::String: {
      StringView s = trimSpace(v.asString());
      if (std::optional<Value> n = readIntegerText(s)) return *n;
      if (std::optional<Value> n = readRealText(s)) return *n;
      throw JsonataException("D3030", "Unable to cast value to a number: " + toUtf8(v.asString()),
                             -1);
    }
    default: return Value();
  }
}

// ---- $abs, $floor, $ceil ----

Value _abs(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isInteger()) {
    int64_t i = v.asInteger();
    if (i == INT64_MIN) return Value::real(kTwo63);
    return Value::integer(i < 0 ? -i : i);
  }
  if (v.isReal()) return Value::real(std::fabs(v.asReal()));
  return Value();
}

// An integral real as an integer when it fits; beyond the 64-bit range the
// real itself, which is already integral.
Value integralResult(double x, const char* name) {
  if (!std::isfinite(x))
    throw PlainError(std::string(name) + ": cannot turn NaN or an infinite number into an integer");
  if (fitsInt64(x)) return Value::integer(int64_t(x));
  return Value::real(x);
}

Value _floor(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isInteger()) return v;
  if (v.isReal()) return integralResult(std::floor(v.asReal()), "$floor");
  return Value();
}

Value _ceil(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isInteger()) return v;
  if (v.isReal()) return integralResult(std::ceil(v.asReal()), "$ceil");
  return Value();
}

// ---- $power, $round, $sqrt, $random ----

// base^exponent by repeated squaring; nullopt when it leaves the 64-bit range.
std::optional<int64_t> integerPower(int64_t base, int64_t exponent) {
  int64_t result = 1;
  while (exponent > 0) {
    if ((exponent & 1) && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
    exponent >>= 1;
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return result;
}

double realPower(double b, double e) {
  if (e == 0) return 1.0;
  if (e == 1) return b;
  if (e == 2) return b * b;
  if (e == 3) return b * b * b;
  if (std::isnan(b)) return b;
  if (b == 1.0) return 1.0;
  if (std::isnan(e)) return e;
  if (e == 0.5 && b != -HUGE_VAL) return b == 0 ? 0.0 : std::sqrt(b);
  return std::pow(b, e);
}

Value _power(Args args, const Value&, Environment&) {
  if (args.size() < 2 || !args[0].isNumber() || !args[1].isNumber()) return Value();
  const Value& b = args[0];
  const Value& e = args[1];
  if (b.isInteger() && e.isInteger() && e.asInteger() >= 0) {
    if (std::optional<int64_t> p = integerPower(b.asInteger(), e.asInteger()))
      return Value::integer(*p);
  }
  return Value::real(realPower(b.asNumber(), e.asNumber()));
}

Value _round(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isNumber()) return Value();
  const Value& v = args[0];
  int64_t precision = args.size() >= 2 ? integerOption(args[1], "$round precision") : 0;
  double x = v.asNumber();
  if (!std::isfinite(x)) return Value::real(x);
  std::optional<int64_t> intFactor = precision >= 0 ? integerPower(10, precision) : std::nullopt;
  int64_t product = 0;
  if (intFactor && v.isInteger() && !__builtin_mul_overflow(v.asInteger(), *intFactor, &product))
    return Value::real(double(product) / double(*intFactor));
  double factor = intFactor ? double(*intFactor) : realPower(10.0, double(precision));
  // A factor at the ends of the double range puts the rounding digit far
  // above the value (zero) or far below its precision (nothing changes).
  if (factor == 0) return Value::real(0.0);
  double scaled = x * factor;
  if (!std::isfinite(scaled)) return Value::real(x);
  // The rounded value is an integer, and the integer zero has no sign: -0.4 rounds to 0.0.
  double rounded = std::round(scaled) + 0.0;
  return Value::real(rounded / factor);
}

Value _sqrt(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isNumber() || v.asNumber() < 0) return Value();
  return Value::real(std::sqrt(v.asNumber()));
}

// The process-wide generator, created on first use with a non-deterministic seed.
std::mt19937_64& _rand() {
  static std::mt19937_64 generator = [] {
    std::random_device device;
    return std::mt19937_64((uint64_t(device()) << 32) | device());
  }();
  return generator;
}

Value _random(Args, const Value&, Environment&) {
  return Value::real(double(_rand()() >> 11) * 0x1.0p-53);  // 53 random bits in [0, 1)
}

// ---- $sum, $max, $min, $average ----

// The numbers of an array added in order. Integers are summed exactly, so an
// integer total that fits stays an integer and one that does not becomes a
// real; from the first real item on, the sum is a real.
struct NumberTotal {
  __int128 integer = 0;
  double real = 0;
  bool isReal = false;
  size_t count = 0;

  void add(const Value& item) {
    if (item.isInteger()) {
      if (isReal) real += double(item.asInteger());
      else integer += item.asInteger();
    } else if (item.isReal()) {
      if (!isReal) real = double(integer), isReal = true;
      real += item.asReal();
    } else {
      return;
    }
    ++count;
  }
  double asDouble() const { return isReal ? real : double(integer); }
  Value value() const {
    if (!isReal && integer >= INT64_MIN && integer <= INT64_MAX)
      return Value::integer(int64_t(integer));
    return Value::real(asDouble());
  }
};

NumberTotal totalOf(const Array& items) {
  NumberTotal total;
  for (const Value& item : items) total.add(item);
  return total;
}

Value _sum(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isArray()) return v;
  return totalOf(v.asArray()).value();
}

// -1, 0 or 1 comparing an integer with a real exactly; 2 when the real is NaN.
int compareIntegerReal(int64_t i, double d) {
  if (std::isnan(d)) return 2;
  if (d >= kTwo63) return -1;
  if (d < -kTwo63) return 1;
  double t = std::trunc(d);
  int64_t ti = int64_t(t);
  if (i != ti) return i < ti ? -1 : 1;
  return d > t ? -1 : d < t ? 1 : 0;
}

bool numberLess(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger()) return a.asInteger() < b.asInteger();
  if (a.isInteger()) return compareIntegerReal(a.asInteger(), b.asReal()) == -1;
  if (b.isInteger()) return compareIntegerReal(b.asInteger(), a.asReal()) == 1;
  return a.asReal() < b.asReal();
}

// The first number that no later number beats; ties keep the earlier one.
template <bool kGreatest>
Value _extremum(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isArray()) return Value();
  const Value* best = nullptr;
  for (const Value& item : v.asArray()) {
    if (!item.isNumber()) continue;
    if (!best || (kGreatest ? numberLess(*best, item) : numberLess(item, *best))) best = &item;
  }
  return best ? *best : Value();
}

Value _max(Args args, const Value& context, Environment& env) {
  return _extremum<true>(args, context, env);
}

Value _min(Args args, const Value& context, Environment& env) {
  return _extremum<false>(args, context, env);
}

Value _average(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isNumber()) return v;
  if (!v.isArray()) return Value();
  NumberTotal total = totalOf(v.asArray());
  if (total.count == 0) return Value();
  return Value::real(total.asDouble() / double(total.count));
}

// ---- $formatNumber, $formatBase, $formatInteger, $parseInteger ----

constexpr char kRadixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string magnitudeDigits(uint64_t n, int radix) {
  std::string out;
  do out.push_back(kRadixDigits[n % uint64_t(radix)]); while ((n /= uint64_t(radix)) != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

// The exact digits of an integral magnitude (up to the largest double) in the
// radix, by long division of its binary form.
std::string integralDigits(double magnitude, int radix) {
  if (magnitude < kTwo64) return magnitudeDigits(uint64_t(magnitude), radix);
  int exponent = 0;
  double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  uint64_t mantissa = uint64_t(std::ldexp(fraction, 53));
  int shift = exponent - 53;  // > 11 here
  std::vector<uint32_t> limbs(size_t(shift / 32 + 3), 0);  // little-endian, base 2^32
  unsigned __int128 wide = (unsigned __int128)mantissa << (shift % 32);
  for (size_t k = 0; k < 3; ++k) limbs[size_t(shift / 32) + k] = uint32_t(wide >> (32 * k));
  std::string out;
  while (!limbs.empty()) {
    uint64_t remainder = 0;
    for (size_t k = limbs.size(); k-- > 0;) {
      uint64_t current = (remainder << 32) | limbs[k];
      limbs[k] = uint32_t(current / uint64_t(radix));
      remainder = current % uint64_t(radix);
    }
    out.push_back(kRadixDigits[remainder]);
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// A number truncated toward zero, written in the radix with "-" for negatives.
String truncatedDigits(const Value& v, int radix, const char* name) {
  if (v.isInteger()) {
    int64_t i = v.asInteger();
    uint64_t magnitude = i < 0 ? 0 - uint64_t(i) : uint64_t(i);
    return ascii((i < 0 ? "-" : "") + magnitudeDigits(magnitude, radix));
  }
  double t = std::trunc(v.asReal());
  if (!std::isfinite(t))
    throw PlainError(std::string(name) + ": cannot write NaN or an infinite number as an integer");
  return ascii((t < 0 ? "-" : "") + integralDigits(std::fabs(t), radix));
}

// The decimal-format properties named by an options object; members that
// are not strings and unknown names are ignored.
DecimalFormat decimalFormatOf(const Value& options) {
  DecimalFormat format;
  if (!options.isObject()) return format;
  for (const auto& member : options.asObject())
    if (member.value.isString())
      setDecimalFormatProperty(format, member.key.view(), member.value.asString());
  return format;
}

Value _formatNumber(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isNumber()) return Value();
  const Value& v = args[0];
  if (args.size() >= 2 && args[1].isString()) {
    DecimalFormat format = decimalFormatOf(argumentAt(args, 2));
    StringView picture = args[1].asString();
    return Value::string(v.isInteger() ? formatNumber(v.asInteger(), picture, format)
                                       : formatNumber(v.asReal(), picture, format));
  }
  return Value::string(defaultText(v));
}

Value _formatBase(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isNumber()) return Value();
  int64_t radix = args.size() >= 2 ? integerOption(args[1], "$formatBase radix") : 10;
  if (radix < 2 || radix > 36) return Value();
  return Value::string(truncatedDigits(args[0], int(radix), "$formatBase"));
}

Value _formatInteger(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isNumber()) return Value();
  const Value& v = args[0];
  if (args.size() >= 2 && args[1].isString()) {
    int64_t i = v.isInteger() ? v.asInteger() : 0;
    if (v.isReal()) {
      double t = std::trunc(v.asReal());
      if (!std::isfinite(t) || !fitsInt64(t))
        throw PlainError("$formatInteger: a picture needs a number within the 64-bit integer range");
      i = int64_t(t);
    }
    return Value::string(formatInteger(i, args[1].asString()));
  }
  return Value::string(truncatedDigits(v, 10, "$formatInteger"));
}

Value _parseInteger(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isString()) return Value();
  if (args.size() >= 2 && args[1].isString()) {
    std::optional<int64_t> v = parseInteger(args[0].asString(), args[1].asString());
    return v ? Value::integer(*v) : Value();
  }
  int64_t radix = args.size() >= 2 ? integerOption(args[1], "$parseInteger radix") : 10;
  if (radix < 2 || radix > 36) throw PlainError("$parseInteger: the radix must be between 2 and 36");
  StringView s = trimSpace(args[0].asString());
  bool negative = takeSign(s);
  std::optional<uint64_t> magnitude = readMagnitude(s, int(radix));
  if (!magnitude) return Value();
  std::optional<int64_t> v = signedValue(*magnitude, negative);
  return v ? Value::integer(*v) : Value();
}

}  // namespace

void NumericFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$number", &_number);
  env.registerFunction(u"$abs", &_abs);
  env.registerFunction(u"$floor", &_floor);
  env.registerFunction(u"$ceil", &_ceil);
  env.registerFunction(u"$round", &_round);
  env.registerFunction(u"$power", &_power);
  env.registerFunction(u"$sqrt", &_sqrt);
  env.registerFunction(u"$random", &_random);
  env.registerFunction(u"$sum", &_sum);
  env.registerFunction(u"$max", &_max);
  env.registerFunction(u"$min", &_min);
  env.registerFunction(u"$average", &_average);
  env.registerFunction(u"$formatNumber", &_formatNumber);
  env.registerFunction(u"$formatBase", &_formatBase);
  env.registerFunction(u"$formatInteger", &_formatInteger);
  env.registerFunction(u"$parseInteger", &_parseInteger);
}

}  // namespace orvane
