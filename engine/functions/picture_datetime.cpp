/*
 * Converts instants, counted in milliseconds since 1970, to text and back, either by a bracketed
 * picture or in ISO 8601 form. A picture is first compiled into a list of items, each a literal or
 * a marker, and both directions work from that list. Formatting splits the instant into calendar
 * fields once and renders item after item. Parsing asks each item for its possible readings at a
 * position, searches for one chain of readings that covers the whole text, collects the values and
 * turns them into an instant, with gaps filled from the caller's current time. A bad picture or
 * bad ISO text throws, while text that does not fit a valid picture gives nullopt. The last
 * compiled picture is kept per thread and per direction.
 */
#include "functions/picture_datetime.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "functions/picture_number.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

namespace {

constexpr int64_t kMillisPerDay = 86400000;
// Width modifiers beyond this are taken as this; nothing real needs more.
constexpr int kMaxWidth = 1000;
// Parsed years are kept where every instant of the year fits in 64 bits.
constexpr int64_t kMaxYear = 200000000;

// Being noreturn, it can end a branch of a function that returns a value, and code after a failed
// check may rely on the check.
[[noreturn]] void fail(const char* code, std::string message) {
  throw JsonataException(code, std::move(message), 0);
}

// Widens byte by byte, so the input must be ASCII; appendDigits passes decimal digits.
std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Rounds toward minus infinity where plain division rounds toward zero: floorDiv(-1, 400) is -1,
// not 0. The calendar code depends on this for dates before 1970 and for negative years.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// ---- Civil calendar (proleptic Gregorian, astronomical years) ----

int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March here, so January and February belong to the year before and the
  // leap day falls at the very end of a year.
  y -= m <= 2;
  // The calendar repeats every 400 years, which are 146097 days. Floor division keeps the year of
  // the era in 0..399 for negative years too.
  int64_t era = floorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April is
  // month 1 and gives 155 / 5 = 31.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. That date has era 4 and day
  // 135080 of the era, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// The inverse of daysFromCivil: the same March-based eras, taken apart again.
CivilDate civilFromDays(int64_t z) {
  z += 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365, or the last days of an era would land in a
  // year too many. Day 146096 becomes 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not
  // 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula of daysFromCivil; 0 is March and 11 is February.
  int64_t mp = (5 * doy + 2) / 153;
  int d = int(doy - (153 * mp + 2) / 5 + 1);
  int m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the year before, so they get their year back here.
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Tests remainders against zero only, so negative years work as well; year 0 is a leap year.
bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so it must already be known to lie in 1..12. Both callers test it
// first.
int daysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// 1 = Monday ... 7 = Sunday; 1970-01-01 was a Thursday.
int isoWeekday(int64_t days) { return int(((days % 7) + 7 + 3) % 7) + 1; }

// The day number is negative before 1970, but the milliseconds stay in 0..86399999.
struct LocalTime {
  int64_t days;    // since 1970-01-01 at the offset
  int64_t millis;  // within the day
};

// Splits with remainders only, so the extreme 64-bit instants cannot overflow.
LocalTime localTime(int64_t instant, int offsetMinutes) {
  int64_t days = instant / kMillisPerDay;
  int64_t millis = instant % kMillisPerDay + int64_t(offsetMinutes) * 60000;
  // The remainder is negative before 1970, and the offset can push it past either end of the day;
  // the floored shift repairs both. Instant -1 at offset 0 starts as day 0, millis -1, and becomes
  // day -1, millis 86399999.
  int64_t shift = floorDiv(millis, kMillisPerDay);
  return {days + shift, millis - shift * kMillisPerDay};
}

// The order carries meaning: index + 1 is the month number, both when a name is written and when
// it is read.
constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",
                                        "May",     "June",     "July",      "August",
                                        "September", "October", "November", "December"};
// Monday comes first to agree with isoWeekday, whose result minus one is the index.
constexpr std::string_view kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                      "Friday", "Saturday", "Sunday"};

// ---- Pictures ----

enum class Mode { Format, Parse };
// Military is a zone marker whose presentation is "Z": it writes one letter where the offset has
// one, and a signed "hh:mm" otherwise.
enum class Kind { Number, Name, Timezone, Military };
enum class NameCase { Lower, Upper, Title };

// One compiled bracket. The kind decides which fields count: nameCase belongs to names, the zone
// layout to timezones, and number to numbers, though timezones borrow its zeroDigit for their own
// digits.
struct Marker {
  char16_t component = 0;
  Kind kind = Kind::Number;
  IntegerPresentation number;
  NameCase nameCase = NameCase::Lower;
  int minWidth = 0;
  int maxWidth = 0;  // 0: no maximum
  // Set by a trailing "t": offset zero is then written "Z", or plain "GMT" for the "z" component.
  bool zeroAsZ = false;
  // Timezone layouts: hours only (minutes added when not zero), "hhmm", or
  // hours, separator, minutes.
  int hourDigits = 2;
  // When false, minutes still appear if they are not zero: "[Z01]" writes offset 60 as "+01" and
  // offset 330 as "+05:30".
  bool minutesAlways = true;
  // 0 means that hours and minutes stand together, as in "+0530".
  char32_t separator = U':';
};

// Either a literal or a marker: when the marker is set, the literal is empty.
struct Item {
  std::u16string literal;
  std::optional<Marker> marker;
  // Read an unbounded number as short as possible when another marker follows
  // straight after it, so fixed-width neighbours ("[Y][M01][D01]") get their digits.
  bool shortestFirst = false;
};

constexpr std::u16string_view kComponents = u"YMDdFWwXxHhPmsfZzCE";

bool hasNames(char16_t c) {
  return c == u'M' || c == u'x' || c == u'F' || c == u'P' || c == u'C' || c == u'E';
}
// These have no numeric form, so compileMarker turns any other presentation of theirs into
// lower-case names.
bool onlyNames(char16_t c) { return c == u'P' || c == u'C' || c == u'E'; }

// Applies when nothing is left of the marker once the component letter and the width are taken
// off. "[m]" is thus the same as "[m01]" and writes minute 5 as "05".
std::u16string_view defaultPresentation(char16_t c) {
  switch (c) {
    case u'F':
    case u'P':
    case u'C':
    case u'E': return u"n";
    case u'm':
    case u's': return u"01";
    case u'Z':
    case u'z': return u"01:01";
    default: return u"1";
  }
}

