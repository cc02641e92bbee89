/*
 * Implements the built-in string functions as free functions sharing one signature (arguments,
 * context value, environment) and binds them to their "$" names at the end. A subject of the wrong
 * type yields Value() instead of an error; PlainError is kept for content that cannot be
 * processed, such as malformed Base64 or a result that is too long. Offsets and lengths count
 * UTF-16 code units. The Base64 pair goes through UTF-8: encoding checks the text, converts it and
 * then emits digits, and decoding runs the same path backwards. The functions keep no state
 * between calls.
 */
#include "functions/string_functions.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "evaluator/environment.h"
#include "evaluator/memory_budget.h"
#include "functions/function_support.h"
#include "functions/pattern_functions.h"
#include "functions/text_search.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

using Args = std::span<const Value>;

// The value model stores a string's length in 32 bits.
constexpr uint64_t kMaxStringLength = UINT32_MAX;

// Widens each char to one code unit without decoding, so it is right only for 7-bit text such as
// printed numbers.
String ascii(std::string_view text) { return String(text.begin(), text.end()); }

// ---- $string ----

// The text of a value for $string: strings as they are, integral numbers
// that fit in 64 bits as integers (2.0 gives "2"), other numbers and all
// containers by their default text.
String _stringify(const Value& v) {
  if (v.isString()) return String(v.asString());
  if (v.isInteger()) return ascii(std::to_string(v.asInteger()));
  if (!v.isReal()) return defaultText(v);
  double x = v.asReal();
  if (!std::isfinite(x)) throw PlainError("$string: cannot turn NaN or an infinite number into text");
  // The upper bound is exclusive because 2^63 is a double but not an int64_t, and casting it would
  // be undefined. So 2.0 takes this branch, while 1e20 falls through to realText. Negative zero
  // also comes this way and prints as "0".
  if (x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
    return ascii(std::to_string(static_cast<int64_t>(x)));
  return ascii(realText(x, true));
}

Value _string(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  // Undefined stays undefined instead of becoming text, and a string is handed back without being
  // rebuilt.
  if (v.isUndefined() || v.isString()) return v;
  return Value::string(_stringify(v));
}

// ---- $length, $substring, $substringBefore, $substringAfter ----

Value _length(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isString()) return Value();
  // A character above U+FFFF is a surrogate pair and counts as two.
  return Value::integer(int64_t(v.asString().size()));
}

Value _substring(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isString()) return Value();
  StringView s = args[0].asString();
  int64_t size = int64_t(s.size());
  int64_t start = args.size() >= 2 ? integerOption(args[1], "$substring start") : 0;
  // A negative start counts from the end: for "hello", -3 becomes 2.
  if (start < 0) start += size;
  if (start < 0 || start >= size) return Value::string(u"");
  int64_t end = size;
  if (args.size() >= 3) {
    int64_t count = integerOption(args[2], "$substring length");
    // Clamping the count to what is left before adding keeps start + count from overflowing for a
    // huge count. With "hello", start 2 and count 2, end is 4 and the result is "ll"; a count of
    // zero or less gives an empty string.
    end = count <= 0 ? start : start + std::min(count, size - start);
  }
  return Value::string(s.substr(size_t(start), size_t(end - start)));
}

Value _substringBefore(Args args, const Value&, Environment&) {
  if (args.size() < 2 || !args[0].isString() || !args[1].isString()) return Value();
  StringView s = args[0].asString();
  size_t at = TextFinder(args[1].asString()).find(s);
  // Without a match the whole text comes back, not an empty string.
  if (at == StringView::npos) return args[0];
  return Value::string(s.substr(0, at));
}

Value _substringAfter(Args args, const Value&, Environment&) {
  if (args.size() < 2 || !args[0].isString() || !args[1].isString()) return Value();
  StringView s = args[0].asString();
  StringView chars = args[1].asString();
  size_t at = TextFinder(chars).find(s);
  if (at == StringView::npos) return args[0];
  // Skips the whole separator, not just its first unit: "a--b" split at "--" has at = 1 and
  // continues from offset 3.
  return Value::string(s.substr(at + chars.size()));
}

// ---- $uppercase, $lowercase ----

