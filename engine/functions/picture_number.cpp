/*
 * Turns integers and decimal numbers into text as a picture string directs, and reads integers
 * back from text. The picture is compiled first: integers get an IntegerPresentation that
 * formatting and matching share, decimal numbers a Picture of one or two SubPictures kept per
 * thread. Values are then carried as an unsigned magnitude or a string of decimal digits with the
 * sign held apart, so padding, rounding and grouping work on digits. Reading yields a list of
 * candidate matches from one position, so a caller can fall back from a longer one to a shorter
 * one. Pictures that break a rule end in a JsonataException with a D3080 to D3094 code or D3130.
 */
#include "functions/picture_number.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

namespace {

// ---- Code points ----

std::u32string codePoints(std::u16string_view s) {
  // Merges surrogate pairs so that one picture sign is one element, even outside the BMP: D835
  // DFCE becomes U+1D7CE. A surrogate without its partner is kept as an element of its own, so
  // malformed text neither fails nor loses units.
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

std::u16string fromCodePoints(std::u32string_view s) {
  std::u16string out;
  for (char32_t c : s) appendCodePoint(out, c);
  return out;
}

std::string utf8(std::u32string_view s) { return toUtf8(fromCodePoints(s)); }

bool isDecimalDigit(char32_t c) { return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER; }
// Valid for decimal digits alone: '7' has digit value 7, so 7 code points are subtracted and '0'
// is left. For other characters ICU reports -1 and the result would mean nothing, so callers test
// isDecimalDigit first.
char32_t zeroOf(char32_t c) { return c - char32_t(u_charDigitValue(UChar32(c))); }
// Tests the general category against all letter and all number classes, so Roman numeral signs and
// fractions count here although isDecimalDigit rejects them.
bool isLetterOrNumber(char32_t c) {
  return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

[[noreturn]] void fail(const char* code, std::string message) {
  throw JsonataException(code, std::move(message), 0);
}

// Negates in unsigned arithmetic because -INT64_MIN does not fit in int64_t; this way INT64_MIN
// gives 9223372036854775808.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

// ---- Number words ----

constexpr std::string_view kSmall[] = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
    "nineteen"};
// Indexed by the tens digit. The first two slots are never read for output, since numbers below 20
// come from kSmall.
constexpr std::string_view kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                      "fifty", "sixty", "seventy", "eighty", "ninety"};
constexpr std::string_view kScales[] = {"",         "thousand",    "million",    "billion",
                                        "trillion", "quadrillion", "quintillion"};

// Takes one lower-case, non-empty word. Irregular forms are looked up first, then a final y
// becomes "ieth" (twenty, twentieth), and the rest gain "th" (hundred, hundredth).
std::string ordinalWord(std::string_view word) {
  static constexpr std::pair<std::string_view, std::string_view> kIrregular[] = {
      {"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"},
      {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
  for (auto [cardinal, ordinal] : kIrregular)
    if (word == cardinal) return std::string(ordinal);
  if (word.back() == 'y') return std::string(word.substr(0, word.size() - 1)) + "ieth";
  return std::string(word) + "th";
}

std::string wordsBelowHundred(unsigned n) {
  if (n < 20) return std::string(kSmall[n]);
  std::string s(kTens[n / 10]);
  if (n % 10) s += "-" + std::string(kSmall[n % 10]);
  return s;
}

std::string wordsBelowThousand(unsigned n) {
  if (n < 100) return wordsBelowHundred(n);
  std::string s = std::string(kSmall[n / 100]) + " hundred";
  if (n % 100) s += " and " + wordsBelowHundred(n % 100);
  return s;
}

// Splits the number into groups of three digits and names them from the highest down. 1234 gives
// groups 234 and 1, hence "one thousand, two hundred and thirty-four".
std::string cardinalWords(uint64_t n) {
  if (n == 0) return "zero";
  // Seven groups are enough for any uint64_t, whose maximum is about 18.4 quintillion; groups[6]
  // counts the quintillions.
  unsigned groups[7] = {};
  int top = 0;
  for (int i = 0; n > 0; ++i, n /= 1000) {
    groups[i] = unsigned(n % 1000);
    top = i;
  }
  std::string s;
  for (int i = top; i >= 0; --i) {
    // Empty groups are left out with their scale word, so 1000005 reads "one million and five"
    // with no mention of thousands.
    if (groups[i] == 0) continue;
    // A last group below 100 is joined by "and" (1005: "one thousand and five"). A last group of
    // 100 or more holds its own "and" after "hundred", so it is set off by a comma instead.
    if (!s.empty()) s += (i == 0 && groups[0] < 100) ? " and " : ", ";
    s += wordsBelowThousand(groups[i]);
    if (i > 0) s += " " + std::string(kScales[i]);
  }
  return s;
}

// Expects ASCII words from numberWords. In title case only a space starts a new word, so
// "twenty-one" becomes "Twenty-one".
std::u16string applyWordCase(std::string words, NumberStyle style) {
  bool wordStart = true;
  for (char& c : words) {
    if (style == NumberStyle::WordsUpper || (style == NumberStyle::WordsTitle && wordStart))
      c = char(std::toupper(static_cast<unsigned char>(c)));
    wordStart = c == ' ';
  }
  return ascii(words);
}

// The grammatical role of a word. WordsReader decides from the role of the previous word whether
// the next may follow; Start means that nothing has been read yet.
enum class WordKind { Start, Zero, Unit, Teen, Tens, Hundred, Scale, And, Minus };

struct WordEntry {
  std::string text;
  WordKind kind;
  uint64_t value;  // for Scale: the index into kScales
  bool ordinal;
};

// Built once, on first use, from the same tables that write the words, so that whatever
// numberWords produces can be read back. Number words are entered in cardinal and ordinal form;
// "and" and "minus" have no ordinal.
const std::vector<WordEntry>& vocabulary() {
  static const std::vector<WordEntry> words = [] {
    std::vector<WordEntry> w;
    auto both = [&](std::string_view text, WordKind kind, uint64_t value) {
      w.push_back({std::string(text), kind, value, false});
      w.push_back({ordinalWord(text), kind, value, true});
    };
    both("zero", WordKind::Zero, 0);
    for (unsigned i = 1; i < 20; ++i) both(kSmall[i], i < 10 ? WordKind::Unit : WordKind::Teen, i);
    for (unsigned i = 2; i < 10; ++i) both(kTens[i], WordKind::Tens, i * 10);
    both("hundred", WordKind::Hundred, 100);
    for (unsigned i = 1; i < 7; ++i) both(kScales[i], WordKind::Scale, i);
    w.push_back({"and", WordKind::And, 0, false});
    w.push_back({"minus", WordKind::Minus, 0, false});
    return w;
  }();
  return words;
}

// Compares whole words with ASCII case ignored; the table itself is in lower case. The returned
// pointer stays valid because the vocabulary is static and never changes after it is built.
const WordEntry* lookupWord(std::u16string_view text) {
  for (const WordEntry& e : vocabulary()) {
    if (e.text.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < text.size(); ++i) same = lowerAscii(text[i]) == e.text[i];
    if (same) return &e;
  }
  return nullptr;
}

// The index comes from kScales and is at most 6, so the result is at most 10^18 and fits.
uint64_t powerOfThousand(uint64_t index) {
  uint64_t p = 1;
  while (index-- > 0) p *= 1000;
  return p;
}

// Reads number words one at a time, checking that each word may follow the
// previous one, and records every prefix that is a complete number.
class WordsReader {
 public:
  // One reader serves one run: the state below is changed as words are accepted and is not reset.
  WordsReader(std::u16string_view text, size_t pos) : text_(text), pos_(pos) {}

  // For "twenty-one apples" the prefixes "twenty" (20) and "twenty-one" (21) are recorded, then
  // "apples" is not in the vocabulary and stops the loop. The reversal at the end puts the longest
  // match first, the order in which callers try them.
  std::vector<IntegerMatch> run() {
    std::vector<IntegerMatch> found;
    size_t p = pos_;
    bool first = true;
    while (true) {
      char16_t sep = 0;
      // q runs ahead over the separator and the next word, while p stays at the end of the last
      // accepted word. A trailing separator or unknown word is therefore not part of a match.
      size_t q = p;
      if (!first) {
        if (q < text_.size() && (text_[q] == u' ' || text_[q] == u'-')) {
          sep = text_[q++];
        } else if (q + 1 < text_.size() && text_[q] == u',' && text_[q + 1] == u' ') {
          sep = u',';
          q += 2;
        } else {
          break;
        }
      }
      size_t end = q;
      while (end < text_.size() && isAsciiLetter(text_[end])) ++end;
      const WordEntry* word = end > q ? lookupWord(text_.substr(q, end - q)) : nullptr;
      // accept changes the reader's state when it agrees, so it must come last in this test and
      // run once per word.
      if (!word || !accept(*word, sep, first)) break;
      first = false;
      p = end;
      // The open group is added for this check without closing it, because more words may still
      // enlarge it. A negative total may reach 2^63, one more than a positive one, so that
      // INT64_MIN can be read.
      if (complete()) {
        uint64_t total;
        if (!__builtin_add_overflow(total_, group_, &total) &&
            total <= uint64_t(INT64_MAX) + (negative_ ? 1 : 0))
          found.push_back({p, negative_ ? int64_t(0 - total) : int64_t(total)});
      }
      // Nothing may follow an ordinal or zero: "twenty-first" ends the number, and so does "zero".
      if (word->ordinal || last_ == WordKind::Zero) break;
    }
    std::reverse(found.begin(), found.end());
    return found;
  }

 private:
  // A prefix that ends in "and" or "minus" is not a number, so "one hundred and" matches just as
  // far as "one hundred". Once a scale has overflowed, no longer prefix is recorded.
  bool complete() const {
    return last_ != WordKind::Start && last_ != WordKind::And && last_ != WordKind::Minus &&
           !overflow_;
  }

  // Checks one word against the previous one and, if it fits, adds it to the current group. "two
  // thousand and five" sets the group to 2, moves 2000 into the total at "thousand", lets "and"
  // pass and leaves 5 in the group: 2005.
  bool accept(const WordEntry& w, char16_t sep, bool first) {
    // A hyphen is allowed just between tens and units ("twenty-one"), though a space does there as
    // well. A comma must follow a scale word, as in "one thousand, two hundred".
    if (sep == u'-' && !(last_ == WordKind::Tens && w.kind == WordKind::Unit)) return false;
    if (sep == u',' && last_ != WordKind::Scale) return false;
    // True where a fresh number below 100 may begin. Without this test "five six" would be added
    // up to 11.
    bool groupStart = first || last_ == WordKind::Minus || last_ == WordKind::Hundred ||
                      last_ == WordKind::And || last_ == WordKind::Scale;
    switch (w.kind) {
      case WordKind::Minus:
        if (!first || w.ordinal) return false;
        negative_ = true;
        break;
      case WordKind::Zero:
        if (!(first || last_ == WordKind::Minus)) return false;
        break;
      case WordKind::Unit:
        if (!groupStart && last_ != WordKind::Tens) return false;
        group_ += w.value;
        break;
      case WordKind::Teen:
      case WordKind::Tens:
        if (!groupStart) return false;
        group_ += w.value;
        break;
      case WordKind::Hundred:
        // Both units and teens may count hundreds, so "twelve hundred" reads as 1200. hundred_
        // blocks a second "hundred" until a scale word closes the group.
        if (!(last_ == WordKind::Unit || last_ == WordKind::Teen) || hundred_ || group_ >= 100)
          return false;
        group_ *= 100;
        hundred_ = true;
        break;
      case WordKind::Scale:
        // Scales must go down: "two million, three thousand" is read, but "three thousand, two
        // million" stops at "three thousand, two". A scale also needs a count before it, so "one
        // thousand million" stops after "thousand".
        if (w.value >= scale_ || group_ == 0) return false;
        addGroup(powerOfThousand(w.value));
        scale_ = w.value;
        break;
      case WordKind::And:
        if (last_ != WordKind::Hundred && last_ != WordKind::Scale) return false;
        break;
      case WordKind::Start:
        return false;
    }
    last_ = w.kind;
    return true;
  }

  // Moves the finished group into the total and clears it for the next one. On overflow the total
  // may be left wrapped, so overflow_ stays set and complete() refuses from then on.
  void addGroup(uint64_t scale) {
    uint64_t part;
    if (__builtin_mul_overflow(group_, scale, &part) || __builtin_add_overflow(total_, part, &total_))
      overflow_ = true;
    group_ = 0;
    hundred_ = false;
  }

  std::u16string_view text_;
  size_t pos_;
  uint64_t total_ = 0;
  uint64_t group_ = 0;
  // One above the highest index in kScales, so that any scale word may come first.
  uint64_t scale_ = 7;
  bool hundred_ = false;
  bool negative_ = false;
  bool overflow_ = false;
  WordKind last_ = WordKind::Start;
};

// ---- Roman numerals and letters ----

constexpr std::pair<unsigned, std::string_view> kRoman[] = {
    {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
    {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
// 3999 is the largest value the table can write without four m's in a row. Larger numbers, and
// zero, are written in decimal digits by formatInteger.
constexpr uint64_t kRomanLimit = 3999;

// Takes the largest entry that still fits, again and again. Because 900, 400, 90 and the like are
// entries themselves, 1994 comes out as m, cm, xc, iv: "mcmxciv". The table must stay in
// descending order for this.
std::string romanNumeral(uint64_t n) {
  std::string s;
  for (auto [value, text] : kRoman)
    while (n >= value) {
      s += text;
      n -= value;
    }
  return s;
}

int romanDigit(char16_t c) {
  switch (lowerAscii(c)) {
    case u'i': return 1;
    case u'v': return 5;
    case u'x': return 10;
    case u'l': return 50;
    case u'c': return 100;
    case u'd': return 500;
    case u'm': return 1000;
    default: return 0;
  }
}

// The value of a numeral written the way romanNumeral writes it, else 0.
uint64_t romanValue(std::u16string_view text) {
  // A digit smaller than its right neighbour is subtracted: "xiv" gives 10 - 1 + 5 = 14.
  int64_t total = 0;
  std::string lower;
  for (size_t i = 0; i < text.size(); ++i) {
    int v = romanDigit(text[i]);
    if (v == 0) return 0;
    int next = i + 1 < text.size() ? romanDigit(text[i + 1]) : 0;
    total += v < next ? -v : v;
    lower.push_back(char(lowerAscii(text[i])));
  }
  // The range check must come before the cast and the rewriting below, since a sum may be zero or
  // negative while it is signed.
  if (total <= 0 || total > int64_t(kRomanLimit)) return 0;
  // Writing the value again and comparing rejects irregular spellings: "iiii" adds up to 4, but 4
  // is written "iv", so the result is 0.
  return romanNumeral(uint64_t(total)) == lower ? uint64_t(total) : 0;
}

// Counts a to z, then aa, ab and so on, a base 26 without a zero digit; that is why n is lowered
// before each division. 28 becomes 27, gives 'b' and leaves 1; that becomes 0 and gives 'a': "ab".
// Zero would give no letters, so formatInteger does not pass it.
std::string alphabetic(uint64_t n) {
  std::string s;
  while (n > 0) {
    --n;
    s.push_back(char('a' + n % 26));
    n /= 26;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

std::string ordinalSuffix(uint64_t n) {
  // 11, 12 and 13 take "th" in every hundred, so 111 gives "111th" while 121 gives "121st".
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

std::u16string caseAscii(const std::string& s, bool upper) {
  std::u16string out;
  for (char c : s) out.push_back(upper ? char16_t(std::toupper(static_cast<unsigned char>(c))) : char16_t(c));
  return out;
}

// ---- Decimal digit patterns ----

[[noreturn]] void badDigitPattern(std::u16string_view token, const std::string& rule) {
  fail("D3130", "Invalid decimal digit pattern '" + toUtf8(token) + "': " + rule);
}

// Fills the digit counts, digit family and separators of p. "#,##0" has one mandatory and three
// optional signs, and a comma with three signs to its right. The caller makes sure that the token
// holds at least one decimal digit.
void compileDigitPattern(std::u16string_view token, IntegerPresentation& p) {
  std::u32string cps = codePoints(token);
  int mandatory = 0, optional = 0;
  bool lastSeparator = false;
  std::vector<std::pair<int, char32_t>> separators;  // digit signs to the left, text
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (isDecimalDigit(c)) {
      if (mandatory > 0 && zeroOf(c) != p.zeroDigit)
        badDigitPattern(token, "all digits must come from the same digit family");
      // Only the family of the digit counts, not its value: "1" and "0" ask for the same output.
      p.zeroDigit = zeroOf(c);
      ++mandatory;
      lastSeparator = false;
    } else if (c == U'#') {
      if (mandatory > 0)
        badDigitPattern(token, "an optional digit '#' must not follow a mandatory digit");
      ++optional;
      lastSeparator = false;
    } else if (isLetterOrNumber(c)) {
      badDigitPattern(token, "'" + utf8(std::u32string(1, c)) +
                                 "' is neither a digit, '#' nor a grouping separator");
    } else {
      if (i == 0) badDigitPattern(token, "a grouping separator must not come first");
      if (lastSeparator) badDigitPattern(token, "grouping separators must not be adjacent");
      separators.push_back({mandatory + optional, c});
      lastSeparator = true;
    }
  }
  if (lastSeparator) badDigitPattern(token, "a grouping separator must not come last");
  p.mandatoryDigits = mandatory;
  p.digitSigns = mandatory + optional;
  p.separators.clear();
  // Positions were counted from the left while the total was unknown. They are now turned into
  // digits to the right and stored in ascending order, so that numbers longer than the pattern
  // line up from the units.
  for (auto it = separators.rbegin(); it != separators.rend(); ++it)
    p.separators.push_back({p.digitSigns - it->first, it->second});
  p.groupingInterval = 0;
  if (p.separators.empty()) return;
  // Separators can be neither last nor adjacent, so this position is at least 1 and the later
  // modulo by the interval never divides by zero.
  int n = p.separators[0].position;
  bool regular = true;
  for (size_t k = 0; k < p.separators.size(); ++k)
    regular = regular && p.separators[k].text == p.separators[0].text &&
              p.separators[k].position == int(k + 1) * n;
  // Evenly spaced, equal separators repeat beyond the pattern: "#,##0" writes 1234567 as
  // "1,234,567". Otherwise they stay at their own places: "#,##,000" has them at 3 and 5 and
  // writes 123456789 as "1234,56,789".
  if (regular) p.groupingInterval = n;
}

// Returns the separator that stands left of the given number of digits, or nullptr. The pointer
// leads into p and lives no longer than p does.
const char32_t* separatorAt(const IntegerPresentation& p, int digitsToRight) {
  if (p.groupingInterval > 0)
    return digitsToRight % p.groupingInterval == 0 ? &p.separators[0].text : nullptr;
  for (const auto& s : p.separators)
    if (s.position == digitsToRight) return &s.text;
  return nullptr;
}

std::u16string decimalText(uint64_t n, const IntegerPresentation& p, int minDigits) {
  std::string digits = std::to_string(n);
  // At least one digit is written, so zero never turns into empty text. A minDigits above the
  // pattern's own count widens the padding.
  size_t width = size_t(std::max({p.mandatoryDigits, minDigits, 1}));
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  // Shortcut for plain ASCII digits without grouping; it must give the same text as the general
  // path below.
  if (p.separators.empty() && p.zeroDigit == U'0') {
    std::u16string out = ascii(digits);
    if (p.ordinal) out += ascii(ordinalSuffix(n));
    return out;
  }
  std::u32string reversed;
  int placed = 0;
  // Works from the units leftwards, so that placed is the number of digits to the right. Padding
  // is done before this point, so inserted zeros are grouped too: 7 by "0,000" gives "0,007".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++placed) {
    if (placed > 0)
      if (const char32_t* sep = separatorAt(p, placed)) reversed.push_back(*sep);
    reversed.push_back(p.zeroDigit + char32_t(*it - '0'));
  }
  std::reverse(reversed.begin(), reversed.end());
  std::u16string out = fromCodePoints(reversed);
  if (p.ordinal) out += ascii(ordinalSuffix(n));
  return out;
}

// ---- Reading integers ----

// The code point at text[k] and the number of UTF-16 units it takes.
std::pair<char32_t, size_t> codePointAt(std::u16string_view text, size_t k) {
  char32_t c = text[k];
  if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF)
    return {0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00), 2};
  return {c, 1};
}

void matchDecimal(const IntegerPresentation& p, std::u16string_view text, size_t pos, int maxDigits,
                  std::vector<IntegerMatch>& out) {
  // Records each readable prefix as a candidate. "21st" gives 2, 21 and 21 with its suffix, which
  // are handed out in reverse, longest first.
  bool negative = pos < text.size() && text[pos] == u'-';
  size_t i = pos + (negative ? 1 : 0);
  uint64_t value = 0;
  int digits = 0;
  std::vector<IntegerMatch> found;
  // Digits and separators may lie outside the BMP (U+1D7CE and on).
  auto digitAt = [&](size_t k, size_t& length) -> int {
    // -1 means no digit here, which includes the end of the text; in that case length is left as
    // it was.
    if (k >= text.size()) return -1;
    auto [c, units] = codePointAt(text, k);
    length = units;
    return c >= p.zeroDigit && c <= p.zeroDigit + 9 ? int(c - p.zeroDigit) : -1;
  };
  // A maxDigits of zero or less sets no limit. Separators do not count towards it.
  while (maxDigits <= 0 || digits < maxDigits) {
    size_t k = i, length = 1;
    if (digits > 0 && k < text.size()) {
      auto [c, units] = codePointAt(text, k);
      bool isSep = std::any_of(p.separators.begin(), p.separators.end(),
                               [&, c = c](const auto& s) { return s.text == c; });
      // A separator is skipped only if a digit follows, so the comma in "12, then" stays outside
      // the match. Its position is not compared with the pattern: with "#,##0", "1,23" reads as
      // 123.
      if (isSep && digitAt(k + units, length) >= 0) k += units;
    }
    int d = digitAt(k, length);
    if (d < 0) break;
    // A digit that would push the value past the int64_t range ends the reading; the shorter
    // prefixes already found remain. A negative value may be one larger, which admits INT64_MIN.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, uint64_t(d), &value) ||
        value > uint64_t(INT64_MAX) + (negative ? 1 : 0))
      break;
    i = k + length;
    ++digits;
    int64_t v = negative ? int64_t(0 - value) : int64_t(value);
    found.push_back({i, v});
    if (i + 1 < text.size()) {
      std::u16string suffix{lowerAscii(text[i]), lowerAscii(text[i + 1])};
      // The English suffix is offered whatever the presentation's ordinal flag says, and need not
      // agree with the number. A letter right after it rules it out, so "1the" yields 1 but not
      // "1th".
      if (suffix == u"st" || suffix == u"nd" || suffix == u"rd" || suffix == u"th")
        if (i + 2 >= text.size() || !isAsciiLetter(text[i + 2])) found.push_back({i + 2, v});
    }
  }
  out.insert(out.end(), found.rbegin(), found.rend());
}

void matchLetters(std::u16string_view text, size_t pos, bool roman, std::vector<IntegerMatch>& out) {
  bool negative = pos < text.size() && text[pos] == u'-';
  size_t start = pos + (negative ? 1 : 0);
  size_t end = start;
  size_t limit = roman ? 15 : 14;  // the longest numeral up to 3999; 26^14 > 2^63
  while (end < text.size() && end - start < limit && isAsciiLetter(text[end])) ++end;
  // Tries the run from its longest prefix down. Prefixes without a value, such as a misspelt
  // numeral, are left out, and the shorter ones still get their turn.
  for (size_t e = end; e > start; --e) {
    std::u16string_view run = text.substr(start, e - start);
    uint64_t v = 0;
    if (roman) {
      v = romanValue(run);
    } else {
      for (char16_t c : run)
        if (__builtin_mul_overflow(v, 26, &v) || __builtin_add_overflow(v, uint64_t(lowerAscii(c) - u'a' + 1), &v))
          v = UINT64_MAX;
    }
    if (v > 0 && v <= uint64_t(INT64_MAX)) out.push_back({e, negative ? -int64_t(v) : int64_t(v)});
  }
}

// ---- format-number ----

struct SubPicture {
  // The literal text around the active part. Percent and per-mille signs are held here as well and
  // so reach the output unchanged.
  std::u32string prefix, suffix;
  std::vector<int> integerSeparators;  // digits to the right, ascending
  int groupingInterval = 0;
  std::vector<int> fractionSeparators;  // digits to the left, ascending
  // scaling is the number of integer digits that the mantissa gets in exponent notation;
  // minInteger can be raised above it to show a leading zero.
  int minInteger = 0, scaling = 0, minFraction = 0, maxFraction = 0, minExponent = 0;
  bool exponent = false;
  int scale = 0;  // powers of ten: 2 for percent, 3 for per-mille
};

enum class Sign { Digit, Optional, Decimal, Grouping, Exponent, Passive };

bool isActive(Sign s) { return s != Sign::Passive; }

// Gives each character its role under the current format. Percent and per-mille signs count as
// passive here; analyze looks for them separately.
std::vector<Sign> classify(std::u32string_view s, const DecimalFormat& f) {
  std::vector<Sign> signs(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c == f.decimalSeparator) signs[i] = Sign::Decimal;
    else if (c == f.groupingSeparator) signs[i] = Sign::Grouping;
    else if (c == f.digit) signs[i] = Sign::Optional;
    else if (c >= f.zeroDigit && c <= f.zeroDigit + 9) signs[i] = Sign::Digit;
    else signs[i] = Sign::Passive;
  }
  // The exponent separator is active only between two other active signs.
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == f.exponentSeparator && signs[i] == Sign::Passive && isActive(signs[i - 1]) &&
        signs[i - 1] != Sign::Exponent && isActive(signs[i + 1]))
      signs[i] = Sign::Exponent;
  return signs;
}

// Checks one sub-picture and measures its parts. The active span runs from the first to the last
// active sign and divides into integer part, fraction and exponent. The checks run in a fixed
// order, which decides the error code when several rules are broken.
SubPicture analyze(std::u32string_view s, const DecimalFormat& f) {
  std::vector<Sign> signs = classify(s, f);
  auto count = [&](auto pred) { return std::count_if(s.begin(), s.end(), pred); };
  if (std::count(signs.begin(), signs.end(), Sign::Decimal) > 1)
    fail("D3081", "A sub-picture must not contain more than one instance of the decimal-separator character");
  auto percents = count([&](char32_t c) { return c == f.percent; });
  auto perMilles = count([&](char32_t c) { return c == f.perMille; });
  if (percents > 1)
    fail("D3082", "A sub-picture must not contain more than one instance of the percent character");
  if (perMilles > 1)
    fail("D3083", "A sub-picture must not contain more than one instance of the per-mille character");
  if (percents && perMilles)
    fail("D3084", "A sub-picture must not contain both a percent and a per-mille character");

  auto first = std::find_if(signs.begin(), signs.end(), isActive);
  auto last = std::find_if(signs.rbegin(), signs.rend(), isActive);
  size_t begin = size_t(first - signs.begin());
  // One past the last active sign. If there is none, the span is empty and the mantissa check
  // below raises D3085.
  size_t end = first == signs.end() ? begin : size_t(signs.rend() - last);
  size_t exponentAt = size_t(std::find(signs.begin() + begin, signs.begin() + end, Sign::Exponent) -
                             signs.begin());
  // A search that finds nothing returns its end position, so without an exponent separator the
  // mantissa covers the whole span. decimalAt uses the same convention below.
  size_t mantissaEnd = std::min(exponentAt, end);
  auto mantissaHasDigit = std::any_of(signs.begin() + begin, signs.begin() + mantissaEnd, [](Sign g) {
    return g == Sign::Digit || g == Sign::Optional;
  });
  if (!mantissaHasDigit)
    fail("D3085", "The mantissa part of a sub-picture must contain at least one character that is "
                  "an optional-digit character or a member of the decimal digit family");
  if (std::find(signs.begin() + begin, signs.begin() + end, Sign::Passive) != signs.begin() + end)
    fail("D3086", "A sub-picture must not contain a passive character that is preceded by an "
                  "active character and followed by another active character");

  size_t decimalAt = size_t(std::find(signs.begin() + begin, signs.begin() + mantissaEnd, Sign::Decimal) -
                            signs.begin());
  bool hasDecimal = decimalAt < mantissaEnd;
  size_t integerEnd = std::min(decimalAt, mantissaEnd);
  if (hasDecimal && ((decimalAt > begin && signs[decimalAt - 1] == Sign::Grouping) ||
                     (decimalAt + 1 < mantissaEnd && signs[decimalAt + 1] == Sign::Grouping)))
    fail("D3087", "A sub-picture must not contain a grouping-separator character adjacent to a "
                  "decimal-separator character");
  if (!hasDecimal && integerEnd > begin && signs[integerEnd - 1] == Sign::Grouping)
    fail("D3088", "A sub-picture without a decimal-separator must not end its integer part with a "
                  "grouping-separator character");
  for (size_t i = begin; i + 1 < mantissaEnd; ++i)
    if (signs[i] == Sign::Grouping && signs[i + 1] == Sign::Grouping)
      fail("D3089", "A sub-picture must not contain two adjacent grouping-separator characters");

  SubPicture sp;
  bool digitSeen = false, optionalInInteger = false;
  for (size_t i = begin; i < integerEnd; ++i) {
    if (signs[i] == Sign::Digit) {
      digitSeen = true;
      ++sp.minInteger;
    } else if (signs[i] == Sign::Optional) {
      if (digitSeen)
        fail("D3090", "The integer part of a sub-picture must not contain a member of the decimal "
                      "digit family followed by an optional-digit character");
      optionalInInteger = true;
    }
  }
  bool optionalSeen = false;
  for (size_t i = decimalAt + 1; hasDecimal && i < mantissaEnd; ++i) {
    if (signs[i] == Sign::Digit) {
      if (optionalSeen)
        fail("D3091", "The fractional part of a sub-picture must not contain an optional-digit "
                      "character followed by a member of the decimal digit family");
      ++sp.minFraction;
      ++sp.maxFraction;
    } else if (signs[i] == Sign::Optional) {
      optionalSeen = true;
      ++sp.maxFraction;
    } else if (signs[i] == Sign::Grouping) {
      // maxFraction so far equals the digits left of this separator: "0.000,0" stores 3.
      sp.fractionSeparators.push_back(sp.maxFraction);
    }
  }
  sp.exponent = exponentAt < end;
  if (sp.exponent && (percents || perMilles))
    fail("D3092", "A sub-picture that contains a percent or per-mille character must not contain "
                  "an exponent-separator character");
  if (sp.exponent) {
    for (size_t i = exponentAt + 1; i < end; ++i) {
      if (signs[i] != Sign::Digit)
        fail("D3093", "The exponent part of a sub-picture must consist of one or more members of "
                      "the decimal digit family");
      ++sp.minExponent;
    }
  }

  int signsRight = 0;
  // Walks the integer part from right to left, so the positions come out ascending and count
  // optional as well as mandatory digits.
  for (size_t i = integerEnd; i-- > begin;) {
    if (signs[i] == Sign::Grouping) sp.integerSeparators.push_back(signsRight);
    else ++signsRight;
  }
  if (!sp.integerSeparators.empty()) {
    int n = sp.integerSeparators[0];
    bool regular = true;
    for (size_t k = 0; k < sp.integerSeparators.size(); ++k)
      regular = regular && sp.integerSeparators[k] == int(k + 1) * n;
    if (regular) sp.groupingInterval = n;
  }
  // Must be taken before minInteger is raised below, since those changes affect padding and not
  // how the mantissa is scaled.
  sp.scaling = sp.minInteger;
  // A picture without any required digit still has to show one. "#" gets a minimum of one integer
  // digit, so zero prints as "0". "#e0" gets one fraction digit and then a leading zero, so 123
  // prints as "0.1e3".
  if (sp.minInteger == 0 && sp.maxFraction == 0) {
    if (sp.exponent) sp.minFraction = sp.maxFraction = 1;
    else sp.minInteger = 1;
  }
  if (sp.exponent && sp.minInteger == 0 && optionalInInteger) sp.minInteger = 1;
  sp.prefix = s.substr(0, begin);
  sp.suffix = s.substr(end);
  sp.scale = percents ? 2 : perMilles ? 3 : 0;
  return sp;
}

// With no negative part, a negative number uses the positive one behind a minus sign.
struct Picture {
  SubPicture positive;
  std::optional<SubPicture> negative;
};

Picture compilePicture(std::u16string_view picture, const DecimalFormat& f);

// The reference leads into this thread's single slot and is valid until the next call here with
// another picture or format. Finish with one result before asking for the next.
const Picture& analyzePicture(std::u16string_view picture, const DecimalFormat& f) {
  // Expressions usually format many numbers by one picture: keep the last.
  thread_local std::u16string lastText;
  thread_local DecimalFormat lastFormat;
  thread_local std::optional<Picture> last;
  // The format is part of the key because it decides which characters are active; the same text
  // can mean something else under another format.
  if (last && lastText == picture && lastFormat == f) return *last;
  // Emptied first, so a picture that raises an error leaves no entry behind and is compiled again
  // on the next call.
  last.reset();
  last = compilePicture(picture, f);
  lastText = picture;
  lastFormat = f;
  return *last;
}

Picture compilePicture(std::u16string_view picture, const DecimalFormat& f) {
  std::u32string cps = codePoints(picture);
  size_t sep = cps.find(f.patternSeparator);
  if (sep != std::u32string::npos && cps.find(f.patternSeparator, sep + 1) != std::u32string::npos)
    fail("D3080", "The picture string must not contain more than one instance of the "
                  "pattern-separator character");
  std::u32string_view view(cps);
  // Without a separator, substr(0, npos) takes the whole picture. The views point into the local
  // cps, which is fine because a SubPicture copies its prefix and suffix.
  Picture p{analyze(view.substr(0, sep), f), std::nullopt};
  if (sep != std::u32string::npos) p.negative = analyze(view.substr(sep + 1), f);
  return p;
}

// value = 0.digits x 10^exponent; no digits means zero.
struct Decimal {
  std::string digits;
  int64_t exponent = 0;
};

// Trailing zeros do not change the value, as the exponent fixes the place of the first digit. When
// nothing is left, the exponent goes back to 0, the one form in which zero is kept.
void stripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Takes a finite value that is not negative. to_chars yields the shortest digits that read back as
// the same double: 125.0 gives "1.25e+02", stored as digits "125" with exponent 3, that is 0.125 x
// 10^3.
Decimal decimalOf(double magnitudeValue) {
  Decimal d;
  if (magnitudeValue == 0) return d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitudeValue, std::chars_format::scientific);
  std::string_view s(buf, size_t(r.ptr - buf));
  size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  int exp10 = 0;
  std::string_view expText = s.substr(e + 1);
  // from_chars accepts a minus sign but not a plus, which to_chars writes for exponents of zero
  // and above.
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  d.exponent = exp10 + 1;
  stripTrailingZeros(d);
  return d;
}

// Keeps all digits of a 64-bit integer, which a detour through double would lose above 2^53. 1200
// becomes digits "12" with exponent 4.
Decimal decimalOf(uint64_t n) {
  Decimal d;
  if (n == 0) return d;
  d.digits = std::to_string(n);
  d.exponent = int64_t(d.digits.size());
  stripTrailingZeros(d);
  return d;
}

// Half-to-even rounding to `fraction` digits after the point.
void roundTo(Decimal& d, int64_t fraction) {
  // The number of leading digits that survive. 2.345 has digits "2345" and exponent 1, so rounding
  // to two places keeps three of them.
  int64_t keep = d.exponent + fraction;
  if (d.digits.empty() || keep >= int64_t(d.digits.size())) return;
  // The first digit lies at least one place beyond the rounding position, so the value is under a
  // tenth of the last kept unit and becomes zero.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  size_t k = size_t(keep);
  char next = d.digits[k];
  bool rest = d.digits.find_first_not_of('0', k + 1) != std::string::npos;
  bool odd = k > 0 && (d.digits[k - 1] - '0') % 2 == 1;
  // A tie goes to the even neighbour: 2.5 to no places gives 2 and 3.5 gives 4. With no digit kept
  // the neighbour is zero, which is even, so 0.5 gives 0.
  bool up = next > '5' || (next == '5' && (rest || odd));
  d.digits.resize(k);
  if (up) {
    // The carry runs through the nines. 9.96 to one place keeps "99", turns it into "00", puts a 1
    // in front and raises the exponent to 2, which is 10.
    size_t i = k;
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    } else {
      ++d.digits[i - 1];
    }
  }
  stripTrailingZeros(d);
}

