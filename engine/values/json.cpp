// Reading is one pass over the text: an iterative parser with an explicit
// stack of open containers builds the Value as it goes, so nesting is bounded
// by kMaxJsonDepth rather than by the C++ stack, and peak memory is the text
// plus the Value. (simdjson's On-Demand front end was measured here: it needs
// a padded copy and an index about as large as the text, walking its
// iterators alone cost more than this whole pass without the Value, and its
// number parsing in the version we build against loses digits beyond 19.)
// Keys are interned, short repeated strings share one text, and every error
// says what is wrong and where.
//
// Writing: an explicit stack too, into a std::string grown geometrically and
// filled through a raw pointer.
#include "orvane/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

#include "orvane/text.h"

namespace orvane {

namespace {

// ---------------------------------------------------------------------------
// Text scanning.

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t zeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighBits; }

// True when one of the eight bytes ends a plain run in a string body:
// a non-ASCII byte, a control character, a quote or a backslash. False
// positives are harmless (the caller then goes byte by byte).
inline bool endsPlainRun(uint64_t w) {
  uint64_t control = (w - 0x2020202020202020ull) & ~w;
  return ((w | control | zeroBytes(w ^ 0x2222222222222222ull) |
           zeroBytes(w ^ 0x5C5C5C5C5C5C5C5Cull)) & kHighBits) != 0;
}

#ifdef __SSE2__
// Bit i is set when byte i of v ends a plain run of a string body: a
// quote, a backslash or a control character (non-ASCII bytes are the
// high bits of _mm_movemask_epi8(v), for callers that stop at them too).
inline unsigned stringStopBytes(__m128i v) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                 _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
  return unsigned(_mm_movemask_epi8(special));
}

// The first n (<= 16) bytes of v, the others zero.
inline __m128i firstBytes(__m128i v, size_t n) {
  alignas(16) static constexpr unsigned char kKeep[32] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 16 - n)));
}

// Widens the n (< 16) ASCII bytes at p to UTF-16 units, writing no unit
// past them: two overlapping stores of eight or four units.
inline void widenShort(const char* p, size_t n, char16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  if (n >= 8) {
    __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(head, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8), _mm_unpacklo_epi8(tail, zero));
  } else if (n >= 4) {
    int32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(_mm_cvtsi32_si128(head), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n - 4),
                     _mm_unpacklo_epi8(_mm_cvtsi32_si128(tail), zero));
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(p[i]);
  }
}
#endif

// The first byte of a string body (from p) that is a quote, a backslash or
// a control character, or end; high is set when a byte >= 0x80 comes
// before it.
inline const char* plainEnd(const char* p, const char* end, bool& high) {
#ifdef __SSE2__
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = stringStopBytes(v);
    unsigned highs = unsigned(_mm_movemask_epi8(v));
    if (mask) {
      unsigned k = unsigned(__builtin_ctz(mask));
      high |= (highs & ((1u << k) - 1)) != 0;
      return p + k;
    }
    high |= highs != 0;
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) return p;
    if (c >= 0x80) high = true;
  }
  return end;
}

// Widens n ASCII bytes to UTF-16 units.
inline void widenAscii(const char* p, size_t n, char16_t* out) {
#ifdef __SSE2__
  if (n >= 16) {
    const __m128i zero = _mm_setzero_si128();
    auto put16 = [&](size_t at) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(v, zero));
    };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) put16(i);
    // The last units again, overlapping, rather than a loop of singles.
    if (i < n) put16(n - 16);
    return;
  }
#endif
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(p[i]);
}

// A letter or digit in ASCII (the locale's isalnum could differ).
inline bool asciiAlnum(char c) {
  return unsigned(c - '0') < 10 || unsigned((c | 0x20) - 'a') < 26;
}

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at p, or 0 when it is not one
// (overlong forms, encoded surrogates and code points past U+10FFFF are not).
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  auto cont = [&](size_t i, unsigned char lo, unsigned char hi) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The string of the UTF-8 text [p, stop) (no escapes, no control
// characters), decoded straight into its value; Undefined when the text is
// not valid UTF-8.
Value utf8String(const char* p, const char* stop) {
  auto* u = reinterpret_cast<const unsigned char*>(p);
  auto* uEnd = reinterpret_cast<const unsigned char*>(stop);
  size_t units = 0;
  for (const unsigned char* q = u; q < uEnd;) {
    if (*q < 0x80) {
      ++q;
      ++units;
      continue;
    }
    size_t n = utf8SequenceLength(q, uEnd);
    if (n == 0) return Value();
    units += n == 4 ? 2 : 1;
    q += n;
  }
  char16_t* out;
  Value text = detail::Build::stringToFill(units, out);
  while (u < uEnd) {
    unsigned char c = *u;
    if (c < 0x80) {
      *out++ = c;
      ++u;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (u[i] & 0x3F);
    out = putCodePoint(out, cp);
    u += n;
  }
  return text;
}

// Decodes a string body (from just after its opening quote) into UTF-16.
class StringDecoder {
 public:
  // Returns the position after the closing quote, or nullptr with error()
  // and errorAt() set.
  const char* decode(const char* p, const char* end);
  StringView view() const { return {units_.data(), size_}; }
  const std::string& error() const { return error_; }
  const char* errorAt() const { return errorAt_; }

 private:
  const char* fail(const char* at, std::string message) {
    errorAt_ = at;
    error_ = std::move(message);
    return nullptr;
  }
  void ensure(size_t more) {
    if (units_.size() - size_ < more) units_.resize(units_.size() * 2 + more + 64);
  }
  const char* escape(const char* p, const char* end);

  std::u16string units_;
  size_t size_ = 0;
  std::string error_;
  const char* errorAt_ = nullptr;
};

const char* StringDecoder::decode(const char* p, const char* end) {
  size_ = 0;
  for (;;) {
#ifdef __SSE2__
    // Sixteen units widened at a time; a run that ends inside them keeps
    // only its plain part (the rest is overwritten next).
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned mask = stringStopBytes(v) | unsigned(_mm_movemask_epi8(v));
      ensure(16);
      char16_t* out = units_.data() + size_;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
      unsigned k = mask ? unsigned(__builtin_ctz(mask)) : 16;
      size_ += k;
      p += k;
      if (mask) break;
    }
#endif
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (endsPlainRun(w)) break;
      ensure(8);
      char16_t* out = units_.data() + size_;
      for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(p[i]);
      size_ += 8;
      p += 8;
    }
    if (p == end) return fail(p, "Unterminated string");
    auto c = static_cast<unsigned char>(*p);
    ensure(2);
    if (c == '"') return p + 1;
    if (c == '\\') {
      p = escape(p, end);
      if (!p) return nullptr;
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", c);
      return fail(p, std::string("Unescaped control character U+") + hex + " in string");
    } else if (c < 0x80) {
      units_[size_++] = c;
      ++p;
    } else {
      auto* u = reinterpret_cast<const unsigned char*>(p);
      size_t n = utf8SequenceLength(u, reinterpret_cast<const unsigned char*>(end));
      if (n == 0) return fail(p, "Invalid UTF-8 in string");
      char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (u[i] & 0x3F);
      size_ = size_t(putCodePoint(units_.data() + size_, cp) - units_.data());
      p += n;
    }
  }
}

const char* StringDecoder::escape(const char* p, const char* end) {
  if (end - p < 2) return fail(end, "Unterminated string");
  char16_t unit;
  switch (p[1]) {
    case '"': unit = '"'; break;
    case '\\': unit = '\\'; break;
    case '/': unit = '/'; break;
    case 'b': unit = '\b'; break;
    case 'f': unit = '\f'; break;
    case 'n': unit = '\n'; break;
    case 'r': unit = '\r'; break;
    case 't': unit = '\t'; break;
    case 'u': {
      int v = 0;
      for (int i = 2; i < 6; ++i) {
        int d = p + i < end ? hexDigit(p[i]) : -1;
        if (d < 0) return fail(p, "Invalid \\u escape (four hex digits expected)");
        v = v * 16 + d;
      }
      // UTF-16 keeps whatever units the escapes name, paired or lone.
      units_[size_++] = char16_t(v);
      return p + 6;
    }
    default: {
      std::string shown = static_cast<unsigned char>(p[1]) >= 0x20 &&
                                  static_cast<unsigned char>(p[1]) < 0x7F
                              ? std::string(1, p[1]) : "?";
      return fail(p, "Invalid escape sequence '\\" + shown + "' in string");
    }
  }
  units_[size_++] = unit;
  return p + 2;
}

// Where a string body (from just after its opening quote) ends: the address
// of its closing quote, or end.
const char* closingQuote(const char* p, const char* end) {
  for (;;) {
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if ((zeroBytes(w ^ 0x2222222222222222ull) | zeroBytes(w ^ 0x5C5C5C5C5C5C5C5Cull)) != 0) break;
      p += 8;
    }
    while (p < end && *p != '"' && *p != '\\') ++p;
    if (p >= end || *p == '"') return p < end ? p : end;
    p += 2;
  }
}

// Mixes the words of a text of n bytes with independent multiplies rather
// than a chain.
inline uint64_t mixHash(uint64_t a, uint64_t b, uint64_t c, size_t n) {
  uint64_t h = (a * 0xFF51AFD7ED558CCDull) ^ (b * 0xC4CEB9FE1A85EC53ull) ^
               (c * 0x9E3779B97F4A7C15ull) ^ (n * 0xC2B2AE3D27D4EB4Full);
  return h ^ (h >> 29) ^ (h >> 47);
}

// Hashes the short texts shared here (keys may be longer): up to 16 bytes
// as two words padded with zeros (the 16-byte loads of the string reader
// hash the same words), longer ones by the first, middle and last eight.
uint64_t hashBytes(const char* p, size_t n) {
  auto load = [](const char* q) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    return w;
  };
  uint64_t a = 0, b = 0, c = 0;
  if (n <= 16) {
    std::memcpy(&a, p, std::min<size_t>(n, 8));
    if (n > 8) std::memcpy(&b, p + 8, n - 8);
  } else {
    a = load(p);
    b = load(p + n - 8);
    c = load(p + 8);
    for (size_t i = 16; i + 8 < n; i += 8) c = (c ^ load(p + i)) * 0x9E3779B97F4A7C15ull;
  }
  return mixHash(a, b, c, n);
}