// The first argument, else the second (a path step puts the item first),
// else the context value; only strings qualify.
const Value* caseSubject(Args args, const Value& context) {
  // The returned pointer refers into args or context, so it is valid only as long as they are.
  if (!args.empty() && args[0].isString()) return &args[0];
  if (args.size() >= 2 && args[1].isString()) return &args[1];
  if (context.isString()) return &context;
  return nullptr;
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU's full default mapping under the root locale ("" is root, not the
// process locale), so "ß" upper-cases to "SS" and no locale rule applies.
Value mapCase(Args args, const Value& context, CaseMapping mapping, const char* name) {
  const Value* subject = caseSubject(args, context);
  if (!subject) return Value();
  StringView s = subject->asString();
  // ICU takes int32_t lengths, and full case mapping can turn one code unit into as many as three.
  // The limit keeps both the input and the mapped length within that range.
  if (s.size() > size_t(INT32_MAX / 3)) throw PlainError(std::string(name) + ": text too long");
  String out(s.size() + 16, u'\0');
  // The first attempt guesses a little more than the input length. If that is too small, ICU
  // reports the length it needs in n and the second attempt uses exactly that: twenty "ß" need 40
  // units but get 36 at first. An overflow on the second attempt is treated as a failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapping(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                        reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(size_t(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) throw PlainError(std::string(name) + ": " + u_errorName(status));
    // Cuts off the unused tail of the buffer, which would otherwise remain as NUL units in the
    // result.
    out.resize(size_t(n));
    break;
  }
  return Value::string(out);
}

Value _uppercase(Args args, const Value& context, Environment&) {
  return mapCase(args, context, &u_strToUpper, "$uppercase");
}

Value _lowercase(Args args, const Value& context, Environment&) {
  return mapCase(args, context, &u_strToLower, "$lowercase");
}

// ---- $trim, $pad ----

Value _trim(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isString()) return Value();
  StringView s = v.asString();
  // For text that is all white space the first loop moves begin up to end, so the second does
  // nothing and the result is empty.
  size_t begin = 0, end = s.size();
  while (begin < end && isWhiteSpace(s[begin])) ++begin;
  while (end > begin && isWhiteSpace(s[end - 1])) --end;
  if (begin == 0 && end == s.size()) return v;
  return Value::string(s.substr(begin, end - begin));
}

Value _pad(Args args, const Value&, Environment& env) {
  if (args.size() < 2 || !args[0].isString() || !args[1].isNumber()) return Value();
  StringView s = args[0].asString();
  StringView fill = args.size() >= 3 && args[2].isString() ? args[2].asString() : u" ";
  int64_t w = integerOption(args[1], "$pad width");
  // Takes the absolute value without negating INT64_MIN, which would overflow: for -5 this is
  // -(-4) + 1 = 5.
  uint64_t width = w < 0 ? uint64_t(-(w + 1)) + 1 : uint64_t(w);
  // This return must come first: it keeps the subtraction below from wrapping and the division
  // from hitting a zero fill size.
  if (s.size() >= width || fill.empty()) return args[0];
  uint64_t repeats = width - s.size();
  // Dividing instead of multiplying means the check itself cannot overflow; once it has passed,
  // the products below fit.
  if (repeats > (kMaxStringLength - s.size()) / fill.size())
    throw PlainError("$pad: the result would be too long");
  reserveMemory(textBytes(size_t(s.size() + repeats * fill.size())));
  String out;
  out.reserve(size_t(s.size() + repeats * fill.size()));
  // A positive width puts the text first and the fill on its right; a negative one puts the fill
  // on the left. Zero has already returned above.
  if (w > 0) out.append(s);
  StopCheck stop(env);
  for (uint64_t i = 0; i < repeats; ++i) {
    stop();
    out.append(fill);
  }
  if (w < 0) out.append(s);
  return Value::string(out);
}

// ---- $join ----

Value _join(Args args, const Value&, Environment&) {
  if (args.empty() || args[0].isUndefined()) return Value();
  if (args[0].isString()) return args[0];
  if (!args[0].isArray()) return Value();
  StringView separator = args.size() >= 2 && args[1].isString() ? args[1].asString() : u"";
  String out;
  bool first = true;
  for (const Value& item : args[0].asArray()) {
    // A flag is used instead of testing whether out is empty, because an empty first item must
    // still be followed by a separator.
    if (!first) {
      reserveItems(out, separator.size());
      out.append(separator);
    }
    first = false;
    // A null adds no text but keeps its separators: ["a", null, "b"] joined with "-" gives "a--b".
    if (!item.isNull()) appendDefaultText(out, item);
  }
  if (out.size() > kMaxStringLength) throw PlainError("$join: the result would be too long");
  return Value::string(out);
}

// ---- $base64encode, $base64decode ----

constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for "=" as well, so decodeBase64 has to remove padding before it shifts values
// together.
int base64DigitValue(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

// A lone surrogate has no UTF-8 form; encoding it as U+FFFD would change the text.
void requireWellFormed(StringView s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Steps over the low half of a valid pair, which would otherwise be reported as lone on the
      // next turn.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      throw PlainError("$base64encode: the text holds a lone surrogate at offset " +
                       std::to_string(i) + " and has no UTF-8 form");
    }
  }
}

