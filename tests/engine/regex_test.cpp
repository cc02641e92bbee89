// The regular-expression layer: ECMAScript behaviour on PCRE2 (table in
// cases/regex/*.regex), bounded matching, long subjects and the shared
// compiled form; and the pattern functions end to end (cases/patterns/*.cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "case_table.h"
#include "functions/regex.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

// One "===" block of a .regex file. A case needs either matches or error; when both are set, the
// test looks at error alone.
struct RegexCase {
  std::string file;
  int line = 0;
  std::string name;
  std::string testName;
  std::string pattern;
  std::string flags;
  // Kept as written and parsed only in the test, so JSON escapes can spell line breaks and other
  // characters a one-line value cannot hold.
  std::string subject;  // JSON string
  std::optional<std::string> matches;
  std::optional<std::string> error;
};

// Carriage returns go too, so a file with CRLF line ends loads like one with LF; a blank string
// gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// "/pattern/flags": the pattern runs to the last slash.
void splitLiteral(const std::string& literal, RegexCase& c) {
  // Searching from the end leaves slashes inside the pattern alone: "/a\/b/gi" has its last slash
  // at 5, giving the pattern "a\/b" and the flags "gi".
  size_t last = literal.rfind('/');
  c.pattern = literal.substr(1, last - 1);
  c.flags = literal.substr(last + 1);
}

std::vector<RegexCase> loadRegexCases() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(ORVANE_CASES_DIR) / "regex"))
    if (e.path().extension() == ".regex") files.push_back(e.path());
  // Directory order is unspecified; sorting keeps the case order, and with it the _2, _3 suffixes
  // of repeated names, the same on every machine.
  std::sort(files.begin(), files.end());
  std::vector<RegexCase> cases;
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      if (line.rfind("===", 0) == 0) {
        RegexCase c;
        c.file = f.filename().string();
        c.line = n;
        c.name = trim(line.substr(3));
        cases.push_back(c);
        continue;
      }
      // Lines before the first "===" have no case to go to and are skipped. A comment needs its
      // "#" in column 0.
      if (trim(line).empty() || line[0] == '#' || cases.empty()) continue;
      // Only the first colon splits, so "regex: /(?:a)/" gives the key "regex" and keeps the colon
      // in the value.
      size_t colon = line.find(':');
      std::string key = line.substr(0, colon);
      std::string value = trim(line.substr(colon + 1));
      RegexCase& c = cases.back();
      if (key == "regex") splitLiteral(value, c);
      else if (key == "subject") c.subject = value;
      else if (key == "matches") c.matches = value;
      else if (key == "error") c.error = value;
      else ADD_FAILURE() << f << ":" << n << ": unknown key " << key;
    }
  }
  // Runs once over the cases of all files, because names must be unique across the whole suite.
  // Inside orvane, testing means orvane::testing, hence the leading :: wherever gtest's own is
  // meant.
  testing::assignTestNames(cases);
  return cases;
}

// The matches in the table's notation: [[start, end, group...], ...].
std::string matchesJson(const std::vector<RegexMatch>& matches) {
  Array list;
  for (const RegexMatch& m : matches) {
    Array row{Value::integer(int64_t(m.start)), Value::integer(int64_t(m.end))};
    // A group that took no part becomes null, distinct from one that matched the empty text: a(b)?
    // on "a" gives [[0,1,null]].
    for (const auto& g : m.groups) row.push_back(g ? Value::string(*g) : Value::null());
    list.push_back(Value::array(std::move(row)));
  }
  return writeJson(Value::array(std::move(list)), JsonStyle::Compact);
}

class EcmaScriptTable : public ::testing::TestWithParam<RegexCase> {};

TEST_P(EcmaScriptTable, BehavesAsEcmaScript) {
  const RegexCase& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " /" + c.pattern + "/" + c.flags);
  String pattern = fromUtf8(c.pattern), flags = fromUtf8(c.flags);
  if (c.error) {
    try {
      // A bad pattern must throw from the constructor, before any matching.
      JsonataRegex re(pattern, flags);
      FAIL() << "compiled, expected an error containing: " << *c.error;
    } catch (const PlainError& e) {
      // The table holds a part of the message, not its full text.
      EXPECT_NE(e.toString().find(*c.error), std::string::npos) << e.toString();
    }
    return;
  }
  // Stops the test here, since c.matches is dereferenced below.
  ASSERT_TRUE(c.matches) << "case has neither matches nor error";
  JsonataRegex re(pattern, flags);
  String subject(parseJson(c.subject).asString());
  std::vector<RegexMatch> matches = re.allMatches(subject);
  // The expected text is parsed and written again, so spacing in the table does not matter.
  EXPECT_EQ(matchesJson(matches), writeJson(parseJson(*c.matches), JsonStyle::Compact));
  EXPECT_EQ(re.hasMatch(subject), !matches.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EcmaScriptTable, ::testing::ValuesIn(loadRegexCases()),
                         [](const ::testing::TestParamInfo<RegexCase>& info) {
                           return info.param.testName;
                         });