// memcmp for the short texts compared here, without a call.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return false;
  return true;
}

// Whether the m bytes at a and at b are the same, where both lie in a text
// that ends at end and a comes before b: whole 8-byte words, the last one
// masked, while they stay inside the text.
inline bool sameInText(const char* a, const char* b, size_t m, const char* end) {
  if (size_t(end - b) < m) return false;
  if constexpr (std::endian::native == std::endian::little) {
    if (size_t(end - b) >= ((m + 7) & ~size_t(7))) {
      size_t i = 0;
      uint64_t x, y;
      for (; i + 8 <= m; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
      }
      if (i == m) return true;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      return ((x ^ y) << (8 * (8 - (m - i)))) == 0;
    }
  }
  return sameBytes(a, b, m);
}

struct RawHash {
  size_t operator()(std::string_view raw) const noexcept { return hashBytes(raw.data(), raw.size()); }
};

enum class NumberStatus { Ok, Invalid, TooLarge };

// Whether the JSON number text [p, stop) names another decimal than the
// shortest round-trip digits of its double d: then writing d would change
// the number (digits beyond a double's, integers beyond 64 bits, a number
// too small that read as zero).
bool losesDigits(const char* p, const char* stop, double d) {
  if (*p == '-') ++p;
  // The significant digits (from the first nonzero one, point skipped,
  // trailing zeros dropped) and the power of ten of the first.
  const char* first = nullptr;
  const char* last = nullptr;
  int64_t integerDigits = 0, leadingFractionZeros = 0;
  bool inFraction = false;
  size_t significant = 0;
  for (; p < stop && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      inFraction = true;
      continue;
    }
    if (!inFraction) ++integerDigits;
    if (!first) {
      if (*p == '0') {
        if (inFraction) ++leadingFractionZeros;
        else --integerDigits;
        continue;
      }
      first = p;
    }
    ++significant;
    if (*p != '0') last = p;
  }
  if (!first) return false;  // zero, and so is d
  if (d == 0) return true;
  int64_t exponent = 0;
  if (p < stop) {
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // Beyond this the double is infinite or zero, decided above or by the caller.
    for (; p < stop; ++p) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  int64_t power = exponent + (integerDigits > 0 ? integerDigits - 1 : -leadingFractionZeros - 1);
  // Up to 15 digits of a normal double always read back.
  if (significant <= 15 && std::fabs(d) >= 2.2250738585072014e-308) return false;
  char shortest[32];
  char* end = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(d),
                            std::chars_format::scientific).ptr;
  const char* e = std::find(shortest, end, 'e');
  int64_t shortestPower = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, shortestPower);
  if (shortestPower != power) return true;
  const char* s = shortest;
  for (const char* q = first; q <= last; ++q) {
    if (*q == '.') continue;
    if (s < e && *s == '.') ++s;
    if (s == e || *s != *q) return true;
    ++s;
  }
  if (s < e && *s == '.') ++s;
  return s != e;
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The numbers most documents hold, read as readNumber reads them: integers
// of up to 18 digits, and decimals of up to 15 digits in all without an
// exponent (digits and power of ten are exact doubles, so one division is
// the correctly rounded value). False, with at unchanged, for any other
// text, valid or not: readNumber then decides.
struct ShortNumber {
  bool integral;
  int64_t integer;
  double real;
  Value value() const { return integral ? Value::integer(integer) : Value::real(real); }
};

inline bool readShortNumber(const char*& at, const char* end, ShortNumber& out) {
  const char* p = at;
  bool negative = *p == '-';
  p += negative;
  const char* first = p;
  uint64_t magnitude = 0;
  while (p < end && unsigned(*p - '0') < 10) magnitude = magnitude * 10 + unsigned(*p++ - '0');
  size_t digits = size_t(p - first);
  if (digits == 0 || digits > 18 || (*first == '0' && digits > 1)) return false;
  size_t fractionDigits = 0;
  if (p < end && *p == '.') {
    const char* fraction = ++p;
    while (p < end && unsigned(*p - '0') < 10) magnitude = magnitude * 10 + unsigned(*p++ - '0');
    fractionDigits = size_t(p - fraction);
    if (fractionDigits == 0 || digits + fractionDigits > 15) return false;
  }
  if (p < end && (asciiAlnum(*p) || *p == '.' || *p == '+' || *p == '-')) return false;
  out.integral = fractionDigits == 0;
  if (out.integral) {
    out.integer = negative ? -int64_t(magnitude) : int64_t(magnitude);
  } else {
    double d = double(magnitude) / kExactPowers[fractionDigits];
    out.real = negative ? -d : d;
  }
  at = p;
  return true;
}

// Reads the JSON number at p: an Integer (no fraction or exponent, fits
// int64) or a Real, with stop set after it, when status is Ok.
Value readNumber(const char* p, const char* end, const char*& stop, NumberStatus& status) {
  const char* start = p;
  status = NumberStatus::Invalid;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* first = p;
  uint64_t magnitude = 0;
  while (p < end && unsigned(*p - '0') < 10) magnitude = magnitude * 10 + unsigned(*p++ - '0');
  size_t digits = size_t(p - first);
  if (digits == 0 || (*first == '0' && digits > 1)) return Value();
  bool integral = true;
  auto moreDigits = [&] {
    const char* from = p;
    while (p < end && unsigned(*p - '0') < 10) ++p;
    return p > from;
  };
  const char* fraction = nullptr;
  if (p < end && *p == '.') {
    integral = false;
    fraction = ++p;
    if (!moreDigits()) return Value();
  }
  const char* fractionEnd = p;
  bool exponent = p < end && (*p == 'e' || *p == 'E');
  if (exponent) {
    integral = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!moreDigits()) return Value();
  }
  if (p < end && (asciiAlnum(*p) || *p == '.' || *p == '+' || *p == '-'))
    return Value();
  stop = p;
  status = NumberStatus::Ok;
  if (integral) {
    // Up to 18 digits always fit; 19 and more may not (from_chars decides).
    if (digits <= 18) return Value::integer(negative ? -int64_t(magnitude) : int64_t(magnitude));
    int64_t i;
    auto r = std::from_chars(start, p, i);
    if (r.ec == std::errc() && r.ptr == p) return Value::integer(i);
  }
  // At most 15 significant digits and no exponent: the digits and the power
  // of ten are exact doubles, so one division is the correctly rounded value.
  size_t fractionDigits = size_t(fractionEnd - fraction);
  if (fraction && !exponent && digits + fractionDigits <= 15) {
    for (const char* q = fraction; q < fractionEnd; ++q) magnitude = magnitude * 10 + unsigned(*q - '0');
    double d = double(magnitude) / kExactPowers[fractionDigits];
    return Value::real(negative ? -d : d);
  }
  double d;
  auto r = std::from_chars(start, p, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero (or a subnormal); overflow is an error.
    d = std::strtod(std::string(start, p).c_str(), nullptr);
    if (std::isinf(d)) status = NumberStatus::TooLarge;
  }
  if (status == NumberStatus::Ok && losesDigits(start, p, d))
    return detail::Build::realWithText(d, std::string_view(start, size_t(p - start)));
  return Value::real(d);
}

// Shares texts by their raw (escaped) bytes, which point into the text being
// read. Keys are interned: in arrays of records the key at a given depth and
// member index is usually the one seen there last, so that guess is checked
// first with one comparison. Short string values go through a small
// direct-mapped cache, so repeated names, states and tags share one text. A
// text enters the cache on its second sighting, so unique texts (dates, ids)
// neither evict frequent ones nor cost reference counting; each slot keeps a
// copy of its bytes so a probe touches one cache line.
class SharedTexts {
 public:
  // textSize scales the cache, so small documents do not pay for a big one.
  SharedTexts(StringDecoder& decoder, size_t textSize) : decoder_(decoder) {
    size_t slots = 64;
    while (slots < kMaxSlots && slots * 256 < textSize) slots *= 2;
    cache_.resize(slots);
  }
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;
  ~SharedTexts() {
    for (Slot& slot : cache_) settle(slot);
    settleRetired();
  }

  // The key whose body starts at raw; sets after past its closing quote.
  // nullptr when the key does not decode (see the decoder's error).
  const Key* key(const char* raw, const char* end, size_t depth, size_t index, const char*& after);
  // The key at raw when it is the one last seen at this depth and member
  // index (as key() would find it), else nullptr.
  const Key* guessedKey(const char* raw, const char* end, size_t depth, size_t index,
                        const char*& after) const;
  // The string value whose body starts at raw; after is nullptr when it
  // does not decode (see the decoder's error).
  Value string(const char* raw, const char* end, const char*& after);

 private:
  // Any string but the short plain ones.
  [[gnu::noinline]] Value otherString(const char* raw, const char* end, const char*& after);
#ifdef __SSE2__
  // A body of n (< 16) plain ASCII bytes followed by its quote; bytes holds
  // them, zero-padded.
  Value shortPlain(const char* raw, size_t n, __m128i bytes, const char*& after);
#endif
  static constexpr size_t kMaxSlots = 1 << 13;
  static constexpr size_t kShareLimit = 24;
  struct alignas(64) Guess {  // a power of two, so indexing needs no multiply
    const char* raw = nullptr;
    size_t size = 0;
    Key key;
#ifdef __SSE2__
    // A key of up to 15 bytes: its bytes and closing quote, and a mask of
    // the bits they take in a 16-byte comparison (0: compare raw instead).
    __m128i bytes = _mm_setzero_si128();
    unsigned mask = 0;
#endif
  };
  // Hits hand out references counted in advance, kBatch at a time, so a hit
  // touches only its slot, not the text's block.
  static constexpr uint32_t kBatch = 1024;
  struct alignas(64) Slot {
    uint64_t hash = 0;       // of the text held
    uint64_t candidate = 0;  // of the last other text seen here
    uint32_t size = 0;
    uint32_t prepaid = 0;    // references counted on value but not handed out
    char bytes[kShareLimit];
    Value value;             // Undefined while nothing is held
  };
  // The key at raw when it is not the guess, which then becomes it.
  const Key* lookUp(const char* raw, const char* end, Guess& guess, const char*& after);
  static void settle(Slot& slot) {
    if (slot.prepaid) detail::Build::dropFresh(slot.value, slot.prepaid);
    slot.prepaid = 0;
  }
  // Makes the slot hold text (just made, so its block is in the cache: it
  // is prepaid now); the caller sets the bytes.
  void hold(Slot& slot, uint64_t hash, size_t n, const Value& text);
  // A text the cache lets go keeps its prepaid references until a batch of
  // such texts is settled at once, prefetched: settling each at eviction
  // waited for its block, long out of the cache, every time.
  struct Retired {
    Value value;
    uint32_t prepaid;
  };
  static constexpr size_t kRetiredBatch = 4096;
  void settleRetired();
  std::vector<Retired> retired_;