// "*" gives 0, which stands for no bound. nullopt means that the text is no width at all, and the
// caller then leaves it in the presentation.
std::optional<int> widthValue(std::u16string_view s) {
  if (s == u"*") return 0;
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    // Capping at every digit keeps v at 1000 or less, so the next multiplication cannot overflow
    // however long the number is.
    v = std::min(kMaxWidth, v * 10 + (c - u'0'));
  }
  return v;
}

// "min" or "min-max", each digits or "*".
bool parseWidth(std::u16string_view s, int& minWidth, int& maxWidth) {
  // The outputs are written only on success. "3" gives minimum 3 with no maximum, "*-2" gives
  // maximum 2 alone, and the reversed "4-2" has its maximum raised to 4.
  size_t dash = s.find(u'-');
  std::optional<int> lo = widthValue(s.substr(0, dash));
  std::optional<int> hi = dash == std::u16string_view::npos ? 0 : widthValue(s.substr(dash + 1));
  if (!lo || !hi) return false;
  minWidth = *lo;
  maxWidth = *hi > 0 ? std::max(*hi, *lo) : 0;
  return true;
}

// Derives the zone layout from a sample such as "01:01", "0101" or "01" by counting its digits
// before and after the separator.
void compileTimezone(Marker& m, std::u16string_view primary, std::u16string_view modifier) {
  if (primary == u"Z") {
    m.kind = Kind::Military;
    return;
  }
  m.kind = Kind::Timezone;
  // An offset has no name to write, so the name forms fall back to the usual layout.
  if (primary == u"N" || primary == u"n" || primary == u"Nn") primary = u"01:01";
  // Reports the modifier as the picture has it, with any suffix. The call does not return, because
  // fail throws.
  auto invalid = [&] { fail("D3134", "Timezone format is invalid: " + toUtf8(modifier)); };
  int before = 0, after = 0;
  bool separated = false;
  for (size_t i = 0, units = 1; i < primary.size(); i += units) {
    // Digits and separators may lie outside the BMP, so a surrogate pair is joined and counted as
    // one character.
    char32_t c = primary[i];
    units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < primary.size() && primary[i + 1] >= 0xDC00 &&
        primary[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (primary[i + 1] - 0xDC00);
      units = 2;
    }
    if (u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER) {
      // The first digit fixes the digit family: subtracting its value from its code point gives
      // the family's zero, so "1" leads to "0".
      if (before + after == 0) m.number.zeroDigit = c - char32_t(u_charDigitValue(UChar32(c)));
      ++(separated ? after : before);
    } else if (!separated && before > 0 && !u_isalnum(UChar32(c))) {
      separated = true;
      m.separator = c;
    } else {
      invalid();
    }
  }
  // "01:01" counts 2 and 2. Without a separator, one or two digits are hours alone, while in three
  // or four the last two are the minutes: "0101" has two hour digits and "001" has one.
  if (separated) {
    if (before > 2 || after != 2) invalid();
    m.hourDigits = before;
    m.minutesAlways = true;
  } else if (before >= 1 && before <= 2) {
    m.hourDigits = before;
    m.minutesAlways = false;
  } else if (before >= 3 && before <= 4) {
    m.hourDigits = before - 2;
    m.minutesAlways = true;
    m.separator = 0;
  } else {
    invalid();
  }
}

// Compiles the text between the brackets in a fixed order: component letter, width after the last
// comma, one-letter suffix, then the presentation. Each step cuts its part off, so the order
// matters.
Marker compileMarker(std::u16string_view body, Mode mode) {
  // White space inside a marker means nothing and is dropped first, so "[ Y 0001 ]" is "[Y0001]".
  std::u16string content;
  for (char16_t c : body)
    if (!u_isUWhiteSpace(c)) content.push_back(c);
  Marker m;
  if (content.empty() || kComponents.find(content[0]) == std::u16string_view::npos)
    fail("D3132", "Unknown component specifier '" + toUtf8(std::u16string_view(content).substr(0, 1)) +
                      "' in date/time picture string");
  m.component = content[0];
  if (mode == Mode::Parse && (m.component == u'W' || m.component == u'w' || m.component == u'X' ||
                              m.component == u'x'))
    fail("D3136", "ISO week date format is not currently supported for parsing");

  std::u16string_view rest = std::u16string_view(content).substr(1);
  bool hasWidth = false;
  // A comma can also group digits. In "[Y#,##0]" the part after the last comma is no width, so the
  // whole text stays in the presentation.
  size_t comma = rest.rfind(u',');
  if (comma != std::u16string_view::npos &&
      parseWidth(rest.substr(comma + 1), m.minWidth, m.maxWidth)) {
    hasWidth = true;
    rest = rest.substr(0, comma);
  }
  std::u16string_view modifier = rest.empty() ? defaultPresentation(m.component) : rest;
  std::u16string_view primary = modifier;
  char16_t second = 0;
  // A suffix counts only when something stands before it, so that a lone "a" remains a
  // presentation. "o" asks for ordinals, "t" matters to zones, and "a" and "c" are merely removed.
  if (primary.size() > 1 && std::u16string_view(u"atco").find(primary.back()) != std::u16string_view::npos) {
    second = primary.back();
    primary.remove_suffix(1);
  }

  if (m.component == u'Z' || m.component == u'z') {
    m.zeroAsZ = second == u't';
    compileTimezone(m, primary, modifier);
    return m;
  }
  bool nameForm = primary == u"n" || primary == u"N" || primary == u"Nn";
  // Parsing refuses names for a component that has none. Formatting falls back to the component's
  // default number form, except for the year, which is refused there too.
  if (nameForm && !hasNames(m.component)) {
    if (mode == Mode::Parse)
      fail("D3133", "Component specifier '" + toUtf8(std::u16string_view(&m.component, 1)) +
                        "' does not support name format");
    if (m.component == u'Y') fail("D3133", "Year component cannot be represented as a name");
    primary = defaultPresentation(m.component);
    nameForm = false;
  }
  if (!nameForm && onlyNames(m.component)) {
    primary = u"n";
    nameForm = true;
  }
  if (nameForm) {
    m.kind = Kind::Name;
    m.nameCase = primary == u"N" ? NameCase::Upper : primary == u"Nn" ? NameCase::Title : NameCase::Lower;
    return m;
  }
  m.number = compileIntegerPresentation(primary, second == u'o');
  if (m.number.style == NumberStyle::Decimal) {
    // An explicit width takes over from the sample's digits: the mandatory count drops to 1 and
    // minWidth alone pads. Without a width, a sample of two or more digits also sets the maximum.
    if (hasWidth) m.number.mandatoryDigits = 1;
    else if (m.number.digitSigns >= 2) m.maxWidth = m.number.digitSigns;
    // The fraction is padded by minWidth in fractionText rather than by the integer formatter, so
    // the sample's mandatory digits have to be carried over to it.
    if (!hasWidth && m.component == u'f') m.minWidth = m.number.mandatoryDigits;
  }
  return m;
}