void appendDigits(std::u16string& out, const std::string& digits, const DecimalFormat& f) {
  for (char c : digits) appendCodePoint(out, f.zeroDigit + char32_t(c - '0'));
}

// Scales and rounds the digits, splits them at the decimal point, pads both sides, then writes
// them with separators. d is taken by value because it is changed on the way.
std::u16string formatMagnitude(Decimal d, bool negative, const Picture& picture,
                               const DecimalFormat& f) {
  const SubPicture& sp = negative && picture.negative ? *picture.negative : picture.positive;
  std::u16string out;
  if (negative && !picture.negative) appendCodePoint(out, f.minusSign);
  out += fromCodePoints(sp.prefix);

  // Percent and per-mille move the decimal point by two or three places, which is exact. Zero is
  // skipped to keep its exponent at 0.
  if (!d.digits.empty()) d.exponent += sp.scale;
  int64_t exponent = 0;
  if (sp.exponent && !d.digits.empty()) {
    // Shifts the point so that scaling digits stand before it: 1234.5 by "00.0e0" becomes 12.345
    // with exponent 2 and is written "12.3e2".
    exponent = d.exponent - sp.scaling;
    d.exponent = sp.scaling;
    roundTo(d, sp.maxFraction);
    // Rounding can add an integer digit: 99.96 by "00.0e0" becomes 100.0. The surplus goes to the
    // exponent, which gives "10.0e1".
    if (!d.digits.empty() && d.exponent > sp.scaling) {
      exponent += d.exponent - sp.scaling;
      d.exponent = sp.scaling;
    }
  } else {
    roundTo(d, sp.maxFraction);
  }

  std::string integer, fraction;
  if (d.exponent > 0) {
    size_t n = size_t(d.exponent);
    integer = d.digits.substr(0, std::min(n, d.digits.size()));
    // Zeros stripped from the digits come back here: "12" with exponent 4 is written 1200.
    if (integer.size() < n) integer.append(n - integer.size(), '0');
    if (n < d.digits.size()) fraction = d.digits.substr(n);
  } else if (!d.digits.empty()) {
    // A negative exponent stands for zeros right after the point: 0.05 has digits "5" and exponent
    // -1, so the fraction is "05".
    fraction = std::string(size_t(-d.exponent), '0') + d.digits;
  }
  if (integer.size() < size_t(sp.minInteger)) integer.insert(0, size_t(sp.minInteger) - integer.size(), '0');
  if (fraction.size() < size_t(sp.minFraction)) fraction.append(size_t(sp.minFraction) - fraction.size(), '0');
  // For "#.##", which requires no digit on either side, zero would otherwise vanish. 0.5 is still
  // written ".5", since its fraction is not empty.
  if (integer.empty() && fraction.empty()) integer = "0";

  for (size_t i = 0; i < integer.size(); ++i) {
    int right = int(integer.size() - i);
    // No separator goes before the first digit, even when the digit count is a multiple of the
    // interval: 123 by "#,##0" stays "123".
    if (i > 0) {
      bool sep = sp.groupingInterval > 0
                     ? right % sp.groupingInterval == 0
                     : std::find(sp.integerSeparators.begin(), sp.integerSeparators.end(), right) !=
                           sp.integerSeparators.end();
      if (sep) appendCodePoint(out, f.groupingSeparator);
    }
    appendCodePoint(out, f.zeroDigit + char32_t(integer[i] - '0'));
  }
  if (!fraction.empty()) {
    appendCodePoint(out, f.decimalSeparator);
    for (size_t i = 0; i < fraction.size(); ++i) {
      if (i > 0 && std::find(sp.fractionSeparators.begin(), sp.fractionSeparators.end(), int(i)) !=
                       sp.fractionSeparators.end())
        appendCodePoint(out, f.groupingSeparator);
      appendCodePoint(out, f.zeroDigit + char32_t(fraction[i] - '0'));
    }
  }
  if (sp.exponent) {
    appendCodePoint(out, f.exponentSeparator);
    if (exponent < 0) appendCodePoint(out, f.minusSign);
    std::string e = std::to_string(exponent < 0 ? 0 - uint64_t(exponent) : uint64_t(exponent));
    if (e.size() < size_t(sp.minExponent)) e.insert(0, size_t(sp.minExponent) - e.size(), '0');
    appendDigits(out, e, f);
  }
  out += fromCodePoints(sp.suffix);
  return out;
}

}  // namespace