  StringDecoder& decoder_;
  KeyInterner interner_;
  std::unordered_map<std::string_view, Key, RawHash> keys_;
  // The guesses for the first kNear members at each depth, in rows of
  // kNear, then those of later members.
  static constexpr size_t kNear = 32;
  std::vector<Guess> near_;
  std::vector<std::vector<Guess>> far_;
  Guess& guessAt(size_t depth, size_t index);
  std::vector<Slot> cache_;
};

[[gnu::always_inline]] inline const Key* SharedTexts::guessedKey(const char* raw, const char* end, size_t depth,
                                          size_t index, const char*& after) const {
  size_t at = depth * kNear + index;
  if (index >= kNear || at >= near_.size()) {
    if (index < kNear || depth >= far_.size() || index - kNear >= far_[depth].size()) return nullptr;
  }
  const Guess& guess = index < kNear ? near_[at] : far_[depth][index - kNear];
  // The closing quote is compared too.
  size_t m = guess.size + 1;
#ifdef __SSE2__
  if (guess.mask && end - raw >= 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    if ((unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, guess.bytes))) & guess.mask) != guess.mask)
      return nullptr;
    after = raw + m;
    return &guess.key;
  }
#endif
  if (!guess.raw || !sameInText(guess.raw, raw, m, end)) return nullptr;
  after = raw + m;
  return &guess.key;
}

const Key* SharedTexts::key(const char* raw, const char* end, size_t depth, size_t index,
                            const char*& after) {
  if (const Key* k = guessedKey(raw, end, depth, index, after)) return k;
  return lookUp(raw, end, guessAt(depth, index), after);
}

SharedTexts::Guess& SharedTexts::guessAt(size_t depth, size_t index) {
  if (index < kNear) {
    if (near_.size() <= depth * kNear) near_.resize((depth + 1) * kNear);
    return near_[depth * kNear + index];
  }
  if (far_.size() <= depth) far_.resize(depth + 1);
  std::vector<Guess>& level = far_[depth];
  if (level.size() <= index - kNear) level.resize(index - kNear + 1);
  return level[index - kNear];
}

const Key* SharedTexts::lookUp(const char* raw, const char* end, Guess& guess, const char*& after) {
  const char* quote = closingQuote(raw, end);
  std::string_view text(raw, size_t(quote - raw));
  auto it = keys_.find(text);
  // A key cut off by the end of the text is an error even when what there is
  // of it is a known key (the decoder says which).
  if (it == keys_.end() || quote == end) {
    if (!decoder_.decode(raw, end)) return nullptr;
    it = keys_.emplace(text, interner_.intern(decoder_.view())).first;
  }
  guess.raw = raw;
  guess.size = text.size();
  guess.key = it->second;
#ifdef __SSE2__
  guess.mask = 0;
  if (text.size() < 16 && end - raw >= 16) {
    guess.mask = (1u << (text.size() + 1)) - 1;
    guess.bytes = firstBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw)), text.size() + 1);
  }
#endif
  after = quote + 1;
  return &guess.key;
}

#ifdef __SSE2__
Value SharedTexts::shortPlain(const char* raw, size_t n, __m128i bytes, const char*& after) {
  after = raw + n + 1;
  uint64_t hash = mixHash(uint64_t(_mm_cvtsi128_si64(bytes)),
                          uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes))), 0, n);
  Slot& slot = cache_[hash & (cache_.size() - 1)];
  if (slot.hash == hash && slot.size == n && !slot.value.isUndefined() &&
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(slot.bytes)),
                                       bytes)) == 0xFFFF) {
    if (slot.prepaid == 0) {
      detail::Build::addFresh(slot.value, kBatch);
      slot.prepaid = kBatch;
    }
    --slot.prepaid;
    return detail::Build::shareCounted(slot.value);
  }
  char16_t* units;
  Value text = detail::Build::stringToFill(n, units);
  widenShort(raw, n, units);
  if (slot.candidate != hash) {
    slot.candidate = hash;
    return text;
  }
  hold(slot, hash, n, text);
  // Padded with zeros, as the comparison above expects.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot.bytes), bytes);
  return text;
}
#endif

inline Value SharedTexts::string(const char* raw, const char* end, const char*& after) {
#ifdef __SSE2__
  // Most values are short plain ASCII: one load finds the quote and gives
  // the bytes to hash and compare.
  if (end - raw >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    unsigned stops = stringStopBytes(v) | unsigned(_mm_movemask_epi8(v));
    if (stops) {
      size_t n = size_t(__builtin_ctz(stops));
      if (raw[n] == '"') return shortPlain(raw, n, firstBytes(v, n), after);
    }
  }
#endif
  return otherString(raw, end, after);
}

Value SharedTexts::otherString(const char* raw, const char* end, const char*& after) {
  bool high = false;
  const char* stop = plainEnd(raw, end, high);
  size_t n = size_t(stop - raw);
  // Without escapes the body is the text: plain ASCII is widened straight
  // into the value, valid UTF-8 decoded straight into it, anything else
  // decoded aside (where the decoder finds the fault).
  auto make = [&]() -> Value {
    if (high) {
      Value text = utf8String(raw, stop);
      if (!text.isUndefined()) {
        after = stop + 1;
        return text;
      }
      after = decoder_.decode(raw, end);
      return after ? detail::Build::string(decoder_.view()) : Value();
    }
    char16_t* units;
    Value text = detail::Build::stringToFill(n, units);
    widenAscii(raw, n, units);
    after = stop + 1;
    return text;
  };
  if (stop == end || *stop != '"') {
    after = decoder_.decode(raw, end);
    return after ? detail::Build::string(decoder_.view()) : Value();
  }
  if (n >= kShareLimit) return make();
  uint64_t hash = hashBytes(raw, n);
  Slot& slot = cache_[hash & (cache_.size() - 1)];
  if (slot.hash == hash && slot.size == n && !slot.value.isUndefined() &&
      sameBytes(slot.bytes, raw, n)) {
    after = raw + n + 1;
    if (slot.prepaid == 0) {
      detail::Build::addFresh(slot.value, kBatch);
      slot.prepaid = kBatch;
    }
    --slot.prepaid;
    return detail::Build::shareCounted(slot.value);
  }
  Value text = make();
  if (!after) return Value();
  if (slot.candidate != hash) {
    slot.candidate = hash;
    return text;
  }
  hold(slot, hash, n, text);
  std::memset(slot.bytes, 0, sizeof slot.bytes);
  std::memcpy(slot.bytes, raw, n);
  return text;
}

void SharedTexts::hold(Slot& slot, uint64_t hash, size_t n, const Value& text) {
  if (!slot.value.isUndefined()) {
    retired_.push_back({std::move(slot.value), slot.prepaid});
    if (retired_.size() == kRetiredBatch) settleRetired();
  }
  slot.hash = hash;
  slot.size = uint32_t(n);
  slot.value = detail::Build::freshCopy(text);
  detail::Build::addFresh(slot.value, kBatch);
  slot.prepaid = kBatch;
}

void SharedTexts::settleRetired() {
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < retired_.size(); ++i) {
    if (i + kAhead < retired_.size()) __builtin_prefetch(retired_[i + kAhead].value.asHeap(), 1);
    Retired& r = retired_[i];
    if (r.prepaid) detail::Build::dropFresh(r.value, r.prepaid);
    Value dropped = std::move(r.value);
  }
  retired_.clear();
}

// Values waiting for their container to close, in raw storage: new values
// are constructed in place and a value moved out is left to be overwritten
// without running its (then empty) destructor. That saves two out-of-line
// calls per value on the hottest path of reading.
class PendingValues {
 public:
  PendingValues() = default;
  PendingValues(const PendingValues&) = delete;
  PendingValues& operator=(const PendingValues&) = delete;
  ~PendingValues() {
    for (size_t i = 0; i < size_; ++i) at(i).~Value();
    ::operator delete(data_);
  }

  size_t size() const { return size_; }
  Value& at(size_t i) { return *std::launder(reinterpret_cast<Value*>(data_) + i); }
  // Appends make()'s result, constructed in place.
  template <class Make>
  void emplace(Make&& make) {
    if (size_ == capacity_) grow();
    new (static_cast<void*>(reinterpret_cast<Value*>(data_) + size_)) Value(make());
    ++size_;
  }
  // Forgets the values from `from` on, which the caller has moved out.
  void dropMoved(size_t from) { size_ = from; }

 private:
  void grow() {
    size_t capacity = capacity_ ? capacity_ * 2 : 256;
    void* data = ::operator new(capacity * sizeof(Value));
    for (size_t i = 0; i < size_; ++i)
      new (static_cast<void*>(reinterpret_cast<Value*>(data) + i)) Value(std::move(at(i)));
    ::operator delete(data_);
    data_ = data;
    capacity_ = capacity;
  }

  void* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The keys of the members read so far in the open objects. They are
// interned (the interner keeps them alive), so not counted here; grown by
// hand so that adding one stays a few inline instructions.
class PendingKeys {
 public:
  size_t size() const { return size_; }
  detail::StringData* const* from(size_t i) const { return data_.get() + i; }
  void push(detail::StringData* k) {
    if (size_ == capacity_) grow();
    data_[size_++] = k;
  }
  void dropFrom(size_t i) { size_ = i; }