// Neighbouring characters gather into one literal, which is flushed before each marker and at the
// end, so no two literals stand side by side and none is empty.
std::vector<Item> compilePicture(std::u16string_view picture, Mode mode) {
  std::vector<Item> items;
  std::u16string literal;
  auto flush = [&] {
    if (!literal.empty()) items.push_back({std::move(literal), std::nullopt, false});
    // A moved-from string has no guaranteed content, so it is cleared before it is used again.
    literal.clear();
  };
  for (size_t i = 0; i < picture.size(); ++i) {
    char16_t c = picture[i];
    // Must come before the test for a marker: "[[" and "]]" stand for one bracket of text. A
    // single "]" outside a marker is ordinary text.
    if ((c == u'[' || c == u']') && i + 1 < picture.size() && picture[i + 1] == c) {
      literal.push_back(c);
      ++i;
    } else if (c == u'[') {
      size_t close = picture.find(u']', i + 1);
      if (close == std::u16string_view::npos) {
        if (mode == Mode::Parse) fail("D3135", "Picture string contains unclosed bracket");
        fail("D3135", "Picture string contains unclosed bracket at position " + std::to_string(i));
      }
      flush();
      items.push_back({u"", compileMarker(picture.substr(i + 1, close - i - 1), mode), false});
      // The loop's own increment then steps past the closing bracket.
      i = close;
    } else {
      literal.push_back(c);
    }
  }
  flush();
  return items;
}

// ---- Formatting ----

std::u16string nameText(std::string_view name, const Marker& m) {
  // The names are plain ASCII, so one char becomes one UTF-16 unit. Title case with a maximum
  // width of 3 turns "September" into "Sep".
  std::u16string s;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = char16_t(name[i]);
    bool upper = m.nameCase == NameCase::Upper || (m.nameCase == NameCase::Title && i == 0);
    s.push_back(upper ? upperAscii(c) : lowerAscii(c));
  }
  if (m.maxWidth > 0 && s.size() > size_t(m.maxWidth)) s.resize(size_t(m.maxWidth));
  return s;
}

// Pads only; text that is already longer is left whole.
void padRight(std::u16string& s, int width) {
  if (s.size() < size_t(width)) s.append(size_t(width) - s.size(), u' ');
}

// The value must not be negative, as the caller writes the sign. Digits are appended as code
// points, because the family's zero may lie outside the BMP.
void appendZoneDigits(std::u16string& out, int value, int digits, char32_t zero) {
  std::string d = std::to_string(value);
  if (d.size() < size_t(digits)) d.insert(0, size_t(digits) - d.size(), '0');
  for (char c : d) appendCodePoint(out, zero + char32_t(c - '0'));
}

std::u16string timezoneText(const Marker& m, int offset) {
  std::u16string out = m.component == u'z' ? u"GMT" : u"";
  if (offset == 0 && m.zeroAsZ) return m.component == u'z' ? out : u"Z";
  // Sign and size are kept apart so that the minutes do not come out negative: -330 gives 5 hours
  // and 30 minutes.
  int hours = std::abs(offset) / 60, minutes = std::abs(offset) % 60;
  if (m.kind == Kind::Military) {
    if (offset == 0) return u"Z";
    // Only whole hours up to 12 have a letter: +60 is "A", -60 is "N", and "J" is skipped. Other
    // offsets, such as 330, go on to the numeric form below. Hours are at least 1 here, since
    // offset zero has already returned.
    if (minutes == 0 && hours <= 12) {
      static constexpr std::u16string_view kEast = u"ABCDEFGHIKLM", kWest = u"NOPQRSTUVWXY";
      return std::u16string(1, (offset > 0 ? kEast : kWest)[size_t(hours - 1)]);
    }
  }
  out.push_back(offset < 0 ? u'-' : u'+');
  char32_t zero = m.kind == Kind::Military ? U'0' : m.number.zeroDigit;
  std::u16string separatorText;
  if (m.kind == Kind::Timezone && m.separator != 0) appendCodePoint(separatorText, m.separator);
  int hourDigits = m.kind == Kind::Military ? 2 : m.hourDigits;
  appendZoneDigits(out, hours, hourDigits, zero);
  if (m.kind == Kind::Military || m.minutesAlways || minutes != 0) {
    char32_t sep = m.kind == Kind::Military ? U':' : m.separator;
    if (sep != 0) appendCodePoint(out, sep);
    appendZoneDigits(out, minutes, 2, zero);
  }
  return out;
}

struct Fields {
  CivilDate date;
  int64_t dayOfYear, weekday, isoWeek, isoWeekYear, monthWeek, monthOfWeek;
  int64_t hour, minute, second, millis;
};

// Shared by the picture and the ISO output, so both agree on every field. All values are local to
// the offset.
Fields fieldsOf(int64_t instant, int offset) {
  LocalTime t = localTime(instant, offset);
  Fields f;
  f.date = civilFromDays(t.days);
  f.dayOfYear = t.days - daysFromCivil(f.date.year, 1, 1) + 1;
  f.weekday = isoWeekday(t.days);
  // A week belongs to the year and to the month that hold its Thursday.
  int64_t thursday = t.days - (f.weekday - 1) + 3;
  CivilDate th = civilFromDays(thursday);
  f.isoWeekYear = th.year;
  // 2021-01-01 is a Friday whose Thursday is 2020-12-31, 365 days after 2020-01-01, so it lies in
  // week 365 / 7 + 1 = 53 of 2020.
  f.isoWeek = (thursday - daysFromCivil(th.year, 1, 1)) / 7 + 1;
  f.monthOfWeek = th.month;
  // Thursdays on the 1st to the 7th make week 1, those on the 8th to the 14th week 2.
  f.monthWeek = (th.day - 1) / 7 + 1;
  f.hour = t.millis / 3600000;
  f.minute = t.millis / 60000 % 60;
  f.second = t.millis / 1000 % 60;
  f.millis = t.millis % 1000;
  return f;
}

