// Picture-driven number formatting and reading, after the XPath/XQuery F&O 3.1
// rules of format-integer and format-number. Plain text and numbers in and
// out; a broken picture raises JsonataException.
//
//   formatInteger(2789, u"w")           == u"two thousand, seven hundred and eighty-nine"
//   formatInteger(21, u"1o")            == u"21st"        (also "1;o")
//   parseInteger(u"12,345", u"#,##0")   == 12345          (std::nullopt: no match)
//   formatNumber(12345.6, u"#,###.00")  == u"12,345.60"
//
//   DecimalFormat f;
//   setDecimalFormatProperty(f, u"decimal-separator", u",");
//   setDecimalFormatProperty(f, u"grouping-separator", u".");
//   formatNumber(1234.5, u"#.##0,0", f) == u"1.234,5"
//
// The date/time pictures share the integer part: compile a presentation once
// with compileIntegerPresentation and format or match with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// ---- Integers (format-integer) ----

enum class NumberStyle {
  Decimal,     // a decimal digit pattern such as "1", "001", "#,##0"
  AlphaLower,  // a, b, ... z, aa, ab
  AlphaUpper,
  RomanLower,  // i, ii, iii, iv
  RomanUpper,
  WordsLower,  // one hundred and one
  WordsUpper,  // ONE HUNDRED AND ONE
  WordsTitle,  // One Hundred And One
};

struct IntegerPresentation {
  NumberStyle style = NumberStyle::Decimal;
  bool ordinal = false;
  // Decimal patterns: digits come from the family whose zero is zeroDigit.
  char32_t zeroDigit = U'0';
  int mandatoryDigits = 1;
  int digitSigns = 1;  // mandatory digits plus optional '#'
  // Grouping separators, each with the number of digits to its right. With a
  // regular interval the separator repeats every groupingInterval digits.
  struct Separator {
    int position;
    char32_t text;
  };
  std::vector<Separator> separators;
  int groupingInterval = 0;
};

// A primary format token ("1", "001", "#,##0", "a", "A", "i", "I", "w", "W",
// "Ww"). Tokens of no known kind fall back to "1"; a token with digits that
// breaks the digit-pattern rules raises D3130.
IntegerPresentation compileIntegerPresentation(std::u16string_view token, bool ordinal);

// A whole $formatInteger picture: a primary token with an optional ";" format
// modifier ("1;o", "w;o"), or an ordinal "o" straight after the token ("1o", "wo").
IntegerPresentation compileIntegerPicture(std::u16string_view picture);

// Decimal output is padded with leading zero digits to at least minDigits.
std::u16string formatInteger(int64_t value, const IntegerPresentation& p, int minDigits = 0);
std::u16string formatInteger(int64_t value, std::u16string_view picture);

struct IntegerMatch {
  size_t end;
  int64_t value;
};

// Every way the presentation can read an integer at text[pos...], longest
// first (a match ends after a digit or a whole word). maxDigits > 0 bounds
// the number of digits of a decimal reading.
std::vector<IntegerMatch> matchInteger(const IntegerPresentation& p, std::u16string_view text,
                                       size_t pos, int maxDigits = 0);

// The inverse of formatInteger: the whole text must be read by the picture.
std::optional<int64_t> parseInteger(std::u16string_view text, std::u16string_view picture);

// British English number words ("two thousand and seventeen", "twenty-first").
std::u16string numberWords(uint64_t value, bool ordinal);
// Reads number words (any letter case) at text[pos...]; longest reading first.
std::vector<IntegerMatch> matchNumberWords(std::u16string_view text, size_t pos);

// ---- Decimal numbers (format-number) ----

struct DecimalFormat {
  char32_t decimalSeparator = U'.';
  char32_t groupingSeparator = U',';
  char32_t exponentSeparator = U'e';
  char32_t minusSign = U'-';
  char32_t percent = U'%';
  char32_t perMille = U'\u2030';
  char32_t zeroDigit = U'0';
  char32_t digit = U'#';
  char32_t patternSeparator = U';';
  std::u16string infinity = u"Infinity";
  std::u16string notANumber = u"NaN";

  bool operator==(const DecimalFormat&) const = default;
};

// Sets the property with the standard name ("decimal-separator",
// "grouping-separator", "exponent-separator", "minus-sign", "percent",
// "per-mille", "zero-digit", "digit", "pattern-separator", "infinity", "NaN").
// Returns false for an unknown name; a character property given anything but
// one character, or a zero-digit that is not a digit zero, raises D3094.
bool setDecimalFormatProperty(DecimalFormat& format, std::u16string_view name,
                              std::u16string_view value);

// Rounds half-to-even on the shortest decimal form of the value. An invalid
// picture raises one of D3080 to D3093, whose message names the broken rule.
std::u16string formatNumber(double value, std::u16string_view picture,
                            const DecimalFormat& format = {});
std::u16string formatNumber(int64_t value, std::u16string_view picture,
                            const DecimalFormat& format = {});

}  // namespace orvane