 private:
  void grow() {
    size_t capacity = capacity_ ? capacity_ * 2 : 256;
    auto data = std::make_unique<detail::StringData*[]>(capacity);
    std::copy_n(data_.get(), size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<detail::StringData*[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Collects values while containers are open; closing a container turns its
// pending items into one exactly sized Array or Object. The nodes of a large
// text are cut from one arena.
class TreeBuilder {
 public:
  explicit TreeBuilder(size_t textSize) : arena_(textSize) {}
  void beginArray() { begin(false); }
  void beginObject() { begin(true); }
  // k stays alive while the document is read (the interner holds it).
  void key(const Key& k) { keys_.push(detail::Build::keyData(k)); }
  template <class Make>
  void value(Make&& make) { values_.emplace(std::forward<Make>(make)); }
  void end();
  size_t depth() const { return open_.size(); }
  bool inObject() const { return open_.back().object; }
  // Index of the next member of the innermost object.
  size_t memberIndex() const { return keys_.size() - open_.back().keyBase; }
  // The value just completed at depth 0, taken out so the next can follow.
  Value result() {
    Value v = std::move(values_.at(values_.size() - 1));
    values_.dropMoved(values_.size() - 1);
    return v;
  }

 private:
  struct alignas(32) Open {  // a power of two, so depth() needs no division
    bool object;
    size_t valueBase;
    size_t keyBase;
  };
  // Fills the frame in place: one built aside and copied in was stored in
  // pieces and loaded whole, which stalled the copy on every container.
  void begin(bool object) {
    Open& o = open_.emplace_back();
    o.object = object;
    o.valueBase = values_.size();
    o.keyBase = keys_.size();
  }
  detail::Build::Scope arena_;
  PendingValues values_;
  PendingKeys keys_;
  std::vector<Open> open_;
};

void TreeBuilder::end() {
  Open o = open_.back();
  open_.pop_back();
  size_t n = values_.size() - o.valueBase;
  Value* items = n ? &values_.at(o.valueBase) : nullptr;
  Value made = o.object ? detail::Build::object(keys_.from(o.keyBase), items, n)
                        : detail::Build::array(items, n);
  keys_.dropFrom(o.keyBase);
  values_.dropMoved(o.valueBase);
  values_.emplace([&] { return std::move(made); });
}

// ---------------------------------------------------------------------------
// Skipping: a value the projection leaves out is checked as the reader
// would check it, without building anything. Any fault makes the skip
// fail (nullptr), and the caller then reads the document in full, which
// finds the same fault and reports it with its position.

// The position after the closing quote of the string body at p: 16 bytes
// at a time up to a quote, backslash, control or non-ASCII byte, each
// multi-byte sequence checked as UTF-8.
const char* skipString(const char* p, const char* end) {
  for (;;) {
#ifdef __SSE2__
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned mask = stringStopBytes(v) | unsigned(_mm_movemask_epi8(v));
      if (mask) {
        p += __builtin_ctz(mask);
        break;
      }
      p += 16;
    }
#endif
    if (p == end) return nullptr;
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c == '\\') {
      if (end - p < 2) return nullptr;
      switch (p[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          p += 2;
          break;
        case 'u':
          for (int i = 2; i < 6; ++i)
            if (p + i >= end || hexDigit(p[i]) < 0) return nullptr;
          p += 6;
          break;
        default: return nullptr;
      }
    } else if (c < 0x20) {
      return nullptr;
    } else if (c < 0x80) {
      ++p;
    } else {
      size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                    reinterpret_cast<const unsigned char*>(end));
      if (n == 0) return nullptr;
      p += n;
    }
  }
}

const char* skipNumber(const char* p, const char* end) {
  const char* start = p;
  if (*p == '-') ++p;
  const char* first = p;
  while (p < end && unsigned(*p - '0') < 10) ++p;
  size_t digits = size_t(p - first);
  if (digits == 0 || (*first == '0' && digits > 1)) return nullptr;
  auto moreDigits = [&] {
    const char* from = p;
    while (p < end && unsigned(*p - '0') < 10) ++p;
    return p > from;
  };
  if (p < end && *p == '.') {
    ++p;
    if (!moreDigits()) return nullptr;
  }
  bool exponent = p < end && (*p == 'e' || *p == 'E');
  if (exponent) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!moreDigits()) return nullptr;
  }
  if (p < end && (asciiAlnum(*p) || *p == '.' || *p == '+' || *p == '-')) return nullptr;
  // Only an exponent or very many digits can reach past a double.
  if (exponent || digits > 300) {
    const char* stop;
    NumberStatus status;
    readNumber(start, end, stop, status);
    if (status != NumberStatus::Ok) return nullptr;
  }
  return p;
}

const char* skipLiteral(const char* p, const char* end) {
  static constexpr std::string_view kWords[] = {"true", "false", "null"};
  for (std::string_view w : kWords) {
    if (size_t(end - p) >= w.size() && std::string_view(p, w.size()) == w &&
        (size_t(end - p) == w.size() || !asciiAlnum(p[w.size()])))
      return p + w.size();
  }
  return nullptr;
}

inline const char* skipSpace(const char* p, const char* end) {
  if (p < end && static_cast<unsigned char>(*p) > ' ') return p;
  while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

// The position after the value at p (white space before it skipped), where
// `depth` containers are open around it; nullptr where the text is not
// valid JSON there. `open` is scratch space for the open containers.
const char* skipValue(const char* p, const char* end, size_t depth, std::string& open) {
  open.clear();
  for (;;) {
    // A value.
    p = skipSpace(p, end);
    if (p == end) return nullptr;
    char c = *p;
    if (c == '"') {
      p = skipString(p + 1, end);
    } else if (c == '{' || c == '[') {
      if (depth + open.size() >= kMaxJsonDepth) return nullptr;
      p = skipSpace(p + 1, end);
      if (p < end && *p == (c == '{' ? '}' : ']')) {
        ++p;
      } else {
        open.push_back(c);
        if (c == '{') {
          if (p == end || *p != '"' || !(p = skipString(p + 1, end))) return nullptr;
          p = skipSpace(p, end);
          if (p == end || *p != ':') return nullptr;
          ++p;
        }
        continue;
      }
    } else if (c == '-' || unsigned(c - '0') < 10) {
      p = skipNumber(p, end);
    } else {
      p = skipLiteral(p, end);
    }
    if (!p) return nullptr;
    // After a complete value: close containers until one wants another.
    for (;;) {
      if (open.empty()) return p;
      p = skipSpace(p, end);
      if (p == end) return nullptr;
      bool object = open.back() == '{';
      if (*p == ',') {
        ++p;
        if (object) {
          p = skipSpace(p, end);
          if (p == end || *p != '"' || !(p = skipString(p + 1, end))) return nullptr;
          p = skipSpace(p, end);
          if (p == end || *p != ':') return nullptr;
          ++p;
        }
        break;
      }
      if (*p != (object ? '}' : ']')) return nullptr;
      ++p;
      open.pop_back();
    }
  }
}

// Thrown where a projected or parallel read meets a fault; the document is
// then read in full, serially, for the error.
struct ProjectedReadFailed {};

// ---------------------------------------------------------------------------
// Splitting a large array: a structural pass (brackets and strings only, no
// checking) finds commas between its items about every `chunk` bytes, and
// its closing bracket. The chunks are then read, and checked, in parallel.

// Bit masks of one 64-byte block: bit i stands for byte i.
struct BlockMasks {
  uint64_t quote = 0, backslash = 0, open = 0, close = 0, comma = 0;
};

BlockMasks blockMasks(const char* p) {
  BlockMasks m;
#ifdef __SSE2__
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = [&](char c) { return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))))) << (16 * i); };
    m.quote |= bits('"');
    m.backslash |= bits('\\');
    m.open |= bits('[') | bits('{');
    m.close |= bits(']') | bits('}');
    m.comma |= bits(',');
  }
#else
  for (int i = 0; i < 64; ++i) {
    uint64_t bit = uint64_t(1) << i;
    char c = p[i];
    if (c == '"') m.quote |= bit;
    else if (c == '\\') m.backslash |= bit;
    else if (c == '[' || c == '{') m.open |= bit;
    else if (c == ']' || c == '}') m.close |= bit;
    else if (c == ',') m.comma |= bit;
  }
#endif
  return m;
}

// Bits from each opening quote up to (not including) its closing quote.
inline uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// From the '[' at open: the cuts (commas at the array's own level) and the
// position of the bracket that closes it; false when the text ends first.
// Works on 64-byte blocks: quotes not escaped give the bytes inside
// strings, and outside them the brackets only move a depth counter until
// a cut is due or the depth could reach zero.
// Each cut is handed to cut() as soon as it is found.
template <class Cut>
[[gnu::always_inline]] inline bool splitArrayBody(const char* open, const char* end, size_t chunk, Cut& cut,
                                                  const char*& close) {
  int64_t depth = 0;
  const char* last = open;
  bool escapeCarry = false;  // the previous block ended in an odd backslash run
  uint64_t inString = 0;     // all ones while a string continues into the block
  char tail[64];
  for (const char* p = open; p < end; p += 64) {
    const char* block = p;
    if (end - p < 64) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, p, size_t(end - p));
      block = tail;
    }
    BlockMasks m = blockMasks(block);
    uint64_t escaped = 0;
    if (m.backslash || escapeCarry) {
      for (int i = 0; i < 64; ++i) {
        if (escapeCarry) {
          escaped |= uint64_t(1) << i;
          escapeCarry = false;
        } else if (m.backslash >> i & 1) {
          escapeCarry = true;
        }
      }
    }
    uint64_t quotes = m.quote & ~escaped;
    uint64_t strings = prefixXor(quotes) ^ inString;
    inString = uint64_t(int64_t(strings) >> 63);
    uint64_t outside = ~(strings | quotes);
    uint64_t opens = m.open & outside, closes = m.close & outside, commas = m.comma & outside;
    bool cutDue = size_t(p + 64 - last) >= chunk;
    if (!cutDue && depth > __builtin_popcountll(closes)) {
      depth += __builtin_popcountll(opens) - __builtin_popcountll(closes);
      continue;
    }
    for (uint64_t marks = opens | closes | (cutDue ? commas : 0); marks; marks &= marks - 1) {
      int i = std::countr_zero(marks);
      uint64_t bit = uint64_t(1) << i;
      if (opens & bit) {
        ++depth;
      } else if (closes & bit) {
        if (--depth == 0) {
          close = p + i;
          return true;
        }
      } else if (depth == 1 && size_t(p + i - last) >= chunk) {
        cut(p + i);
        last = p + i;
      }
    }
  }
  return false;
}

// The cores this process may run on (taskset, a container's CPU set), not
// those of the machine: threads beyond them only take turns on one core.