int64_t numberValue(char16_t component, const Fields& f) {
  switch (component) {
    case u'Y': return f.date.year;
    case u'M': return f.date.month;
    case u'D': return f.date.day;
    case u'd': return f.dayOfYear;
    case u'F': return f.weekday;
    case u'W': return f.isoWeek;
    case u'X': return f.isoWeekYear;
    case u'w': return f.monthWeek;
    case u'x': return f.monthOfWeek;
    case u'H': return f.hour;
    // Midnight and noon are both 12 on a twelve-hour clock; hour 13 is 1.
    case u'h': return f.hour % 12 == 0 ? 12 : f.hour % 12;
    case u'm': return f.minute;
    case u's': return f.second;
    default: return f.millis;
  }
}

std::string_view nameOf(char16_t component, const Fields& f) {
  switch (component) {
    case u'M': return kMonths[f.date.month - 1];
    case u'x': return kMonths[f.monthOfWeek - 1];
    case u'F': return kDays[f.weekday - 1];
    case u'P': return f.hour < 12 ? "am" : "pm";
    case u'C': return "ISO";
    // In astronomical counting year 0 is 1 BC, so AD begins at year 1.
    default: return f.date.year > 0 ? "AD" : "BC";
  }
}

// Fractional seconds are the digits of a fraction: cut, never rounded.
std::u16string fractionText(const Marker& m, int64_t millis) {
  // Letters, numerals and words have no fractional form, so they write the milliseconds as a whole
  // number.
  if (m.number.style != NumberStyle::Decimal) return formatInteger(millis, m.number);
  // Adding 1000 and cutting the first character keeps the leading zeros: 50 becomes "1050", then
  // "050". Trailing zeros go next, leaving "05", and a minimum width of 3 brings "050" back.
  std::string digits = std::to_string(1000 + millis).substr(1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits.size() < size_t(m.minWidth)) digits.append(size_t(m.minWidth) - digits.size(), '0');
  if (m.maxWidth > 0 && digits.size() > size_t(m.maxWidth)) digits.resize(size_t(m.maxWidth));
  std::u16string out;
  for (char c : digits) appendCodePoint(out, m.number.zeroDigit + char32_t(c - '0'));
  return out;
}

std::u16string numberText(const Marker& m, int64_t value) {
  if (m.number.style != NumberStyle::Decimal) {
    // The minimum width pads with spaces on the right here, and the maximum is ignored, since a
    // shortened numeral or word would mean something else.
    std::u16string s = formatInteger(value, m.number);
    padRight(s, m.minWidth);
    return s;
  }
  // A maximum width on the year drops its high-order digits ("[Y01]": 17).
  if (m.component == u'Y' && m.maxWidth > 0 && m.maxWidth < 19) {
    int64_t modulus = 1;
    for (int i = 0; i < m.maxWidth; ++i) modulus *= 10;
    value = (value < 0 ? -value : value) % modulus;
  }
  return formatInteger(value, m.number, m.minWidth);
}

std::u16string markerText(const Marker& m, const Fields& f, int offset) {
  switch (m.kind) {
    case Kind::Timezone:
    case Kind::Military: return timezoneText(m, offset);
    case Kind::Name: {
      std::u16string s = nameText(nameOf(m.component, f), m);
      padRight(s, m.minWidth);
      return s;
    }
    case Kind::Number: break;
  }
  if (m.component == u'f') return fractionText(m, f.millis);
  return numberText(m, numberValue(m.component, f));
}

// ---- Parsing ----

struct Candidate {
  // The end is the index just past the reading, in UTF-16 units. The value is the component's
  // number, which for zones is the offset in minutes and for literals a mere 0.
  size_t end;
  int64_t value;
};

// Folds ASCII letters only; other characters must be equal as they stand.
bool equalsIgnoringCase(std::u16string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lowerAscii(text[i]) != lowerAscii(char16_t(word[i]))) return false;
  return true;
}

void nameCandidates(const Marker& m, std::u16string_view text, size_t pos,
                    std::vector<Candidate>& out) {
  std::vector<std::string_view> names;
  switch (m.component) {
    case u'M':
    case u'x': names.assign(std::begin(kMonths), std::end(kMonths)); break;
    case u'F': names.assign(std::begin(kDays), std::end(kDays)); break;
    case u'P': names = {"am", "pm"}; break;
    case u'C': names = {"ISO"}; break;
    default: names = {"BC", "AD"}; break;
  }
  // The value is the position in the list plus one, so "pm" is 2, which is what record tests for.
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view full = names[i];
    // The full name is tried before the form cut to the maximum width, so a width of 3 accepts
    // "September" and "Sep" alike. A name gives one candidate at most, but names that share a cut
    // form each give their own.
    for (std::string_view form : {full, full.substr(0, m.maxWidth > 0 ? size_t(m.maxWidth) : full.size())}) {
      if (pos + form.size() <= text.size() && equalsIgnoringCase(text.substr(pos, form.size()), form)) {
        out.push_back({pos + form.size(), int64_t(i) + 1});
        break;
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.end > b.end; });
}

// The digit at text[k] (of the family whose zero is `zero`, also outside the
// BMP) and the UTF-16 units it takes; -1 for anything else.
int digitAt(std::u16string_view text, size_t k, char32_t zero, size_t& units) {
  // At the end of the text units keeps its old value, so callers look at the result before they
  // advance.
  if (k >= text.size()) return -1;
  char32_t c = text[k];
  units = 1;
  if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00);
    units = 2;
  }
  return c >= zero && c <= zero + 9 ? int(c - zero) : -1;
}

// Needs exactly count digits. The index moves even when a later digit is missing, so callers pass
// a copy that they can drop on failure.
int zoneDigits(std::u16string_view text, size_t& i, int count, char32_t zero) {
  int v = 0;
  for (int k = 0; k < count; ++k) {
    size_t units = 1;
    int d = digitAt(text, i, zero, units);
    if (d < 0) return -1;
    v = v * 10 + d;
    i += units;
  }
  return v;
}

