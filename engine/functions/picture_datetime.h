// Instants as text and back: ISO 8601, and pictures after the XPath/XQuery
// F&O 3.1 format-dateTime rules (markers such as "[Y0001]", "[MNn]", "[D1o]",
// "[h#1]", "[P]", "[Z01:01t]" between literal text; "[[" and "]]" are
// literal brackets). An instant is milliseconds since 1970-01-01T00:00:00Z;
// an offset is minutes east of UTC. Broken pictures raise JsonataException.
//
//   formatIsoDateTime(1510067557121)              == u"2017-11-07T15:12:37.121Z"
//   parseIsoDateTime(u"2017-11-07")               == 1510012800000   (D3110 otherwise)
//   formatDateTime(1510067557121, u"[M01]/[D01]/[Y0001] [h#1]:[m01][P]")
//                                                 == u"11/07/2017 3:12pm"
//   formatDateTime(1510067557121, u"[H01]:[m01] [z]", *parseTimezoneOffset(u"-0500"))
//                                                 == u"10:12 GMT-05:00"
//   parseDateTime(u"10/12/2018", u"[D]/[M]/[Y]", now) == 1544400000000
//
// `now` fills what a parsed text leaves out (no year: the current year).
// formatDateTime and parseDateTime keep the last picture they compiled (per
// thread).
// Reuse a compiled picture to format many instants:
//
//   DateTimePicture picture(u"[Y0001]-[M01]-[D01]");
//   for (int64_t t : instants) out.push_back(picture.format(t));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// "+HHMM" or "-HHMM" as minutes; std::nullopt for any other text.
std::optional<int> parseTimezoneOffset(std::u16string_view text);

// "2017-11-07T15:12:37.121Z"; with an offset "2017-11-07T10:12:37.121-05:00".
// Years outside 0..9999 are written with a sign and at least six digits.
std::u16string formatIsoDateTime(int64_t millis, int offsetMinutes = 0);

// A date ("2017-11-07", also "2017-11" and "2017": midnight UTC) or a date
// and time ("T15:12", optional ":37", optional fraction, optional "Z" or
// offset; no zone means UTC). Other text raises D3110.
int64_t parseIsoDateTime(std::u16string_view text);

class DateTimePicture {
 public:
  explicit DateTimePicture(std::u16string_view picture);
  ~DateTimePicture();
  DateTimePicture(DateTimePicture&&) noexcept;
  DateTimePicture& operator=(DateTimePicture&&) noexcept;

  std::u16string format(int64_t millis, int offsetMinutes = 0) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

std::u16string formatDateTime(int64_t millis, std::u16string_view picture, int offsetMinutes = 0);

// The instant the whole text denotes when read by the picture, or
// std::nullopt when the text does not match or names an impossible date.
// A picture that allows millions of readings (many adjacent markers over a
// long run of digits) raises PlainError rather than trying them all.
std::optional<int64_t> parseDateTime(std::u16string_view text, std::u16string_view picture,
                                     int64_t nowMillis);

}  // namespace orvane