#if defined(__x86_64__) && !defined(__POPCNT__)
// Built without POPCNT, a bit count is a library call per block; nearly
// every machine has the instruction, so the pass is built for it too and
// picked at run time.
template <class Cut>
[[gnu::target("popcnt")]] bool splitArrayPopcnt(const char* open, const char* end, size_t chunk, Cut& cut,
                                                const char*& close) {
  return splitArrayBody(open, end, chunk, cut, close);
}
#endif

template <class Cut>
bool splitArray(const char* open, const char* end, size_t chunk, Cut&& cut, const char*& close) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  static const bool popcnt = __builtin_cpu_supports("popcnt");
  if (popcnt) return splitArrayPopcnt(open, end, chunk, cut, close);
#endif
  return splitArrayBody(open, end, chunk, cut, close);
}

unsigned readerThreads(unsigned wanted) {
  if (wanted) return wanted;
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
#endif
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

// Starts work on up to threads - 1 threads besides the calling one, which
// joins them when the pool goes. A thread that cannot be started (no
// address space left, say) leaves its share to the ones running.
template <class Work>
std::vector<std::jthread> startHelpers(unsigned threads, Work& work) {
  std::vector<std::jthread> pool;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  return pool;
}

// Runs work on the calling thread and up to threads - 1 others.
template <class Work>
void runOnThreads(unsigned threads, Work& work) {
  std::vector<std::jthread> pool = startHelpers(threads, work);
  work();
}

// ---------------------------------------------------------------------------
// The reader.

class JsonReader {
 public:
  // `text` is the whole input; reading starts at `start` (after a BOM).
  // With a projection, members it leaves out are skipped, and a fault met
  // on the way throws ProjectedReadFailed or JsonError.
  // Options with a parallel threshold let a large array be read in chunks.
  // `readBytes` (when a chunk of the text is read) sizes the node arena.
  JsonReader(std::string_view text, size_t start, const JsonProjection* projection = nullptr,
             const JsonReadOptions* parallel = nullptr, size_t readBytes = std::string_view::npos)
      : text_(text), p_(text.data() + start), end_(text.data() + text.size()),
        builder_(readBytes == std::string_view::npos ? text.size() : readBytes),
        texts_(decoder_, text.size()), projected_(projection != nullptr), root_(projection),
        next_(projection), parallel_(parallel) {}
  // The whole text as one value.
  Value read() { return read(true); }
  // The next value of a text that holds several; false when only white
  // space is left.
  bool more() {
    skipWhitespace();
    return p_ != end_;
  }
  Value next() { return read(false); }
  size_t offset() const { return size_t(p_ - text_.data()); }
  // Carries on reading at this offset (after a value another reader read).
  void moveTo(size_t offset) { p_ = text_.data() + offset; }
  // Reads the items between from and to (a chunk of an array whose items
  // sit `depth` containers deep) into out.
  void readItems(const char* from, const char* to, size_t depth, std::vector<Value>& out);

 private:
  Value read(bool whole);
  [[noreturn]] void fail(const char* at, const std::string& message) const;
  [[noreturn]] void unexpected(const char* at) const;
  [[noreturn]] void failString(const char* open) const;
  void skipWhitespace() {
    // Compact text has none: one comparison settles the common case.
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  Value readOne(bool trailing);
  bool startValue();
  bool readParallel();
  bool readKey();
  bool skipMember(const JsonProjection& shape);
  void openShape() {
    if (projected_) shapes_.push_back(next_);
  }
  void closeShape() {
    if (!projected_) return;
    shapes_.pop_back();
    if (!shapes_.empty()) next_ = shapes_.back();
  }
  void readNumber();
  void readLiteral();

  std::string_view text_;
  const char* p_;
  const char* end_;
  TreeBuilder builder_;
  StringDecoder decoder_;
  SharedTexts texts_;
  bool projected_;
  const JsonProjection* root_;  // of every value read
  // The projection of each open container and of the value read next
  // (nullptr: whole).
  std::vector<const JsonProjection*> shapes_;
  const JsonProjection* next_;
  std::string skipped_;  // open containers of a skipped value
  const JsonReadOptions* parallel_;
  size_t baseDepth_ = 0;  // containers open around a chunk's items
};

void JsonReader::fail(const char* at, const std::string& message) const {
  size_t offset = size_t(at - text_.data());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i)
    if (text_[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  size_t column = offset - lineStart + 1;
  throw JsonError(message + " at line " + std::to_string(line) + ", column " +
                      std::to_string(column) + " (byte offset " + std::to_string(offset) + ")",
                  offset, line, column);
}

void JsonReader::unexpected(const char* at) const {
  if (at == end_) fail(at, "Unexpected end of input");
  auto c = static_cast<unsigned char>(*at);
  if (c >= 0x20 && c < 0x7F) fail(at, std::string("Unexpected character '") + char(c) + "'");
  if (c >= 0x80) {
    auto* u = reinterpret_cast<const unsigned char*>(at);
    size_t n = utf8SequenceLength(u, reinterpret_cast<const unsigned char*>(end_));
    if (n == 0) fail(at, "Invalid UTF-8");
    fail(at, "Unexpected character '" + std::string(at, n) + "'");
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", c);
  fail(at, std::string("Unexpected byte 0x") + hex);
}

Value JsonReader::read(bool whole) {
  skipWhitespace();
  if (p_ == end_) fail(p_, "Empty document (no JSON value)");
  next_ = root_;
  // One of several values ends just past itself.
  if (!whole) return readOne(false);
  Value v = readOne(true);
  if (p_ != end_) fail(p_, "Unexpected text after the JSON value");
  return v;
}

void JsonReader::readItems(const char* from, const char* to, size_t depth, std::vector<Value>& out) {
  p_ = from;
  baseDepth_ = depth;
  for (;;) {
    // Every item takes the array's projection (closing the item before
    // leaves next_ at the projection of its last member).
    next_ = root_;
    out.push_back(readOne(true));
    if (p_ == to) return;
    if (p_ > to || *p_ != ',') throw ProjectedReadFailed();
    ++p_;
  }
}

// Reads one value, and the white space after it when `trailing`. Strings,
// numbers and keys, most of what a document holds, are read here with the
// position in a local; containers, literals, projected members and every
// fault go through the members that keep it in p_.
Value JsonReader::readOne(bool trailing) {
  const char* p = p_;
  const char* const end = end_;
  for (;;) {
    p = skipSpace(p, end);
    char c = p < end ? *p : '\0';
    if (c == '"') {
      const char* after;
      builder_.value([&] { return texts_.string(p + 1, end, after); });
      if (!after) failString(p);
      p = after;
    } else if (ShortNumber number; (c == '-' || unsigned(c - '0') < 10) && readShortNumber(p, end, number)) {
      builder_.value([&] { return number.value(); });
    } else {
      p_ = p;
      bool complete = startValue();
      p = p_;
      if (!complete) continue;
    }
    // A value is complete: close containers until one wants another value.
    for (;;) {
      if (builder_.depth() == 0 && !trailing) {
        p_ = p;
        return builder_.result();
      }
      p = skipSpace(p, end);
      if (builder_.depth() == 0) {
        p_ = p;
        return builder_.result();
      }
      bool object = builder_.inObject();
      if (p < end && *p == ',') {
        ++p;
        if (!object) break;
        // The usual key: the one guessed, its colon right after it.
        p = skipSpace(p, end);
        if (!projected_ && p < end && *p == '"') {
          const char* colon;
          if (const Key* k = texts_.guessedKey(p + 1, end, builder_.depth(), builder_.memberIndex(), colon)) {
            if (colon < end && *colon == ':') {
              builder_.key(*k);
              p = colon + 1;
              break;
            }
          }
        }
        p_ = p;
        bool skipped = readKey();
        p = p_;
        if (skipped) continue;
        break;
      }
      if (p < end && *p == (object ? '}' : ']')) {
        ++p;
        builder_.end();
        closeShape();
        continue;
      }
      if (p == end) fail(p, object ? "Unexpected end of input (unclosed object)"
                                   : "Unexpected end of input (unclosed array)");
      fail(p, object ? "Expected ',' or '}'" : "Expected ',' or ']'");
    }
  }
}

// Reads what readOne leaves to it, a literal, a number of another form than
// the short ones, or an empty container (true: the value is complete), or
// opens a non-empty container (false; for an object its first key is
// read); anything else is an error.
bool JsonReader::startValue() {
  skipWhitespace();
  if (p_ == end_) unexpected(p_);
  char c = *p_;
  if (c == '[' || c == '{') {
    if (c == '[' && parallel_ && builder_.depth() < 3 && size_t(end_ - p_) >= parallel_->parallelBytes &&
        readParallel())
      return true;
    if (builder_.depth() + baseDepth_ >= kMaxJsonDepth)
      fail(p_, "Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    ++p_;
    skipWhitespace();
    if (c == '[') {
      builder_.beginArray();
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        builder_.end();
        return true;
      }
      openShape();
      return false;
    }
    builder_.beginObject();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      builder_.end();
      return true;
    }
    openShape();
    // A skipped first member leaves the object open, as a complete value does.
    return readKey();
  }
  if (c == '-' || (c >= '0' && c <= '9')) readNumber();
  else if (c == 't' || c == 'f' || c == 'n') readLiteral();
  else unexpected(p_);
  return true;
}

// At a '[' with much text after it: reads the array in chunks on several
// threads when it is large, and returns true with the array as the value
// read. Items take the array's projection; every chunk reader keeps its own
// caches. A fault in any chunk sends the whole document to the serial read.
bool JsonReader::readParallel() {
  // Every thread holds a stack and soon its own heap: one per 4 MB at most.
  unsigned threads = readerThreads(parallel_->threads);
  if (!parallel_->threads)
    threads = unsigned(std::min<size_t>(threads, size_t(end_ - p_) / (size_t(4) << 20)));
  if (threads < 2) return false;
  size_t depth = builder_.depth() + baseDepth_ + 1;
  if (depth > kMaxJsonDepth) return false;
  // An array that closes within its first parallelBytes is read serially:
  // no threads for it (the structural pass stops at its bracket).
  const char* probeEnd = p_ + std::min(size_t(end_ - p_), parallel_->parallelBytes + 2);
  const char* bracket = nullptr;
  if (splitArray(p_, probeEnd, SIZE_MAX, [](const char*) {}, bracket)) return false;
  size_t chunk = std::max(parallel_->chunkBytes, size_t(end_ - p_) / (size_t(threads) * 4));
  // This thread splits the array while the others read the chunks already
  // cut (the split alone takes 0.37 s per GB), then reads chunks too. Chunk
  // i ends at cut i, the last one at the closing bracket; every cut lies at
  // least `chunk` bytes past the one before.
  std::vector<const char*> cuts;  // grown and read under the lock
  std::mutex lock;
  std::condition_variable progress;
  size_t known = 0;   // cuts found so far
  int outcome = 0;    // 1: the split found the closing bracket; -1: it did not
  const char* close = nullptr;
  const char* from = p_ + 1;
  // What each thread read, by chunk, handed in when it is done.
  struct Part {
    size_t chunk;
    std::vector<Value> items;
  };
  std::vector<Part> parts;
  std::vector<std::exception_ptr> errors;
  std::atomic<size_t> nextChunk{0};
  const JsonProjection* shape = next_;
  // One reader per thread for all the chunks it takes: its caches and its
  // node arena (sized by the thread's share) serve them all. A reader per
  // chunk built every node of a chunk under 4 MiB as a heap block of its
  // own, and the threads' heaps growing at once queued on the kernel.
  size_t share = size_t(end_ - p_) / threads;
  std::atomic<bool> failed{false};
  auto work = [&] {
    std::optional<JsonReader> reader;
    std::vector<Part> mine;
    std::exception_ptr error;
    while (!failed.load(std::memory_order_relaxed)) {
      size_t i = nextChunk.fetch_add(1);
      const char* start;
      const char* stop;
      {
        std::unique_lock<std::mutex> held(lock);
        progress.wait(held, [&] { return known > i || outcome != 0; });
        if (known <= i && (outcome < 0 || i > known)) break;
        start = i == 0 ? from : cuts[i - 1] + 1;
        stop = i < known ? cuts[i] : close;
      }
      try {
        if (!reader) reader.emplace(text_, 0, shape, nullptr, share);
        mine.push_back({i, {}});
        reader->readItems(start, stop, depth, mine.back().items);
      } catch (...) {
        error = std::current_exception();
        failed = true;
      }
    }
    std::lock_guard<std::mutex> held(lock);
    for (Part& part : mine) parts.push_back(std::move(part));
    if (error) errors.push_back(error);
  };
  bool closed;
  {
    // The other threads read the chunks while this one cuts them.
    std::vector<std::jthread> pool = startHelpers(threads, work);
    closed = splitArray(p_, end_, chunk, [&](const char* at) {
      {
        std::lock_guard<std::mutex> held(lock);
        cuts.push_back(at);
        known = cuts.size();
      }
      progress.notify_all();
    }, bracket);
    closed = closed && *bracket == ']';
    {
      std::lock_guard<std::mutex> held(lock);
      close = bracket;
      outcome = closed ? 1 : -1;
    }
    progress.notify_all();
    work();
  }
  // Not an array closed by its bracket: the serial read goes on from p_ (and
  // finds the fault).
  if (!closed) return false;
  for (std::exception_ptr& e : errors) {
    if (!e) continue;
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      throw ProjectedReadFailed();
    }
  }
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.chunk < b.chunk; });
  size_t total = 0;
  for (const Part& part : parts) total += part.items.size();
  std::vector<Value> items;
  items.reserve(total);
  for (Part& part : parts) {
    for (Value& v : part.items) items.push_back(std::move(v));
    std::vector<Value>().swap(part.items);
  }
  builder_.value([&] { return detail::Build::array(items.data(), items.size()); });
  p_ = close + 1;
  return true;
}