// Covers errors from compiling and from matching alike. No error gives "", which fails the
// callers' searches for message text.
std::string errorText(StringView pattern, StringView flags, StringView subject) {
  try {
    JsonataRegex(pattern, flags).allMatches(subject);
  } catch (const PlainError& e) {
    return e.toString();
  }
  return "";
}

TEST(RegexLimits, CatastrophicBacktrackingEndsWithAnError) {
  // The b keeps $ from matching after the a's, and (a+)+ can split the full run of 40 in 2^39
  // ways, so plain backtracking would practically never finish.
  String subject(40, u'a');
  subject += u'b';
  for (StringView flags : {u"", u"i"}) {
    std::string text = errorText(u"(a+)+$", flags, subject);
    EXPECT_NE(text.find("/(a+)+$/"), std::string::npos) << text;
    EXPECT_NE(text.find("too complex"), std::string::npos) << text;
  }
  // Giving up must surface as an error here too, not as false.
  EXPECT_THROW(JsonataRegex(u"(a+)+$", u"").hasMatch(subject), PlainError);
}

TEST(RegexLimits, LongSubjectsMatch) {
  String subject(1'000'000, u'a');
  subject += u'c';
  for (StringView pattern : {u"(?:a|b)*c", u"(a|b)*c", u"^.*$"}) {
    std::vector<RegexMatch> m = JsonataRegex(pattern, u"").allMatches(subject);
    ASSERT_EQ(m.size(), 1u) << toUtf8(pattern);
    EXPECT_EQ(m[0].end, subject.size());
  }
  // One match for each a; the closing c adds none.
  EXPECT_EQ(JsonataRegex(u"a", u"gi").allMatches(subject).size(), 1'000'000u);
}

TEST(RegexLimits, DeepNestingIsAnErrorNotACrash) {
  auto nested = [](size_t depth) {
    return String(depth, u'(') + u"a" + String(depth, u')');
  };
  EXPECT_EQ(JsonataRegex(nested(200), u"").allMatches(u"a").size(), 1u);
  std::string text = errorText(nested(100'000), u"", u"a");
  EXPECT_NE(text.find("too deeply nested"), std::string::npos) << text.substr(0, 200);
  // The pattern alone is 200,001 characters long.
  EXPECT_LT(text.size(), 300u) << "a long pattern is cut short in the message";
}

TEST(RegexLimits, AllMatchesStopsAtTheLimit) {
  JsonataRegex re(u"\\d", u"g");
  // The assertion also guards the index [1] below, where the second digit of "1a2b3" starts at 2.
  ASSERT_EQ(re.allMatches(u"1a2b3", 2).size(), 2u);
  EXPECT_EQ(re.allMatches(u"1a2b3", 2)[1].start, 2u);
  EXPECT_TRUE(re.allMatches(u"123", 0).empty());
}

TEST(RegexValue, TextFormFlagsAndGroups) {
  JsonataRegex re(u"a(b)(?<n>c)?", u"gi");
  EXPECT_EQ(re.toString(), u"/a(b)(?<n>c)?/gi");
  EXPECT_TRUE(re.global());
  EXPECT_FALSE(JsonataRegex(u"a", u"im").global());
  // Named groups count like plain ones: (b) and (?<n>c).
  EXPECT_EQ(re.groupCount(), 2u);
  std::string text = errorText(u"a", u"x", u"");
  EXPECT_NE(text.find("unknown flag x"), std::string::npos) << text;
}

TEST(RegexValue, ValuesShareOneCompiledPattern) {
  std::shared_ptr<const CompiledPattern> compiled = CompiledPattern::compile(u"b+", u"g");
  JsonataRegex first(compiled), second(compiled);
  EXPECT_EQ(first.compiled().get(), second.compiled().get());
  EXPECT_EQ(second.toString(), u"/b+/g");
  // The end is exclusive: "bb" in "abba" covers 1 and 2, so it is 3.
  EXPECT_EQ(first.allMatches(u"abba")[0].end, 3u);
}

TEST(RegexValue, OneCompiledPatternServesManyThreads) {
  std::shared_ptr<const CompiledPattern> compiled = CompiledPattern::compile(u"(\\w+)@(\\w+)", u"gi");
  String subject;
  for (int i = 0; i < 200; ++i) subject += u"Ann@Example bob@host ";
  // One slot per thread, sized before any thread starts, so the threads need no lock; the slots
  // are read only after the joins.
  std::vector<size_t> counts(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        std::vector<RegexMatch> m = compiled->allMatches(subject);
        // 200 repeats with two addresses each make 400 matches; groups[0] is the first capture,
        // not the whole match.
        if (m.size() == 400 && m[0].groups[0] == u"Ann" && m[1].groups[1] == u"host") ++counts[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t c : counts) EXPECT_EQ(c, 50u);
}

}  // namespace

// Loads every .cases file under cases/patterns and runs each case through runCase, with the path
// fast paths on and off.
INSTANTIATE_CASES(PatternFunctions, "patterns");

}  // namespace orvane
