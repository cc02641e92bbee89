// Picture strings for numbers and instants, driven by the tables in
// cases/pictures/*.tsv: one case a line, columns separated by tabs, '#'
// starts a comment line. An expected column "!CODE message" (message
// optional) expects a JsonataException with that code and message.
//
// The functions that use them run through the engine from cases/datetime/*.cases
// and cases/numeric/format_parse.cases.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "case_table.h"
#include "functions/datetime_functions.h"
#include "functions/picture_datetime.h"
#include "functions/picture_number.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

using namespace orvane;

namespace {

struct Row {
  int line;
  std::vector<std::string> cols;
  // A column missing at the end of a line reads as empty, so a table can leave out trailing
  // options or offsets. The empty string is static because the method returns a reference.
  const std::string& operator[](size_t i) const {
    static const std::string empty;
    return i < cols.size() ? cols[i] : empty;
  }
};

std::vector<Row> readTable(const std::string& name) {
  std::ifstream in(std::string(ORVANE_CASES_DIR) + "/pictures/" + name);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
  // return rows.
  EXPECT_TRUE(in) << "missing table " << name;
  std::vector<Row> rows;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // Skipped lines still advance n, so a row's number matches its line in the table file.
    if (line.empty() || line[0] == '#') continue;
    Row row{n, {}};
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      // On the last column tab is npos, and npos - start is a count that substr cuts to the end of
      // the line. Empty columns are kept: "a\t\tb" gives three.
      row.cols.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(row));
  }
  EXPECT_FALSE(rows.empty()) << name;
  return rows;
}

String u16(const std::string& s) { return fromUtf8(s); }

// Runs `produce` and compares its text (or its error) with `expected`.
template <class F>
void expectOutcome(const Row& row, const std::string& expected, F produce) {
  SCOPED_TRACE("line " + std::to_string(row.line));
  try {
    std::string got = produce();
    EXPECT_EQ(got, expected);
  } catch (const JsonataException& e) {
    // An exception where plain text was expected fails here and leaves the function. The opposite
    // case, text where an error was expected, fails the comparison above, as the text differs from
    // "!CODE".
    ASSERT_EQ(expected.substr(0, 1), "!") << "unexpected " << e.toString();
    size_t space = expected.find(' ');
    // For "!U1001 text" the space is at 6, so substr(1, 5) is "U1001". Without a space the count
    // runs past the end and takes the whole rest, and the message goes unchecked.
    EXPECT_EQ(e.code(), expected.substr(1, space - 1)) << e.toString();
    if (space != std::string::npos) {
      EXPECT_EQ(e.message(), expected.substr(space + 1));
    }
  }
}

std::string text(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "none"; }

// An empty column means offset 0. A bad offset is reported, then 0 stands in so that the case can
// go on.
int offsetOf(const std::string& s) {
  if (s.empty()) return 0;
  std::optional<int> o = parseTimezoneOffset(u16(s));
  EXPECT_TRUE(o) << "bad offset " << s;
  return o.value_or(0);
}

// Chooses the overload of formatNumber: "5" goes in as int64_t, while "5.0", "1e3", "Infinity" and
// "NaN" go in as double.
bool isReal(const std::string& s) { return s.find_first_of(".eIN") != std::string::npos; }

}  // namespace

TEST(Pictures, FormatInteger) {
  for (const Row& r : readTable("format_integer.tsv"))
    expectOutcome(r, r[2], [&] { return toUtf8(formatInteger(std::stoll(r[0]), u16(r[1]))); });
}

TEST(Pictures, ParseInteger) {
  for (const Row& r : readTable("parse_integer.tsv"))
    expectOutcome(r, r[2], [&] { return text(parseInteger(u16(r[0]), u16(r[1]))); });
}

TEST(Pictures, FormatIntegerReadsBack) {
  for (const char16_t* picture : {u"1", u"001", u"#,##0", u"a", u"A", u"i", u"I", u"w", u"W",
                                  u"Ww", u"1;o", u"w;o", u"#,##0o"}) {
    for (int64_t v : {int64_t(1), int64_t(9), int64_t(27), int64_t(99), int64_t(1000),
                      int64_t(2017), int64_t(3999), int64_t(123456789), INT64_MAX}) {
      String s = formatInteger(v, picture);
      // parseInteger gives an optional, so a text it cannot read compares unequal to v and fails
      // as well.
      EXPECT_EQ(parseInteger(s, picture), v) << toUtf8(picture) << " " << toUtf8(s);
    }
  }
}