// "Z", a military letter, or a sign, one or two hour digits and optional
// minutes (with or without a separator); "[z]" starts with "GMT".
void timezoneCandidates(const Marker& m, std::u16string_view text, size_t pos,
                        std::vector<Candidate>& out) {
  size_t i = pos;
  if (m.component == u'z') {
    if (!equalsIgnoringCase(text.substr(i, 3), "GMT")) return;
    i += 3;
    // "GMT" with no sign after it is a complete reading with offset zero.
    if (i >= text.size() || (text[i] != u'+' && text[i] != u'-')) out.push_back({i, 0});
  }
  // Accepted for every zone marker, whatever its layout.
  if (i < text.size() && text[i] == u'Z') {
    out.push_back({i + 1, 0});
    return;
  }
  if (m.kind == Kind::Military && i < text.size()) {
    static constexpr std::u16string_view kEast = u"ABCDEFGHIKLM", kWest = u"NOPQRSTUVWXY";
    size_t e = kEast.find(text[i]), w = kWest.find(text[i]);
    if (e != std::u16string_view::npos) out.push_back({i + 1, int64_t(e + 1) * 60});
    if (w != std::u16string_view::npos) out.push_back({i + 1, -int64_t(w + 1) * 60});
  }
  if (i >= text.size() || (text[i] != u'+' && text[i] != u'-')) return;
  int sign = text[i] == u'-' ? -1 : 1;
  size_t start = ++i;
  char32_t zero = m.kind == Kind::Military ? U'0' : m.number.zeroDigit;
  std::u16string separatorText;
  if (m.kind == Kind::Timezone && m.separator != 0) appendCodePoint(separatorText, m.separator);
  std::vector<Candidate> found;
  // Both hour lengths are tried, whatever the marker's layout. "+0530" can be 05 and 30, 0 and 53,
  // 05 alone or 0 alone; sorting by end puts the longest first, so 330 minutes is tried before the
  // others.
  for (int hourDigits = 1; hourDigits <= 2; ++hourDigits) {
    size_t j = start;
    int hours = zoneDigits(text, j, hourDigits, zero);
    if (hours < 0) continue;
    found.push_back({j, sign * hours * 60});
    size_t k = j;
    // The marker's own separator, or the usual ones.
    if (m.kind == Kind::Timezone && m.separator != 0 && m.separator != U':' &&
        text.substr(k).starts_with(separatorText))
      k += separatorText.size();
    else if (k < text.size() && (text[k] == u':' || text[k] == u'.'))
      ++k;
    int minutes = zoneDigits(text, k, 2, zero);
    // When no valid minutes follow, the reading with hours alone, already stored above, still
    // stands.
    if (minutes >= 0 && minutes < 60) found.push_back({k, sign * (hours * 60 + minutes)});
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.end > b.end; });
  out.insert(out.end(), found.begin(), found.end());
}

void fractionCandidates(const Marker& m, std::u16string_view text, size_t pos,
                        std::vector<Candidate>& out) {
  char32_t zero = m.number.zeroDigit;
  size_t end = pos, units = 1;
  int64_t millis = 0;
  std::vector<Candidate> found;
  for (int digits = 0; m.maxWidth == 0 || digits < m.maxWidth; ++digits) {
    int d = digitAt(text, end, zero, units);
    if (d < 0) break;
    end += units;
    // Digits past the milliseconds are cut.
    if (digits < 3) millis = millis * 10 + d;
    // The digits read so far are a fraction of a second and are scaled to three places: "5" is
    // 500, "05" is 50, and "1234" is 123.
    int64_t scaled = millis;
    for (int k = digits + 1; k < 3; ++k) scaled *= 10;
    found.push_back({end, scaled});
  }
  // Readings were found from short to long and are handed over in reverse, the longest first.
  out.insert(out.end(), found.rbegin(), found.rend());
}

// Lists the readings of one item at one position, in the order in which the search should try
// them. An empty list means that the item cannot stand there.
std::vector<Candidate> candidates(const Item& item, std::u16string_view text, size_t pos) {
  std::vector<Candidate> out;
  if (!item.marker) {
    if (text.substr(pos).starts_with(item.literal)) out.push_back({pos + item.literal.size(), 0});
    return out;
  }
  const Marker& m = *item.marker;
  switch (m.kind) {
    case Kind::Name: nameCandidates(m, text, pos, out); break;
    case Kind::Timezone:
    case Kind::Military: timezoneCandidates(m, text, pos, out); break;
    case Kind::Number:
      if (m.component == u'f' && m.number.style == NumberStyle::Decimal) {
        fractionCandidates(m, text, pos, out);
      } else {
        for (const IntegerMatch& im : matchInteger(m.number, text, pos, m.maxWidth))
          out.push_back({im.end, im.value});
      }
      break;
  }
  if (item.shortestFirst) std::reverse(out.begin(), out.end());
  return out;
}

// The fewest and the most characters an item can take (kUnbounded: no limit).
constexpr size_t kUnbounded = SIZE_MAX / 4;

// Must never exceed a real reading's length: these sums rule positions out before they are tried,
// and too high a figure would lose valid texts.
size_t shortestReading(const Item& item) {
  if (!item.marker) return item.literal.size();
  return item.marker->component == u'z' ? 3 : 1;
}

size_t longestReading(const Item& item) {
  if (!item.marker) return item.literal.size();
  const Marker& m = *item.marker;
  switch (m.kind) {
    case Kind::Name: return 9;  // "September", also when a width allows an abbreviation
    case Kind::Timezone:
    case Kind::Military: return 16;  // "GMT+05:30", digits and separator perhaps beyond the BMP
    case Kind::Number: break;
  }
  // Leading zeros and number words have no length limit; a maximum width
  // bounds the digits (each perhaps two UTF-16 units, with a sign, separators
  // and an ordinal suffix around them).
  bool words = m.number.style == NumberStyle::WordsLower || m.number.style == NumberStyle::WordsUpper ||
               m.number.style == NumberStyle::WordsTitle;
  // Here the error must be on the high side, for the same reason: too low a figure would reject
  // texts that fit.
  if (words || m.maxWidth <= 0) return kUnbounded;
  // Letters and numerals are read whole whatever the width ("MMMDCCCLXXXVIII").
  size_t lettered = m.number.style == NumberStyle::Decimal ? 0 : 16;
  return std::max(lettered, 1 + size_t(m.maxWidth) * 4 + 2);
}

// Whether a reading of the item can begin with a digit whose zero is `zero`.
bool mayStartWithDigit(const Item& item, char32_t zero) {
  size_t units = 1;
  // Only the first character of a literal decides.
  if (!item.marker) return digitAt(item.literal, 0, zero, units) >= 0;
  const Marker& m = *item.marker;
  if (m.kind != Kind::Number) return false;
  // Decimals, and letters and numerals through their decimal fallback.
  return m.number.style != NumberStyle::WordsLower && m.number.style != NumberStyle::WordsUpper &&
         m.number.style != NumberStyle::WordsTitle;
}