// Reads a member's key and its ':'; true when the projection leaves the
// member out and it has been skipped, value and all.
bool JsonReader::readKey() {
  skipWhitespace();
  if (p_ == end_) fail(p_, "Unexpected end of input (unclosed object)");
  if (*p_ != '"') fail(p_, "Expected a string key");
  if (projected_ && shapes_.back() && skipMember(*shapes_.back())) return true;
  const char* after;
  const Key* k = texts_.key(p_ + 1, end_, builder_.depth(), builder_.memberIndex(), after);
  if (!k) failString(p_);
  builder_.key(*k);
  p_ = after;
  skipWhitespace();
  if (p_ == end_ || *p_ != ':') fail(p_, "Expected ':' after the key");
  ++p_;
  return false;
}

// At a key (p_ on its quote) of an object read by `shape`: skips the member
// when the shape leaves it out, else sets the projection of its value.
// A key with escapes is not matched; its value is built whole.
bool JsonReader::skipMember(const JsonProjection& shape) {
  const char* p = nullptr;
  bool escaped = true;
#ifdef __SSE2__
  // Most keys are short plain ASCII: one load finds the closing quote.
  if (end_ - (p_ + 1) >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 1));
    unsigned stops = stringStopBytes(v) | unsigned(_mm_movemask_epi8(v));
    if (stops && p_[1 + __builtin_ctz(stops)] == '"') {
      p = p_ + 2 + __builtin_ctz(stops);
      escaped = false;
    }
  }
#endif
  if (!p) {
    p = skipString(p_ + 1, end_);
    if (!p) throw ProjectedReadFailed();
  }
  std::string_view raw(p_ + 1, size_t(p - 1 - (p_ + 1)));
  if (escaped && raw.find('\\') != std::string_view::npos) {
    next_ = nullptr;
    return false;
  }
  if (const JsonProjection* member = shape.member(raw)) {
    next_ = member->whole ? nullptr : member;
    return false;
  }
  p = skipSpace(p, end_);
  if (p == end_ || *p != ':') throw ProjectedReadFailed();
  p = skipSpace(p + 1, end_);
  // Scalars without the container machinery of skipValue.
  char c = p < end_ ? *p : '\0';
  if (c == '"') p = skipString(p + 1, end_);
  else if (c == '-' || unsigned(c - '0') < 10) p = skipNumber(p, end_);
  else if (c == 't' || c == 'f' || c == 'n') p = skipLiteral(p, end_);
  else p = skipValue(p, end_, builder_.depth() + baseDepth_, skipped_);
  if (!p) throw ProjectedReadFailed();
  p_ = p;
  return true;
}

// An unterminated string is reported where it opens.
void JsonReader::failString(const char* open) const {
  fail(decoder_.errorAt() == end_ ? open : decoder_.errorAt(), decoder_.error());
}

// A number readShortNumber left: the general path, and its errors.
void JsonReader::readNumber() {
  const char* stop = p_;
  NumberStatus status;
  builder_.value([&] { return orvane::readNumber(p_, end_, stop, status); });
  if (status == NumberStatus::Invalid) fail(p_, "Invalid number");
  if (status == NumberStatus::TooLarge) {
    std::string shown(p_, std::min<size_t>(size_t(stop - p_), 40));
    if (size_t(stop - p_) > 40) shown += "...";
    fail(p_, "Number too large for a double: " + shown);
  }
  p_ = stop;
}

void JsonReader::readLiteral() {
  static constexpr std::string_view kWords[] = {"true", "false", "null"};
  for (std::string_view w : kWords) {
    if (size_t(end_ - p_) >= w.size() && std::string_view(p_, w.size()) == w &&
        (size_t(end_ - p_) == w.size() || !asciiAlnum(p_[w.size()]))) {
      builder_.value([&] { return w[0] == 'n' ? Value::null() : Value::boolean(w[0] == 't'); });
      p_ += w.size();
      return;
    }
  }
  fail(p_, "Invalid literal (true, false or null expected)");
}

size_t bomLength(std::string_view text) {
  return text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// ---------------------------------------------------------------------------
// Writer.

// For ASCII: 0 = as is, 'u' = \u00XX, else the letter after the backslash.
constexpr auto kEscapes = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// Starts loading the heap part of v (a string's, array's or object's data).
inline void prefetch(const Value& v) {
  if (v.kind() >= ValueKind::String) __builtin_prefetch(v.asHeap());
}

constexpr size_t kAhead = 4;

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), base_(out.size()), pretty_(pretty) {
    p_ = limit_ = out_.data() + base_;
  }
  ~Writer() { out_.resize(size_t(p_ - out_.data())); }
  void write(const Value& root);
  // Writes n items of an array (after its '['; first: no comma before the
  // first), each on its line at depth `depth` when pretty; no parallel parts.
  void writeItems(const Value* items, size_t n, bool first, size_t depth);

  // The pieces the reformatter writes a text with, token by token.
  bool pretty() const { return pretty_; }
  void bytes(const char* p, size_t n) {
    ensure(n);
    std::memcpy(p_, p, n);
    p_ += n;
  }
  void character(char c) { put(c); }
  void lineAt(size_t depth) { newline(depth); }
  void text(StringView s) { string(s); }
  void number(const Value& v) { scalar(v); }
  // Bytes written so far, and the ones written since such a count.
  size_t written() const { return size_t(p_ - out_.data()); }
  std::string_view since(size_t from) const { return {out_.data() + from, written() - from}; }

 private:
  // An open container: its items, or its members, and the next to write.
  struct Frame {
    const Value* items;
    const Key* keys;  // null for an array
    size_t next;
    size_t size;
  };

  // Makes room for n more bytes at p_.
  void ensure(size_t n) {
    if (size_t(limit_ - p_) < n) grow(n);
  }
  void grow(size_t n);
  void put(char c) {
    ensure(1);
    *p_++ = c;
  }
  template <size_t N>
  void put(const char (&text)[N]) {
    ensure(N - 1);
    std::memcpy(p_, text, N - 1);
    p_ += N - 1;
  }
  void newline(size_t depth) {
    ensure(depth + 1);
    *p_++ = '\n';
    std::memset(p_, '\t', depth);
    p_ += depth;
  }
  void scalar(const Value& v);
  void real(double x);
  bool shortDecimal(double x, double a);
  void string(StringView s);
  void key(StringView k);
  // Writes v, or opens it when it is a non-empty container.
  void item(const Value& v);
  // Writes the open containers to their end.
  void drain();
  void writeParallel(const Array& a);

  std::string& out_;
  size_t base_;
  bool pretty_;
  char* p_;
  char* limit_;
  std::vector<Frame> stack_;
  // Encoded keys with their ':' (and space), by the address of their text:
  // keys are interned, and the tree does not change while it is written.
  struct KeySlot {
    const char16_t* text = nullptr;
    uint32_t keySize = 0;
    uint32_t size = 0;
    char bytes[20];
  };
  std::vector<KeySlot> keys_;
  size_t baseDepth_ = 0;  // containers open around what this writer writes
  bool parallel_ = true;
  static constexpr size_t kLargestSlack = 4096;
  static constexpr size_t kLargeText = 16384;
  size_t slack_ = 64;
};