TEST(Pictures, FormatNumber) {
  for (const Row& r : readTable("format_number.tsv")) {
    expectOutcome(r, r[2], [&] {
      DecimalFormat format;
      std::string options = r[3];
      // Options are name=value pairs joined by " | ". In "decimal-separator=, |
      // grouping-separator=." the bar is found at 19, and the next pair starts at 19 + 3 = 22. The
      // split is at the first "=", so a value may itself contain one.
      for (size_t start = 0; start < options.size();) {
        size_t bar = options.find(" | ", start);
        std::string pair = options.substr(start, bar - start);
        size_t eq = pair.find('=');
        EXPECT_TRUE(setDecimalFormatProperty(format, u16(pair.substr(0, eq)), u16(pair.substr(eq + 1))))
            << pair;
        start = bar == std::string::npos ? options.size() : bar + 3;
      }
      String out = isReal(r[0]) ? formatNumber(std::stod(r[0]), u16(r[1]), format)
                                : formatNumber(int64_t(std::stoll(r[0])), u16(r[1]), format);
      return toUtf8(out);
    });
  }
}

// Formatting keeps the last picture compiled; a change of picture or of
// decimal format, or a broken picture in between, must not reuse it wrongly.
TEST(Pictures, RepeatedPicturesGiveTheSameResults) {
  // The order of these calls is the test. The same picture comes first with the default format,
  // then with `comma`, where "," is the decimal separator: reusing the compiled form by picture
  // alone would return "1,234.50" instead of throwing.
  DecimalFormat comma;
  setDecimalFormatProperty(comma, u"decimal-separator", u",");
  setDecimalFormatProperty(comma, u"grouping-separator", u".");
  EXPECT_EQ(formatNumber(1234.5, u"#,##0.00"), u"1,234.50");
  EXPECT_THROW(formatNumber(1234.5, u"#,##0.00", comma), JsonataException);  // "##0.00" after ","
  EXPECT_EQ(formatNumber(1234.5, u"#.##0,00", comma), u"1.234,50");
  EXPECT_THROW(formatNumber(1.0, u"0.0.0"), JsonataException);
  EXPECT_EQ(formatNumber(int64_t(1234), u"#,##0.00"), u"1,234.00");
  EXPECT_EQ(formatDateTime(0, u"[Y]"), u"1970");
  EXPECT_THROW(formatDateTime(0, u"[Y"), JsonataException);
  EXPECT_EQ(formatDateTime(0, u"[Y]"), u"1970");
  EXPECT_EQ(formatDateTime(0, u""), u"");
  EXPECT_EQ(formatDateTime(0, u"[M01]"), u"01");
  EXPECT_EQ(parseDateTime(u"1970-01-02", u"[Y]-[M]-[D]", 0), 86400000);
  EXPECT_THROW(parseDateTime(u"1970 2", u"[Y] [D]", 0), JsonataException);  // underspecified
  // The same failing call again: the error must also come when the picture was the last one used.
  EXPECT_THROW(parseDateTime(u"1970 2", u"[Y] [D]", 0), JsonataException);
  EXPECT_THROW(parseDateTime(u"1970", u"[Y", 0), JsonataException);
  EXPECT_EQ(parseDateTime(u"1970-01-02", u"[Y]-[M]-[D]", 0), 86400000);
  EXPECT_EQ(parseDateTime(u"02/01/1970", u"[D]/[M]/[Y]", 0), 86400000);
  EXPECT_EQ(parseDateTime(u"1970-01-02", u"[Y]-[M]-[D]", 0), 86400000);
}

TEST(Pictures, UnknownDecimalFormatPropertyIsReported) {
  DecimalFormat format;
  // An unknown name returns false and leaves the format as it was.
  EXPECT_FALSE(setDecimalFormatProperty(format, u"decimal-point", u","));
  EXPECT_EQ(format.decimalSeparator, U'.');
}

TEST(Pictures, FormatDateTime) {
  for (const Row& r : readTable("format_datetime.tsv"))
    expectOutcome(r, r[3], [&] {
      return toUtf8(formatDateTime(std::stoll(r[0]), u16(r[1]), offsetOf(r[2])));
    });
}

TEST(Pictures, ParseDateTime) {
  for (const Row& r : readTable("parse_datetime.tsv"))
    expectOutcome(r, r[3], [&] { return text(parseDateTime(u16(r[0]), u16(r[1]), std::stoll(r[2]))); });
}

TEST(Pictures, IsoDateTime) {
  for (const Row& r : readTable("iso.tsv")) {
    // The first column picks the direction. Rows other than "format" parse r[1] and do not use
    // r[2].
    if (r[0] == "format")
      expectOutcome(r, r[3], [&] { return toUtf8(formatIsoDateTime(std::stoll(r[1]), offsetOf(r[2]))); });
    else
      expectOutcome(r, r[3], [&] { return std::to_string(parseIsoDateTime(u16(r[1]))); });
  }
}