// Finds one reading of the whole text, trying longer readings of each item
// first. Failed (item, position) pairs are remembered, and positions from
// which the remaining items could not take exactly the rest of the text are
// never tried, so the search stays polynomial; the explicit stack keeps long
// pictures off the C++ stack.
std::optional<std::vector<int64_t>> matchPicture(const std::vector<Item>& items,
                                                 std::u16string_view text) {
  // The frame's place on the stack is the index of its item. next points one past the option in
  // use.
  struct Frame {
    size_t pos;
    std::vector<Candidate> options;
    size_t next = 0;
  };
  const size_t n = text.size();
  // What the items from i on need at least, and can take at most.
  std::vector<size_t> minRest(items.size() + 1, 0), maxRest(items.size() + 1, 0);
  for (size_t i = items.size(); i-- > 0;) {
    minRest[i] = std::min(kUnbounded, minRest[i + 1] + shortestReading(items[i]));
    maxRest[i] = std::min(kUnbounded, maxRest[i + 1] + longestReading(items[i]));
  }
  if (minRest[0] > n || maxRest[0] < n) return std::nullopt;
  auto hopeless = [&](size_t item, size_t pos) {
    return n - pos < minRest[item] || n - pos > maxRest[item];
  };

  // One bit per (item, position) while that stays small, a hash set beyond.
  const uint64_t states = uint64_t(items.size()) * (n + 1);
  // Up to 2^27 states the bits take at most 16 MiB. A picture has at least one item here, so the
  // vector is empty only when the set is in use, and emptiness can serve as the switch.
  std::vector<bool> failedBits(states <= (uint64_t(1) << 27) ? size_t(states) : 0);
  std::unordered_set<uint64_t> failedSet;
  // Each item has n + 1 positions, because a reading may also end at the very end of the text.
  auto key = [&](size_t item, size_t pos) { return uint64_t(item) * (n + 1) + pos; };
  auto failed = [&](size_t item, size_t pos) {
    return failedBits.empty() ? failedSet.count(key(item, pos)) > 0 : bool(failedBits[key(item, pos)]);
  };
  auto markFailed = [&](size_t item, size_t pos) {
    if (failedBits.empty()) failedSet.insert(key(item, pos));
    else failedBits[key(item, pos)] = true;
  };

  // Pictures of many adjacent markers over long runs of digits have so many
  // readings that trying them all would hold up the evaluation for minutes;
  // past this many steps the reading stops with an error instead.
  constexpr size_t kMaxSteps = size_t(1) << 22;
  size_t steps = 0;
  auto options = [&](size_t item, size_t pos) {
    std::vector<Candidate> out = candidates(items[item], text, pos);
    // Counted before the filtering below, plus one for the call itself, so that positions without
    // a reading also use up steps.
    steps += out.size() + 1;
    if (steps > kMaxSteps)
      throw PlainError("$toMillis: the picture allows too many readings of the text to try them all");
    // A run of fraction digits can only stop short of its end when what
    // follows can begin with a digit; otherwise only the whole run counts.
    const std::optional<Marker>& m = items[item].marker;
    if (m && m->component == u'f' && m->kind == Kind::Number &&
        m->number.style == NumberStyle::Decimal && out.size() > 1 &&
        (item + 1 == items.size() || !mayStartWithDigit(items[item + 1], m->number.zeroDigit))) {
      auto longest = std::max_element(out.begin(), out.end(),
                                      [](const Candidate& a, const Candidate& b) { return a.end < b.end; });
      out = {*longest};
    }
    // Drops options whose end leaves the next item no chance, so dead ends do not reach the stack.
    // The last item has no successor and is checked against the end of the text in the loop.
    std::erase_if(out, [&](const Candidate& c) {
      return item + 1 < items.size() && (hopeless(item + 1, c.end) || failed(item + 1, c.end));
    });
    return out;
  };

  std::vector<Frame> stack;
  if (hopeless(0, 0)) return std::nullopt;
  stack.push_back({0, options(0, 0)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.options.size()) {
      // All options from here have failed. Remembering it keeps other paths that reach the same
      // item and position from repeating the work.
      markFailed(stack.size() - 1, top.pos);
      stack.pop_back();
      continue;
    }
    size_t end = top.options[top.next++].end;
    size_t item = stack.size();
    if (item == items.size()) {
      // The last item has to end exactly where the text does; a shorter reading is passed over and
      // the next one tried.
      if (end != n) continue;
      std::vector<int64_t> values;
      // Each next was advanced when its option was taken, so the chosen one is at next - 1. The
      // values line up with the items.
      for (const Frame& f : stack) values.push_back(f.options[f.next - 1].value);
      return values;
    }
    // The options were filtered when the frame was made; this position may have failed since then.
    if (failed(item, end)) continue;
    // Growing the stack may move its frames, so the reference to the top is not used after this;
    // the end was copied before.
    stack.push_back({end, options(item, end)});
  }
  return std::nullopt;
}

// An unset value means that the picture had no such marker, which instantOf treats differently
// from zero.
struct Parsed {
  std::optional<int64_t> year, month, day, dayOfYear, hour24, hour12, pm, minute, second, millis,
      offset;
  int yearWidth = 0;  // a truncated year's number of digits
};

// When a component occurs twice in a picture, the later value replaces the earlier.
void record(Parsed& p, const Marker& m, int64_t v) {
  switch (m.component) {
    case u'Y':
      p.year = v;
      // Decimal years limited to fewer than four digits are taken as cut, and instantOf puts the
      // missing high digits back.
      p.yearWidth = m.number.style == NumberStyle::Decimal && m.maxWidth > 0 && m.maxWidth < 4
                        ? m.maxWidth
                        : 0;
      break;
    case u'M': p.month = v; break;
    case u'D': p.day = v; break;
    case u'd': p.dayOfYear = v; break;
    case u'H': p.hour24 = v; break;
    case u'h': p.hour12 = v; break;
    case u'P': p.pm = v == 2; break;
    case u'm': p.minute = v; break;
    case u's': p.second = v; break;
    case u'f': p.millis = v; break;
    case u'Z':
    case u'z': p.offset = v; break;
    default: break;  // day names, calendar and era add nothing to a full date
  }
}

// An absent value passes, so optional components need no test of their own.
bool inRange(const std::optional<int64_t>& v, int64_t lo, int64_t hi) {
  return !v || (*v >= lo && *v <= hi);
}