// ---- Integers ----

IntegerPresentation compileIntegerPresentation(std::u16string_view token, bool ordinal) {
  // A token that is neither a known letter form nor contains a decimal digit raises no error and
  // keeps the default presentation.
  IntegerPresentation p;
  p.ordinal = ordinal;
  if (token == u"a") p.style = NumberStyle::AlphaLower;
  else if (token == u"A") p.style = NumberStyle::AlphaUpper;
  else if (token == u"i") p.style = NumberStyle::RomanLower;
  else if (token == u"I") p.style = NumberStyle::RomanUpper;
  else if (token == u"w") p.style = NumberStyle::WordsLower;
  else if (token == u"W") p.style = NumberStyle::WordsUpper;
  else if (token == u"Ww") p.style = NumberStyle::WordsTitle;
  else {
    std::u32string cps = codePoints(token);
    if (std::any_of(cps.begin(), cps.end(), isDecimalDigit)) compileDigitPattern(token, p);
  }
  return p;
}

IntegerPresentation compileIntegerPicture(std::u16string_view picture) {
  // The last semicolon splits off the modifier, so an earlier one can still act as a grouping
  // separator. Only a leading 'o' in the modifier is looked at.
  size_t semicolon = picture.rfind(u';');
  if (semicolon != std::u16string_view::npos) {
    std::u16string_view modifier = picture.substr(semicolon + 1);
    return compileIntegerPresentation(picture.substr(0, semicolon),
                                      !modifier.empty() && modifier[0] == u'o');
  }
  // Without a semicolon, a final 'o' means ordinal just after words or a digit pattern: "1o" and
  // "wo" are ordinal. Other pictures ending in 'o' go on whole to the call below.
  if (picture.size() > 1 && picture.back() == u'o') {
    std::u16string_view primary = picture.substr(0, picture.size() - 1);
    std::u32string cps = codePoints(primary);
    if (primary == u"w" || primary == u"W" || primary == u"Ww" ||
        std::any_of(cps.begin(), cps.end(), isDecimalDigit))
      return compileIntegerPresentation(primary, true);
  }
  return compileIntegerPresentation(picture, false);
}