TEST(Pictures, IsoReadsBackTheEndsOfTheRange) {
  // At the ends of the range the local time itself does not fit: INT64_MIN at -720 minutes lies
  // below int64_t, and INT64_MAX at 840 lies above it.
  for (int64_t t : {INT64_MIN, INT64_MIN + 1, INT64_MAX, int64_t(-62198755200001)}) {
    for (int offset : {0, -720, 840}) {
      String s = formatIsoDateTime(t, offset);
      EXPECT_EQ(parseIsoDateTime(s), t) << toUtf8(s);
    }
  }
  // A 64-bit count of milliseconds reaches about 292 million years from the epoch, so this year is
  // out of range.
  EXPECT_THROW(parseIsoDateTime(u"+999999999-12-31T23:59:59.999Z"), JsonataException);
}

TEST(Pictures, TimezoneArgument) {
  EXPECT_EQ(parseTimezoneOffset(u"+0530"), 330);
  EXPECT_EQ(parseTimezoneOffset(u"-0500"), -300);
  EXPECT_EQ(parseTimezoneOffset(u"+0000"), 0);
  // The sign and exactly four digits are required, without a colon; +2400 fails on the hours and
  // +0560 on the minutes.
  for (const char16_t* bad : {u"", u"0500", u"+05:00", u"+050", u"+2400", u"+0560", u"Z"})
    EXPECT_EQ(parseTimezoneOffset(bad), std::nullopt) << toUtf8(bad);
}

// Every picture formats and reads back the same instant, for instants spread
// over several centuries and both sides of the epoch.
TEST(Pictures, FormatAndParseRoundTrip) {
  // Each picture writes both the milliseconds and the zone. Without the first, part of t would be
  // lost; without the second, text written at offset 330 would read back as another instant. In
  // the picture without separators, fixed widths after the year tell the digits apart.
  const char16_t* pictures[] = {
      u"[Y0001]-[M01]-[D01]T[H01]:[m01]:[s01].[f001][Z01:01t]",
      u"[D1o] [MNn] [Y] [h]:[m01]:[s01].[f001] [P] [z]",
      u"[FNn], [Dwo] [MNn,3-3] [YI] [H]:[m]:[s]:[f001] [ZZ]",
      u"[Y][M01][D01][H01][m01][s01][f001][Z0000]",
      u"[Yw] [d] [H01]:[m01]:[s01].[f001] [Z0]",
  };
  const int offsets[] = {0, 330, -300, 60 * 14};
  for (const char16_t* picture : pictures) {
    for (int64_t t : {int64_t(1510067557121), int64_t(0), int64_t(-1), int64_t(951782400000),
                      int64_t(-6106060800000), int64_t(4102444799999)}) {
      for (int offset : offsets) {
        String s = formatDateTime(t, picture, offset);
        EXPECT_EQ(parseDateTime(s, picture, 0), t) << toUtf8(picture) << "  " << toUtf8(s);
      }
    }
  }
}

// A pathological picture must not make the reader explore every split.
TEST(Pictures, ParseOfAdjacentNumbersStaysFast) {
  // Forty day markers face 80 digits, and the trailing "x" makes each split fail. With one or more
  // digits a marker there are over 10^22 splits, so a reader that tried them all would hang here.
  // The expected outcome is no value, not an exception.
  String picture, textValue;
  for (int i = 0; i < 40; ++i) picture += u"[D]";
  textValue.assign(80, u'1');
  textValue += u"x";
  EXPECT_EQ(parseDateTime(textValue, picture, 0), std::nullopt);
}

INSTANTIATE_CASES(DateTimeCases, "datetime");

TEST(EvaluationTimestamp, IsReadOnceUntilCleared) {
  EvaluationInstant instant;
  int64_t first = instant.millis();
  // The pause lets the clock move on, so an equal second reading proves that the first was stored.
  // It also lets the reading after clear() be strictly later.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(instant.millis(), first);
  instant.clear();
  EXPECT_GT(instant.millis(), first);
}

TEST(EvaluationTimestamp, ThreadsThatRaceToSetItSeeOneInstant) {
  EvaluationInstant instant;
  std::vector<int64_t> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of `seen`, which was sized beforehand and does not
  // reallocate, so no lock is needed. The joins come before the results are read.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, &instant, i] { seen[i] = instant.millis(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::set<int64_t>(seen.begin(), seen.end()).size(), 1u);
}