// A picture whose components leave a gap cannot name one instant.
void checkSpecified(const std::vector<Item>& items) {
  std::u16string used;
  for (const Item& item : items)
    if (item.marker) used.push_back(item.marker->component);
  auto has = [&](char16_t c) { return used.find(c) != std::u16string::npos; };
  if (has(u'Y') && has(u'D') && !has(u'M') && !has(u'd'))
    fail("D3136", "Date/time is underspecified - year and day specified but no month");
  if (!has(u'H') && !has(u'h') && (has(u'm') || has(u's') || has(u'f')))
    fail("D3136", "Date/time is underspecified - time components specified but no hour");
  if (!has(u'm') && (has(u's') || has(u'f')))
    fail("D3136", "Date/time is underspecified - seconds/fractional seconds specified but no minutes");
}

std::optional<int64_t> instantOf(const Parsed& p, int64_t nowMillis) {
  CivilDate now = civilFromDays(floorDiv(nowMillis, kMillisPerDay));
  bool hasDate = p.year || p.month || p.day || p.dayOfYear;
  int64_t year = now.year;
  if (p.year) {
    year = *p.year;
    // The high digits come from the current year: with width 2 and a current year of 2024, a 17
    // becomes 17 + 2024 - 24 = 2017.
    if (p.yearWidth > 0) {
      int64_t modulus = 1;
      for (int i = 0; i < p.yearWidth; ++i) modulus *= 10;
      if (year >= 0 && year < modulus) year += now.year - now.year % modulus;
    }
  }
  if (year < -kMaxYear || year > kMaxYear) return std::nullopt;
  int64_t days;
  // A day of the year settles the date alone; a month or day read beside it is ignored.
  if (p.dayOfYear) {
    if (!inRange(p.dayOfYear, 1, isLeap(year) ? 366 : 365)) return std::nullopt;
    days = daysFromCivil(year, 1, 1) + *p.dayOfYear - 1;
  } else {
    // Parts larger than the given ones come from the current UTC date, smaller ones start at 1. A
    // year alone is January 1, a day alone falls in the current month, and a time alone is today.
    int64_t month = p.month ? *p.month : (p.year ? 1 : (p.day || !hasDate ? now.month : 1));
    if (month < 1 || month > 12) return std::nullopt;
    int64_t day = p.day ? *p.day : (hasDate ? 1 : now.day);
    if (day < 1 || day > daysInMonth(year, int(month))) return std::nullopt;
    days = daysFromCivil(year, int(month), int(day));
  }

  int64_t hour = 0;
  if (p.hour24) {
    if (!inRange(p.hour24, 0, 23)) return std::nullopt;
    hour = *p.hour24;
  } else if (p.hour12) {
    if (!inRange(p.hour12, 1, 12)) return std::nullopt;
    // The remainder turns 12 into 0 before the half day is added: 12 am is 0, 12 pm is 12, 1 pm is
    // 13. Without an am/pm marker the hour stands as read.
    hour = p.pm ? *p.hour12 % 12 + (*p.pm ? 12 : 0) : *p.hour12;
  }
  // 5999 minutes is 99 hours and 59 minutes, the largest offset that two hour digits can spell.
  if (!inRange(p.minute, 0, 59) || !inRange(p.second, 0, 59) || !inRange(p.offset, -5999, 5999))
    return std::nullopt;
  int64_t time = ((hour * 60 + p.minute.value_or(0)) * 60 + p.second.value_or(0)) * 1000 +
                 p.millis.value_or(0);
  // The text gives local time, so the offset is subtracted: 12:00 at +01:00 is 11:00 UTC.
  return days * kMillisPerDay + time - p.offset.value_or(0) * 60000;
}

// ---- ISO 8601 ----

void appendDigits(std::u16string& out, int64_t value, int width) {
  std::string d = std::to_string(value);
  if (d.size() < size_t(width)) d.insert(0, size_t(width) - d.size(), '0');
  out += ascii(d);
}

// A cursor over one text: the helpers move pos_ forward and throw on a mismatch, so an object is
// good for one read(). It holds a view, so the text must outlive it.
class IsoReader {
 public:
  explicit IsoReader(std::u16string_view text) : text_(text) {}

  int64_t read() {
    int64_t year = yearPart();
    int month = 1, day = 1;
    int64_t time = 0, offset = 0;
    // Month and day may be left out and then count as 1, so "2017" is 2017-01-01. A time needs at
    // least hours and minutes.
    if (take(u'-')) {
      month = int(digits(2));
      if (take(u'-')) day = int(digits(2));
    }
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) bad();
    if (take(u'T')) {
      int64_t hour = digits(2);
      expect(u':');
      int64_t minute = digits(2);
      int64_t second = 0, millis = 0;
      if (take(u':')) {
        second = digits(2);
        if (take(u'.')) millis = fraction();
      }
      if (hour > 23 || minute > 59 || second > 59) bad();
      time = ((hour * 60 + minute) * 60 + second) * 1000 + millis;
      offset = zone();
    }
    // Text left over after a valid date is an error.
    if (pos_ != text_.size()) bad();
    // The first and last day of the range are only partly representable.
    __int128 instant = __int128(daysFromCivil(year, month, day)) * kMillisPerDay + time - offset * 60000;
    if (instant < INT64_MIN || instant > INT64_MAX) bad();
    return int64_t(instant);
  }

 private:
  [[noreturn]] void bad() const { fail("D3110", "Invalid ISO 8601 format: " + toUtf8(text_)); }

  // Moves on only when the character matches, so it serves as a test for optional parts.
  bool take(char16_t c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char16_t c) {
    if (!take(c)) bad();
  }
  bool isDigit() const { return pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9'; }
  int64_t digits(int count) {
    int64_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (!isDigit()) bad();
      v = v * 10 + (text_[pos_++] - u'0');
    }
    return v;
  }
  // Four digits, or a sign and six to nine (the expanded form for far years).
  int64_t yearPart() {
    int64_t sign = take(u'+') ? 1 : take(u'-') ? -1 : 0;
    if (sign == 0) return digits(4);
    int64_t year = digits(6);
    for (int i = 6; i < 9 && isDigit(); ++i) year = year * 10 + (text_[pos_++] - u'0');
    return sign * year;
  }
  int64_t fraction() {
    if (!isDigit()) bad();
    int64_t millis = 0;
    // The first three digits weigh 100, 10 and 1, so ".5" is 500. Later digits are read past but
    // add nothing.
    for (int i = 0; isDigit(); ++i, ++pos_)
      if (i < 3) millis += (text_[pos_] - u'0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
    return millis;
  }
  int64_t zone() {
    if (take(u'Z')) return 0;
    // No zone at all means UTC.
    if (pos_ >= text_.size() || (text_[pos_] != u'+' && text_[pos_] != u'-')) return 0;
    int64_t sign = text_[pos_++] == u'-' ? -1 : 1;
    int64_t hours = digits(2), minutes = 0;
    // Minutes are optional, with or without the colon: "+05", "+05:30" and "+0530" are all read.
    if (take(u':') || isDigit()) minutes = digits(2);
    if (hours > 23 || minutes > 59) bad();
    return sign * (hours * 60 + minutes);
  }

  std::u16string_view text_;
  size_t pos_ = 0;
};

}  // namespace