Value _base64encode(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isString()) return Value();
  StringView s = args[0].asString();
  requireWellFormed(s);
  std::string bytes = toUtf8(s);
  String out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    // Packs up to three bytes into 24 bits and reads them back as four 6-bit digits. The uint8_t
    // casts stop a signed char from spreading its sign bit over the group. For "Hi" the group is
    // 0x486900, the digits are 18, 6 and 36, and one "=" fills up: "SGk=".
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (n > 1) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (n > 2) group |= uint32_t(uint8_t(bytes[i + 2]));
    out.push_back(char16_t(kBase64Digits[(group >> 18) & 63]));
    out.push_back(char16_t(kBase64Digits[(group >> 12) & 63]));
    out.push_back(n > 1 ? char16_t(kBase64Digits[(group >> 6) & 63]) : u'=');
    out.push_back(n > 2 ? char16_t(kBase64Digits[group & 63]) : u'=');
  }
  return Value::string(out);
}

[[noreturn]] void invalidBase64(const std::string& why) {
  throw PlainError("$base64decode: the text is not valid Base64 (" + why + ")");
}

// Forgiving decoding as browsers do it: ASCII white space is skipped and the
// padding may be left out, but every other character must be a Base64 digit
// and the last group must hold at least two of them.
std::string decodeBase64(StringView s) {
  String digits;
  digits.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r') continue;
    // Lets "=" through for now; whether it stands in a legal place can be told only once white
    // space is gone.
    if (c != u'=' && base64DigitValue(c) < 0)
      invalidBase64("unexpected character at offset " + std::to_string(i));
    digits.push_back(c);
  }
  // Padding is removed only if it completes a group of four, and at most two signs go. "QQ=="
  // becomes "QQ", but "QQ=" keeps its sign and is rejected below.
  if (digits.size() % 4 == 0 && !digits.empty() && digits.back() == u'=') {
    digits.pop_back();
    if (digits.back() == u'=') digits.pop_back();
  }
  if (digits.find(u'=') != String::npos) invalidBase64("misplaced padding");
  // One leftover digit carries 6 bits, too few for a byte.
  if (digits.size() % 4 == 1) invalidBase64("incomplete last group");
  std::string bytes;
  bytes.reserve(digits.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int bits = 0;
  for (char16_t c : digits) {
    // Old bits are never cleared; they shift out at the top, and the 0xFF mask picks the current
    // byte. For "SGk", the second digit makes 12 bits and yields 0x48, and the third makes 10 and
    // yields 0x69. The 2 bits left at the end are dropped unchecked.
    group = (group << 6) | uint32_t(base64DigitValue(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(char((group >> bits) & 0xFF));
    }
  }
  return bytes;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
String decodeUtf8Strictly(const std::string& bytes) {
  String out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t c = uint8_t(bytes[i]);
    // Gives the number of continuation bytes; 4 marks a byte that cannot start a sequence,
    // including 0xC0 and 0xC1, which could only begin overlong forms.
    size_t extra = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra < 4 && i + extra < bytes.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      uint8_t b = uint8_t(bytes[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The ok test guards the table index, since extra may be 4 here. E2 82 AC gives 0x20AC and
    // passes; E0 80 80 gives 0, below 0x800, and fails as overlong.
    if (ok) ok = cp >= kSmallest[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok)
      throw PlainError("$base64decode: the decoded bytes are not valid UTF-8 (at byte " +
                       std::to_string(i) + ")");
    // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower
    // ten bits 0xDE00.
    if (cp >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += extra + 1;
  }
  return out;
}

Value _base64decode(Args args, const Value&, Environment&) {
  if (args.empty() || !args[0].isString()) return Value();
  return Value::string(decodeUtf8Strictly(decodeBase64(args[0].asString())));
}

}  // namespace

void StringFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$string", &_string);
  env.registerFunction(u"$length", &_length);
  env.registerFunction(u"$substring", &_substring);
  env.registerFunction(u"$substringBefore", &_substringBefore);
  env.registerFunction(u"$substringAfter", &_substringAfter);
  env.registerFunction(u"$uppercase", &_uppercase);
  env.registerFunction(u"$lowercase", &_lowercase);
  env.registerFunction(u"$trim", &_trim);
  env.registerFunction(u"$pad", &_pad);
  env.registerFunction(u"$contains", &patternContains);
  env.registerFunction(u"$split", &patternSplit);
  env.registerFunction(u"$join", &_join);
  env.registerFunction(u"$replace", &patternReplace);
  env.registerFunction(u"$match", &patternMatch);
  env.registerFunction(u"$base64encode", &_base64encode);
  env.registerFunction(u"$base64decode", &_base64decode);
}

}  // namespace orvane