// A large array near the top is written in parts on several threads: the
// parts are joined in order, so the text is the serial writer's.
constexpr size_t kParallelWriteItems = 65536;

void Writer::grow(size_t n) {
  size_t used = size_t(p_ - out_.data());
  // Resizing fills the new room with zeros: a writer appending to a long
  // text grows it by what it needs and some slack, and doubles only the
  // capacity when that runs out (not the text, once per value written).
  // The slack starts small, since a writer of one short value (a result
  // per line) would otherwise zero a full slack for a few bytes.
  size_t wanted = used + n + slack_;
  slack_ = std::min(slack_ * 2, kLargestSlack);
  if (wanted > out_.capacity()) wanted = std::max(wanted, out_.capacity() * 2);
  out_.resize(wanted);
  p_ = out_.data() + used;
  limit_ = out_.data() + out_.size();
}

void Writer::write(const Value& root) {
  item(root);
  drain();
}

void Writer::writeItems(const Value* items, size_t n, bool first, size_t depth) {
  baseDepth_ = depth;
  parallel_ = false;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 || !first) put(',');
    if (pretty_) newline(depth);
    if (i + kAhead < n) prefetch(items[i + kAhead]);
    item(items[i]);
    drain();
  }
}

void Writer::writeParallel(const Array& a) {
  size_t depth = baseDepth_ + stack_.size() + 1;
  // One thread per 16,384 items at most (each holds a stack and its heap).
  unsigned threads = unsigned(std::min<size_t>(readerThreads(0), a.size() / 16384));
  size_t parts = std::min<size_t>(size_t(threads) * 4, a.size());
  std::vector<std::string> texts(parts);
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(parts);
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < parts;) {
      size_t from = a.size() * i / parts, to = a.size() * (i + 1) / parts;
      try {
        Writer(texts[i], pretty_).writeItems(a.data() + from, to - from, i == 0, depth);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  runOnThreads(threads, work);
  for (std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  put('[');
  for (std::string& text : texts) {
    ensure(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
    std::string().swap(text);
  }
  if (pretty_) newline(depth - 1);
  put(']');
}

void Writer::drain() {
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    if (f.next == f.size) {
      bool object = f.keys != nullptr;
      stack_.pop_back();
      if (pretty_) newline(baseDepth_ + stack_.size());
      put(object ? '}' : ']');
      continue;
    }
    if (f.next > 0) put(',');
    if (pretty_) newline(baseDepth_ + stack_.size());
    size_t i = f.next++;
    // The tree is one allocation per node: fetch a few items ahead.
    if (i + kAhead < f.size) prefetch(f.items[i + kAhead]);
    if (f.keys) key(f.keys[i].view());
    item(f.items[i]);
  }
}

void Writer::item(const Value& v) {
  if (v.isArray()) {
    const Array& a = v.asArray();
    if (a.empty()) {
      put("[]");
    } else if (parallel_ && a.size() >= kParallelWriteItems && baseDepth_ + stack_.size() < 3 &&
               readerThreads(0) > 1) {
      writeParallel(a);
    } else {
      put('[');
      stack_.push_back({a.data(), nullptr, 0, a.size()});
    }
  } else if (v.isObject()) {
    const Object& o = v.asObject();
    if (o.empty()) {
      put("{}");
    } else {
      put('{');
      stack_.push_back({o.values(), o.keys(), 0, o.size()});
    }
  } else {
    scalar(v);
  }
}

void Writer::scalar(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Boolean:
      if (v.asBoolean()) put("true");
      else put("false");
      break;
    case ValueKind::Integer:
      ensure(24);
      p_ = std::to_chars(p_, p_ + 24, v.asInteger()).ptr;
      break;
    case ValueKind::Real: {
      // A number read from a document keeps the digits its double would lose.
      std::string_view text = v.originalNumberText();
      if (text.empty()) {
        real(v.asReal());
      } else {
        ensure(text.size());
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
      }
      break;
    }
    case ValueKind::String: string(v.asString()); break;
    // Function values and regular expressions as their text form, so the
    // output stays JSON and shows what they were.
    case ValueKind::Function:
    case ValueKind::Regex: string(v.asHeap()->toString()); break;
    default: put("null"); break;
  }
}

void Writer::real(double x) {
  if (!std::isfinite(x)) {
    put("null");  // JSON has no NaN or infinities
    return;
  }
  double a = std::fabs(x);
  if (a >= 1e-6 && shortDecimal(x, a)) return;
  // Below 2^53 fixed notation has the same shortest digits as realText;
  // above it, fixed would print the binary value's exact integer digits.
  if (a == 0 || (a >= 1e-6 && a < 9007199254740992.0)) {
    ensure(48);
    char* start = p_;
    p_ = std::to_chars(p_, p_ + 40, x, std::chars_format::fixed).ptr;
    bool point = false;
    for (const char* q = p_ - 1; q > start && !point; --q) point = *q == '.';
    if (!point) {
      p_[0] = '.';
      p_[1] = '0';
      p_ += 2;
    }
    return;
  }
  std::string text = realText(x, true);
  ensure(text.size());
  std::memcpy(p_, text.data(), text.size());
  p_ += text.size();
}

// Prices, weights and the like have a few decimals. The fewest decimals k
// for which the integer m nearest to a * 10^k reads back as a (m / 10^k,
// both exact doubles, is correctly rounded) are the shortest round-trip
// digits: while m stays well below 2^53, a * 10^k is computed closely
// enough that no nearer m with as few digits is missed. Writes x that way
// and returns true, or returns false for the general path.
bool Writer::shortDecimal(double x, double a) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  constexpr double kLimit = 1125899906842624.0;  // 2^50
  for (int k = 0; k < 10; ++k) {
    double scaled = a * kPowers[k];
    if (scaled >= kLimit) return false;
    auto m = uint64_t(scaled + 0.5);
    if (double(m) / kPowers[k] != a) continue;
    ensure(48);
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, m).ptr;
    size_t n = size_t(end - digits);
    if (x < 0) *p_++ = '-';
    if (k == 0) {
      std::memcpy(p_, digits, n);
      std::memcpy(p_ + n, ".0", 2);
      p_ += n + 2;
    } else if (n > size_t(k)) {
      size_t whole = n - size_t(k);
      std::memcpy(p_, digits, whole);
      p_[whole] = '.';
      std::memcpy(p_ + whole + 1, digits + whole, size_t(k));
      p_ += n + 1;
    } else {
      size_t zeros = size_t(k) - n;
      *p_++ = '0';
      *p_++ = '.';
      std::memset(p_, '0', zeros);
      std::memcpy(p_ + zeros, digits, n);
      p_ += zeros + n;
    }
    return true;
  }
  return false;
}

void Writer::key(StringView k) {
  // A short text (one result per line) gets a small cache, so that setting
  // it up costs less than the keys it saves.
  size_t slots = size_t(p_ - out_.data()) - base_ < kLargeText ? 32 : 1024;
  if (keys_.size() < slots) keys_.assign(slots, KeySlot{});
  auto id = reinterpret_cast<uintptr_t>(k.data());
  KeySlot& slot = keys_[(id >> 3 ^ id >> 13) & (keys_.size() - 1)];
  ensure(sizeof slot.bytes);
  if (slot.text == k.data() && slot.keySize == k.size() && k.data()) {
    std::memcpy(p_, slot.bytes, sizeof slot.bytes);
    p_ += slot.size;
    return;
  }
  size_t from = size_t(p_ - out_.data());  // writing may move the buffer
  string(k);
  if (pretty_) put(": ");
  else put(':');
  const char* start = out_.data() + from;
  size_t n = size_t(p_ - start);
  if (n <= sizeof slot.bytes && k.data()) {
    slot.text = k.data();
    slot.keySize = uint32_t(k.size());
    slot.size = uint32_t(n);
    std::memcpy(slot.bytes, start, n);
  }
}

void Writer::string(StringView s) {
  ensure(s.size() * 6 + 2);
  char* p = p_;
  *p++ = '"';
  const char16_t* u = s.data();
  const char16_t* end = u + s.size();
  while (u < end) {
#ifdef __SSE2__
    // Eight plain ASCII units at a time: none >= 0x80, < 0x20, '"' or '\\'.
    while (end - u >= 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
      __m128i zero = _mm_setzero_si128();
      __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(0x22)), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x5C))),
          _mm_or_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1F)), zero),
                       _mm_andnot_si128(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), zero),
                                        _mm_set1_epi16(-1))));
      if (_mm_movemask_epi8(special)) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
      p += 8;
      u += 8;
    }
#endif
    // Four plain ASCII units at a time: none >= 0x80, < 0x20, '"' or '\\'.
    while (end - u >= 4) {
      uint64_t w;
      std::memcpy(&w, u, 8);
      constexpr uint64_t ones = 0x0001000100010001ull, highs = 0x8000800080008000ull;
      auto zero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
      uint64_t special = (w & 0xFF80FF80FF80FF80ull) | ((w - 0x0020002000200020ull) & ~w & highs) |
                         zero(w ^ 0x0022002200220022ull) | zero(w ^ 0x005C005C005C005Cull);
      if (special) break;
      p[0] = char(w);
      p[1] = char(w >> 16);
      p[2] = char(w >> 32);
      p[3] = char(w >> 48);
      p += 4;
      u += 4;
    }
    if (u == end) break;
    char32_t c = *u++;
    if (c < 0x80) {
      char e = kEscapes[c];
      if (!e) {
        *p++ = char(c);
      } else if (e != 'u') {
        *p++ = '\\';
        *p++ = e;
      } else {
        std::memcpy(p, "\\u00", 4);
        p[4] = kHex[c >> 4];
        p[5] = kHex[c & 15];
        p += 6;
      }
    } else if (c < 0x800) {
      *p++ = char(0xC0 | (c >> 6));
      *p++ = char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && u < end && *u >= 0xDC00 && *u <= 0xDFFF) {
        char32_t cp = 0x10000 + ((c - 0xD800) << 10) + (*u++ - 0xDC00);
        *p++ = char(0xF0 | (cp >> 18));
        *p++ = char(0x80 | ((cp >> 12) & 0x3F));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
      } else {
        // A lone surrogate has no UTF-8 form; the escape keeps it.
        *p++ = '\\';
        *p++ = 'u';
        for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHex[(c >> shift) & 15];
      }
    } else {
      *p++ = char(0xE0 | (c >> 12));
      *p++ = char(0x80 | ((c >> 6) & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
    }
  }
  *p++ = '"';
  p_ = p;
}