struct DateTimePicture::Compiled {
  std::vector<Item> items;
};

// Throws when the picture is malformed, so an object that exists always has a usable list of
// items.
DateTimePicture::DateTimePicture(std::u16string_view picture)
    : compiled_(std::make_unique<Compiled>(Compiled{compilePicture(picture, Mode::Format)})) {}
// Defined here, where Compiled is a complete type, because the unique_ptr has to be able to delete
// it; the same holds for the moves below.
DateTimePicture::~DateTimePicture() = default;
DateTimePicture::DateTimePicture(DateTimePicture&&) noexcept = default;
DateTimePicture& DateTimePicture::operator=(DateTimePicture&&) noexcept = default;

std::u16string DateTimePicture::format(int64_t millis, int offsetMinutes) const {
  Fields f = fieldsOf(millis, offsetMinutes);
  std::u16string out;
  out.reserve(64);
  for (const Item& item : compiled_->items)
    out += item.marker ? markerText(*item.marker, f, offsetMinutes) : item.literal;
  return out;
}

std::u16string formatDateTime(int64_t millis, std::u16string_view picture, int offsetMinutes) {
  // Expressions usually format many instants by one picture: keep the last.
  thread_local std::u16string lastText;
  // Built from the empty lastText above, so the text and the compiled picture match from the first
  // call. The order of the two declarations matters.
  thread_local DateTimePicture last(lastText);
  if (lastText != picture) {
    // Compiled before the text is stored: if the picture throws, the old pair is still whole and
    // still matches.
    last = DateTimePicture(picture);
    lastText = picture;
  }
  return last.format(millis, offsetMinutes);
}

// Takes exactly a sign and four digits, so "-0530" gives -330, while "+05:30" and "Z" give
// nullopt.
std::optional<int> parseTimezoneOffset(std::u16string_view text) {
  if (text.size() != 5 || (text[0] != u'+' && text[0] != u'-')) return std::nullopt;
  int v[4];
  for (int i = 0; i < 4; ++i) {
    if (text[i + 1] < u'0' || text[i + 1] > u'9') return std::nullopt;
    v[i] = text[i + 1] - u'0';
  }
  int hours = v[0] * 10 + v[1], minutes = v[2] * 10 + v[3];
  if (hours > 23 || minutes > 59) return std::nullopt;
  return (text[0] == u'-' ? -1 : 1) * (hours * 60 + minutes);
}

std::u16string formatIsoDateTime(int64_t millis, int offsetMinutes) {
  Fields f = fieldsOf(millis, offsetMinutes);
  std::u16string out;
  if (f.date.year >= 0 && f.date.year <= 9999) {
    appendDigits(out, f.date.year, 4);
  } else {
    // Years outside 0..9999 get a sign and at least six digits, which is the form IsoReader reads
    // back: 12017 is written "+012017".
    out.push_back(f.date.year < 0 ? u'-' : u'+');
    appendDigits(out, f.date.year < 0 ? -f.date.year : f.date.year, 6);
  }
  out.push_back(u'-');
  appendDigits(out, f.date.month, 2);
  out.push_back(u'-');
  appendDigits(out, f.date.day, 2);
  out.push_back(u'T');
  appendDigits(out, f.hour, 2);
  out.push_back(u':');
  appendDigits(out, f.minute, 2);
  out.push_back(u':');
  appendDigits(out, f.second, 2);
  out.push_back(u'.');
  appendDigits(out, f.millis, 3);
  if (offsetMinutes == 0) {
    out.push_back(u'Z');
  } else {
    out.push_back(offsetMinutes < 0 ? u'-' : u'+');
    appendDigits(out, std::abs(offsetMinutes) / 60, 2);
    out.push_back(u':');
    appendDigits(out, std::abs(offsetMinutes) % 60, 2);
  }
  return out;
}

int64_t parseIsoDateTime(std::u16string_view text) { return IsoReader(text).read(); }

// nullopt means that the text does not fit or names no possible date, such as February 30; a
// faulty picture throws instead.
std::optional<int64_t> parseDateTime(std::u16string_view text, std::u16string_view picture,
                                     int64_t nowMillis) {
  // Expressions usually read many texts by one picture: keep the last; a
  // picture that fails to compile or is underspecified is never kept.
  thread_local std::u16string lastText;
  thread_local std::optional<std::vector<Item>> last;
  // last is unset at first, so an empty picture is not mistaken for one that was already compiled.
  if (!last || lastText != picture) {
    last.reset();
    std::vector<Item> compiled = compilePicture(picture, Mode::Parse);
    checkSpecified(compiled);
    // Done after compiling, because the choice depends on the item that follows. The last item is
    // left out, as it has no neighbour to leave digits for.
    for (size_t i = 0; i + 1 < compiled.size(); ++i) {
      const std::optional<Marker>& m = compiled[i].marker;
      compiled[i].shortestFirst = m && compiled[i + 1].marker && m->kind == Kind::Number &&
                                  m->number.style == NumberStyle::Decimal && m->maxWidth == 0;
    }
    last = std::move(compiled);
    lastText = picture;
  }
  const std::vector<Item>& items = *last;
  // matchPicture needs at least one item, so the empty picture is settled here: it fits only empty
  // text, and instantOf then gives the start of the current UTC day.
  std::optional<std::vector<int64_t>> values =
      items.empty() ? (text.empty() ? std::make_optional(std::vector<int64_t>()) : std::nullopt)
                    : matchPicture(items, text);
  if (!values) return std::nullopt;
  Parsed p;
  // The values run parallel to the items; those of literals are placeholders and are skipped.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].marker) record(p, *items[i].marker, (*values)[i]);
  return instantOf(p, nowMillis);
}

}  // namespace orvane