std::u16string formatInteger(int64_t value, const IntegerPresentation& p, int minDigits) {
  uint64_t n = magnitude(value);
  std::u16string sign = value < 0 ? u"-" : u"";
  bool upper = p.style == NumberStyle::AlphaUpper || p.style == NumberStyle::RomanUpper;
  switch (p.style) {
    case NumberStyle::Decimal:
      return sign + decimalText(n, p, minDigits);
    case NumberStyle::AlphaLower:
    case NumberStyle::AlphaUpper:
      // There is no letter form for zero, so it leaves the switch and takes the decimal fallback,
      // as zero and numbers above 3999 do for numerals: 4000 by "I" gives "4000".
      if (n == 0) break;
      return sign + caseAscii(alphabetic(n), upper);
    case NumberStyle::RomanLower:
    case NumberStyle::RomanUpper:
      if (n == 0 || n > kRomanLimit) break;
      return sign + caseAscii(romanNumeral(n), upper);
    case NumberStyle::WordsLower:
    case NumberStyle::WordsUpper:
    case NumberStyle::WordsTitle: {
      // Words carry their own "minus" so that it follows the same case rule as the rest; minDigits
      // has no effect on them.
      std::string words = value < 0 ? "minus " : "";
      for (char16_t c : numberWords(n, p.ordinal)) words.push_back(char(c));
      return applyWordCase(words, p.style);
    }
  }
  IntegerPresentation fallback;
  fallback.ordinal = p.ordinal;
  return sign + decimalText(n, fallback, minDigits);
}