// ---------------------------------------------------------------------------
// Reformatting: a text written again in another style, token by token,
// without building values, into the bytes the writer writes for the value
// the reader would read. Strings without escapes and numbers the value
// would write back unchanged are copied; other scalars are read as the
// reader reads them and written by the writer. A repeated key (the value
// would keep one member) or any fault gives up, and the caller reads the
// text as a value instead.

class Reformatter {
 public:
  Reformatter(std::string_view text, Writer& out) : text_(text), out_(out) {}
  bool run();

 private:
  struct Open {
    bool object;
    size_t keyBase;  // first key of this object in keys_
    // The key hashes of a wide object, for a lookup that stays cheap.
    std::unique_ptr<std::unordered_set<uint64_t>> wide;
  };
  // A key as written: where in the output, and its length.
  struct WrittenKey {
    size_t at;
    size_t size;
  };
  static constexpr size_t kNarrow = 16;  // keys compared one by one up to this

  const char* string(const char* p);
  const char* number(const char* p);
  const char* key(const char* p);
  bool newKey(size_t from);
  void lineBreak() {
    if (out_.pretty()) out_.lineAt(open_.size());
  }

  std::string_view text_;
  const char* end_ = text_.data() + text_.size();
  Writer& out_;
  StringDecoder decoder_;
  std::vector<Open> open_;
  std::vector<WrittenKey> keys_;
};

bool Reformatter::run() {
  const char* p = text_.data() + bomLength(text_);
  for (;;) {
    // A value.
    p = skipSpace(p, end_);
    if (p == end_) return false;
    char c = *p;
    if (c == '{' || c == '[') {
      if (open_.size() >= kMaxJsonDepth) return false;
      char close = c == '{' ? '}' : ']';
      p = skipSpace(p + 1, end_);
      if (p < end_ && *p == close) {
        out_.character(c);
        out_.character(close);
        ++p;
      } else {
        out_.character(c);
        open_.push_back({c == '{', keys_.size(), nullptr});
        lineBreak();
        if (c == '{' && !(p = key(p))) return false;
        continue;
      }
    } else if (c == '"') {
      p = string(p);
    } else if (c == '-' || unsigned(c - '0') < 10) {
      p = number(p);
    } else {
      const char* word = p;
      p = skipLiteral(p, end_);
      if (p) out_.bytes(word, size_t(p - word));
    }
    if (!p) return false;
    // After a complete value: close containers until one wants another.
    for (;;) {
      p = skipSpace(p, end_);
      if (open_.empty()) return p == end_;
      if (p == end_) return false;
      bool object = open_.back().object;
      if (*p == ',') {
        out_.character(',');
        lineBreak();
        ++p;
        if (object && !(p = key(p))) return false;
        break;
      }
      if (*p != (object ? '}' : ']')) return false;
      ++p;
      keys_.resize(open_.back().keyBase);
      open_.pop_back();
      lineBreak();
      out_.character(object ? '}' : ']');
    }
  }
}

// A string at p (its opening quote): a body of plain bytes and valid UTF-8
// is written as it stands, one with escapes as the writer writes its text.
const char* Reformatter::string(const char* p) {
  const char* body = p + 1;
  bool high = false;
  const char* stop = plainEnd(body, end_, high);
  if (stop < end_ && *stop == '"') {
    bool valid = true;
    for (const char* q = body; high && q < stop;) {
      auto c = static_cast<unsigned char>(*q);
      if (c < 0x80) {
        ++q;
        continue;
      }
      size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(q),
                                    reinterpret_cast<const unsigned char*>(stop));
      if (n == 0) {
        valid = false;
        break;
      }
      q += n;
    }
    if (valid) {
      out_.bytes(p, size_t(stop + 1 - p));
      return stop + 1;
    }
  }
  const char* after = decoder_.decode(body, end_);
  if (after) out_.text(decoder_.view());
  return after;
}

// A number at p. Integers of up to 18 digits (but "-0", the integer 0) and
// decimals of up to 15 digits with 1 to 9 decimals, the last not zero, at
// least 1e-6, are written by the writer with their own digits; every other
// number is read and written as the value would be.
const char* Reformatter::number(const char* p) {
  const char* start = p;
  if (*p == '-') ++p;
  const char* first = p;
  while (p < end_ && unsigned(*p - '0') < 10) ++p;
  size_t digits = size_t(p - first);
  const char* fraction = nullptr;
  if (p < end_ && *p == '.') {
    fraction = ++p;
    while (p < end_ && unsigned(*p - '0') < 10) ++p;
  }
  size_t decimals = fraction ? size_t(p - fraction) : 0;
  bool ends = p == end_ || !(asciiAlnum(*p) || *p == '.' || *p == '+' || *p == '-');
  bool plain = ends && digits > 0 && (*first != '0' || digits == 1);
  if (plain && !fraction) {
    plain = digits <= 18 && !(start != first && *first == '0');
  } else if (plain) {
    bool small = digits == 1 && *first == '0';
    plain = decimals >= 1 && decimals <= 9 && digits + decimals <= 15 && p[-1] != '0' &&
            (!small || decimals <= 6);
  }
  if (plain) {
    out_.bytes(start, size_t(p - start));
    return p;
  }
  const char* stop = start;
  NumberStatus status;
  Value v = readNumber(start, end_, stop, status);
  if (status != NumberStatus::Ok) return nullptr;
  out_.number(v);
  return stop;
}

// A member's key at p (white space before it skipped), its ':' and the
// white space after it; nullptr for a fault or a key the object has had.
const char* Reformatter::key(const char* p) {
  p = skipSpace(p, end_);
  if (p == end_ || *p != '"') return nullptr;
  size_t from = out_.written();
  if (!(p = string(p)) || !newKey(from)) return nullptr;
  p = skipSpace(p, end_);
  if (p == end_ || *p != ':') return nullptr;
  if (out_.pretty()) out_.bytes(": ", 2);
  else out_.character(':');
  return p + 1;
}

// Whether the innermost object has not had the key just written (from
// `from` on): keys are compared as written, so equal texts escaped
// differently are equal. A wide object compares hashes; one shared by two
// different keys only sends the text to the value path.
bool Reformatter::newKey(size_t from) {
  Open& o = open_.back();
  std::string_view key = out_.since(from);
  if (o.wide) return o.wide->insert(hashBytes(key.data(), key.size())).second;
  for (size_t i = o.keyBase; i < keys_.size(); ++i) {
    const WrittenKey& k = keys_[i];
    if (k.size == key.size() && std::memcmp(out_.since(k.at).data(), key.data(), key.size()) == 0)
      return false;
  }
  keys_.push_back({from, key.size()});
  if (keys_.size() - o.keyBase > kNarrow) {
    o.wide = std::make_unique<std::unordered_set<uint64_t>>();
    for (size_t i = o.keyBase; i < keys_.size(); ++i) {
      std::string_view k = out_.since(keys_[i].at).substr(0, keys_[i].size);
      if (!o.wide->insert(hashBytes(k.data(), k.size())).second) return false;
    }
  }
  return true;
}

// The reference read: serial, the whole document.
Value readSerial(std::string_view utf8) { return JsonReader(utf8, bomLength(utf8)).read(); }

}  // namespace

Value parseJson(std::string_view utf8) { return parseJson(utf8, JsonReadOptions{}); }

const JsonProjection* JsonProjection::member(std::string_view key) const {
  for (const auto& [name, child] : members)
    if (name == key) return &child;
  return nullptr;
}

Value parseJson(std::string_view utf8, const JsonReadOptions& options) {
  const JsonProjection* projection = options.projection;
  if (projection && projection->whole) projection = nullptr;
  bool parallel = utf8.size() >= options.parallelBytes && readerThreads(options.threads) > 1;
  if (!projection && !parallel) return readSerial(utf8);
  try {
    return JsonReader(utf8, bomLength(utf8), projection, parallel ? &options : nullptr).read();
  } catch (const ProjectedReadFailed&) {
  } catch (const JsonError&) {
  }
  // The serial full read meets the same fault and says where it is.
  return readSerial(utf8);
}

struct JsonValueReader::Reader : JsonReader {
  Reader(std::string_view utf8, const JsonProjection* projection)
      : JsonReader(utf8, bomLength(utf8), projection), text(utf8), projected(projection != nullptr) {}
  std::string_view text;
  bool projected;
};

JsonValueReader::JsonValueReader(std::string_view utf8, const JsonProjection* projection)
    : reader_(std::make_unique<Reader>(utf8, projection && !projection->whole ? projection : nullptr)) {}
JsonValueReader::~JsonValueReader() = default;
bool JsonValueReader::more() { return reader_->more(); }

Value JsonValueReader::next() {
  if (!reader_->projected) return reader_->next();
  size_t start = reader_->offset();
  try {
    return reader_->next();
  } catch (const ProjectedReadFailed&) {
  } catch (const JsonError&) {
  }
  // The full read of the same value meets the fault and says where it is.
  JsonReader full(reader_->text, start);
  Value v = full.next();
  reader_->moveTo(full.offset());
  return v;
}
size_t JsonValueReader::offset() const { return reader_->offset(); }

bool reformatJson(std::string_view utf8, JsonStyle style, std::string& out) {
  size_t base = out.size();
  bool done;
  {
    Writer writer(out, style == JsonStyle::Pretty);
    done = Reformatter(utf8, writer).run();
  }
  if (!done) out.resize(base);
  return done;
}

void writeJson(std::string& out, const Value& value, JsonStyle style) {
  Writer(out, style == JsonStyle::Pretty).write(value);
}

std::string writeJson(const Value& value, JsonStyle style) {
  std::string out;
  writeJson(out, value, style);
  return out;
}

}  // namespace orvane