std::u16string formatInteger(int64_t value, std::u16string_view picture) {
  return formatInteger(value, compileIntegerPicture(picture));
}

// Appends candidates that start at pos; an empty result means no match. A maxDigits limit applies
// to decimal digits only, not to letters or words.
std::vector<IntegerMatch> matchInteger(const IntegerPresentation& p, std::u16string_view text,
                                       size_t pos, int maxDigits) {
  std::vector<IntegerMatch> out;
  switch (p.style) {
    case NumberStyle::Decimal: matchDecimal(p, text, pos, maxDigits, out); break;
    case NumberStyle::AlphaLower:
    case NumberStyle::AlphaUpper: matchLetters(text, pos, false, out); break;
    case NumberStyle::RomanLower:
    case NumberStyle::RomanUpper: matchLetters(text, pos, true, out); break;
    default: out = matchNumberWords(text, pos); break;
  }
  // Letters and numerals fall back to decimals outside their range; read those too.
  bool lettered = p.style == NumberStyle::AlphaLower || p.style == NumberStyle::AlphaUpper ||
                  p.style == NumberStyle::RomanLower || p.style == NumberStyle::RomanUpper;
  if (lettered) {
    IntegerPresentation fallback;
    matchDecimal(fallback, text, pos, maxDigits, out);
  }
  return out;
}

// The picture is compiled before the text is looked at, so a bad pattern raises an error whatever
// the text is. A match must reach the end of the text; empty text gives std::nullopt.
std::optional<int64_t> parseInteger(std::u16string_view text, std::u16string_view picture) {
  IntegerPresentation p = compileIntegerPicture(picture);
  for (const IntegerMatch& m : matchInteger(p, text, 0))
    if (m.end == text.size()) return m.value;
  return std::nullopt;
}

std::u16string numberWords(uint64_t value, bool ordinal) {
  std::string words = cardinalWords(value);
  if (ordinal) {
    // Just the last word takes the ordinal form: 21 becomes "twenty-first" and 100 "one
    // hundredth". The words never end in a space or hyphen, so ordinalWord gets a non-empty word.
    size_t cut = words.find_last_of(" -");
    size_t start = cut == std::string::npos ? 0 : cut + 1;
    words = words.substr(0, start) + ordinalWord(std::string_view(words).substr(start));
  }
  return ascii(words);
}

std::vector<IntegerMatch> matchNumberWords(std::u16string_view text, size_t pos) {
  return WordsReader(text, pos).run();
}

// ---- Decimal numbers ----

bool setDecimalFormatProperty(DecimalFormat& format, std::u16string_view name,
                              std::u16string_view value) {
  // The two text properties may have any length; the others are single code points picked by a
  // member pointer. An unknown name returns false and changes nothing.
  if (name == u"infinity") {
    format.infinity = std::u16string(value);
    return true;
  }
  if (name == u"NaN") {
    format.notANumber = std::u16string(value);
    return true;
  }
  static constexpr std::pair<std::u16string_view, char32_t DecimalFormat::*> kChars[] = {
      {u"decimal-separator", &DecimalFormat::decimalSeparator},
      {u"grouping-separator", &DecimalFormat::groupingSeparator},
      {u"exponent-separator", &DecimalFormat::exponentSeparator},
      {u"minus-sign", &DecimalFormat::minusSign},
      {u"percent", &DecimalFormat::percent},
      {u"per-mille", &DecimalFormat::perMille},
      {u"zero-digit", &DecimalFormat::zeroDigit},
      {u"digit", &DecimalFormat::digit},
      {u"pattern-separator", &DecimalFormat::patternSeparator}};
  for (auto [propertyName, member] : kChars) {
    if (name != propertyName) continue;
    std::u32string cps = codePoints(value);
    if (cps.size() != 1)
      fail("D3094", "The value of the decimal-format property '" + toUtf8(name) +
                        "' must be a single character");
    // Output adds 0 to 9 to this character and classify tests the same range, so it has to be the
    // zero of a digit family. The check precedes the assignment, so a rejected value leaves the
    // format untouched.
    if (member == &DecimalFormat::zeroDigit &&
        !(isDecimalDigit(cps[0]) && u_charDigitValue(UChar32(cps[0])) == 0))
      fail("D3094", "The value of the decimal-format property 'zero-digit' must be a digit zero");
    format.*member = cps[0];
    return true;
  }
  return false;
}

std::u16string formatNumber(double value, std::u16string_view picture, const DecimalFormat& format) {
  // Analysed before the value is examined, so a broken picture raises an error for NaN and
  // infinity too. NaN is then returned without prefix or suffix, whereas infinity gets both.
  const Picture& p = analyzePicture(picture, format);
  if (std::isnan(value)) return format.notANumber;
  // Negative zero is not below zero, so it is written without a sign.
  bool negative = value < 0;
  if (std::isinf(value)) {
    const SubPicture& sp = negative && p.negative ? *p.negative : p.positive;
    std::u16string out;
    if (negative && !p.negative) appendCodePoint(out, format.minusSign);
    return out + fromCodePoints(sp.prefix) + format.infinity + fromCodePoints(sp.suffix);
  }
  return formatMagnitude(decimalOf(std::fabs(value)), negative, p, format);
}

std::u16string formatNumber(int64_t value, std::u16string_view picture, const DecimalFormat& format) {
  const Picture& p = analyzePicture(picture, format);
  // The overload for uint64_t is chosen here, so large integers keep all their digits.
  return formatMagnitude(decimalOf(magnitude(value)), value < 0, p, format);
}

}  // namespace orvane
