// The JSON reader and writer: table-driven round trips and errors from
// cases/json/*.jsoncases, plus the depth limit, key and text sharing, real
// texts and a large generated document.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "case_names.h"
#include "orvane/json.h"
#include "orvane/text.h"
#include "orvane/value.h"

using namespace orvane;

namespace {

struct JsonCase {
  std::string file;
  int line = 0;
  std::string name;
  std::string testName;
  std::string input;
  std::optional<std::string> compact;
  std::optional<std::string> pretty;
  std::optional<std::string> error;
  size_t offset = 0, errorLine = 0, column = 0;
  bool byValue = false;  // reformatted through its value (a repeated key)
};

std::string decodeBytes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(char(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<JsonCase> loadJsonCases(const std::string& fileName) {
  std::filesystem::path path = std::filesystem::path(ORVANE_CASES_DIR) / "json" / fileName;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<JsonCase> cases;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("===", 0) == 0) {
      JsonCase c;
      c.file = fileName;
      c.line = n;
      c.name = line.substr(4);
      cases.push_back(c);
      continue;
    }
    if (line.empty() || line[0] == '#' || cases.empty()) continue;
    JsonCase& c = cases.back();
    if (line.rfind("| ", 0) == 0 || line == "|") {
      if (!c.pretty->empty()) c.pretty->push_back('\n');
      c.pretty->append(line.size() > 2 ? line.substr(2) : "");
      continue;
    }
    size_t colon = line.find(':');
    std::string key = line.substr(0, colon);
    std::string value = colon + 1 < line.size() ? line.substr(colon + 2) : "";
    if (key == "input") c.input = value;
    else if (key == "input-bytes") c.input = decodeBytes(value);
    else if (key == "compact") c.compact = value;
    else if (key == "pretty") c.pretty = "";
    else if (key == "error") c.error = value;
    else if (key == "reformat") c.byValue = value == "by value";
    else if (key == "at") std::sscanf(value.c_str(), "%zu %zu %zu", &c.offset, &c.errorLine, &c.column);
    else ADD_FAILURE() << fileName << ":" << n << ": unknown key " << key;
  }
  orvane::testing::assignTestNames(cases);
  return cases;
}

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.file << ":" << c.line << " " << c.name; }

std::string caseName(const ::testing::TestParamInfo<JsonCase>& info) { return info.param.testName; }

std::string compact(const Value& v) { return writeJson(v, JsonStyle::Compact); }

// Reads the text from a heap block of exactly its size, so that a read past
// its end is caught by AddressSanitizer (a std::string has room and a
// terminating zero after its text).
Value parseExactly(const std::string& text) {
  std::unique_ptr<char[]> block(new char[text.size()]);
  std::memcpy(block.get(), text.data(), text.size());
  return parseJson(std::string_view(block.get(), text.size()));
}

// reformatJson on a heap block of exactly the text's size, as above;
// nullopt when it gives the text up.
std::optional<std::string> reformatExactly(const std::string& text, JsonStyle style) {
  std::unique_ptr<char[]> block(new char[text.size()]);
  std::memcpy(block.get(), text.data(), text.size());
  std::string out = "kept";
  if (!reformatJson(std::string_view(block.get(), text.size()), style, out)) {
    EXPECT_EQ(out, "kept");
    return std::nullopt;
  }
  EXPECT_EQ(out.substr(0, 4), "kept");
  return out.substr(4);
}

class RoundTrip : public ::testing::TestWithParam<JsonCase> {};

TEST_P(RoundTrip, ReadsAndWritesBack) {
  const JsonCase& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name);
  ASSERT_TRUE(c.compact);
  Value v = parseExactly(c.input);
  EXPECT_EQ(compact(v), *c.compact);
  EXPECT_EQ(compact(parseJson(*c.compact)), *c.compact);
  std::string pretty = writeJson(v, JsonStyle::Pretty);
  if (c.pretty) {
    EXPECT_EQ(pretty, *c.pretty);
  }
  EXPECT_EQ(compact(parseJson(pretty)), *c.compact);
}

// Written again token by token, without values: the writer's text, or for
// a document that repeats a key a refusal that sends it to the value path.
TEST_P(RoundTrip, ReformatsAsTheValueIsWritten) {
  const JsonCase& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name);
  ASSERT_TRUE(c.compact);
  std::optional<std::string> compactText = reformatExactly(c.input, JsonStyle::Compact);
  std::optional<std::string> prettyText = reformatExactly(c.input, JsonStyle::Pretty);
  EXPECT_EQ(compactText.has_value(), !c.byValue);
  EXPECT_EQ(prettyText.has_value(), !c.byValue);
  if (c.byValue) return;
  EXPECT_EQ(compactText, *c.compact);
  EXPECT_EQ(prettyText, writeJson(parseJson(c.input), JsonStyle::Pretty));
  // The pretty text, white space and all, reformats to the compact one.
  EXPECT_EQ(reformatExactly(*prettyText, JsonStyle::Compact), *c.compact);
}

INSTANTIATE_TEST_SUITE_P(Json, RoundTrip, ::testing::ValuesIn(loadJsonCases("roundtrip.jsoncases")),
                         caseName);

class ReadError : public ::testing::TestWithParam<JsonCase> {};

void expectError(const std::string& input, const JsonCase& c) {
  try {
    Value v = parseExactly(input);
    ADD_FAILURE() << "read without error: " << compact(v);
  } catch (const JsonError& e) {
    std::string where = " at line " + std::to_string(c.errorLine) + ", column " +
                        std::to_string(c.column) + " (byte offset " + std::to_string(c.offset) + ")";
    EXPECT_EQ(e.what(), *c.error + where);
    EXPECT_EQ(e.offset, c.offset);
    EXPECT_EQ(e.line, c.errorLine);
    EXPECT_EQ(e.column, c.column);
  }
}

TEST_P(ReadError, IsLocated) {
  const JsonCase& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name);
  ASSERT_TRUE(c.error);
  expectError(c.input, c);
}

// The reformatter gives every broken text up (the reader then says where).
class BrokenText : public ::testing::TestWithParam<JsonCase> {};

TEST_P(BrokenText, IsNotReformatted) {
  const JsonCase& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name);
  EXPECT_EQ(reformatExactly(c.input, JsonStyle::Compact), std::nullopt);
  EXPECT_EQ(reformatExactly(c.input, JsonStyle::Pretty), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Json, ReadError, ::testing::ValuesIn(loadJsonCases("errors.jsoncases")),
                         caseName);

// The same faults met by the other ways of reading: with a projection that
// skips every member but "keep", with arrays split into chunks of one item
// on four threads, and both; each must report what the plain read reports.
JsonReadOptions readingWay(int way) {
  static const JsonProjection keepOnly{false, {{"keep", JsonProjection{true, {}}}}};
  JsonReadOptions options;
  if (way & 1) options.projection = &keepOnly;
  if (way & 2) {
    options.parallelBytes = 0;
    options.chunkBytes = 1;
    options.threads = 4;
  }
  return options;
}

class ReadErrorEveryWay : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ReadErrorEveryWay, IsLocatedAsByThePlainRead) {
  const JsonCase& c = GetParam();
  ASSERT_TRUE(c.error);
  std::string where = " at line " + std::to_string(c.errorLine) + ", column " +
                      std::to_string(c.column) + " (byte offset " + std::to_string(c.offset) + ")";
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.name + ", way " + std::to_string(way));
    try {
      Value v = parseJson(c.input, readingWay(way));
      ADD_FAILURE() << "read without error: " << compact(v);
    } catch (const JsonError& e) {
      EXPECT_EQ(e.what(), *c.error + where);
      EXPECT_EQ(e.offset, c.offset);
      EXPECT_EQ(e.line, c.errorLine);
      EXPECT_EQ(e.column, c.column);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, BrokenText, ::testing::ValuesIn(loadJsonCases("errors.jsoncases")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Skipped, BrokenText, ::testing::ValuesIn(loadJsonCases("skipped.jsoncases")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Errors, ReadErrorEveryWay,
                         ::testing::ValuesIn(loadJsonCases("errors.jsoncases")), caseName);
INSTANTIATE_TEST_SUITE_P(Skipped, ReadErrorEveryWay,
                         ::testing::ValuesIn(loadJsonCases("skipped.jsoncases")), caseName);

// Valid documents read every way: the plain read's text, and with the
// projection only "keep" (its whole value) left in each object.
TEST(JsonReadingWays, GiveThePlainResult) {
  struct Case {
    const char* input;
    const char* keptOnly;
  } cases[] = {
      {R"({"keep": {"a": [1, {"b": 2}]}, "skip": {"x": [1, 2, {"y": "\u00e9\"\\"}]}})",
       R"({"keep":{"a":[1,{"b":2}]}})"},
      {R"([{"skip": 1, "keep": 2}, [{"keep": 3, "k": 4}], 5, "s", [], {}])",
       R"([{"keep":2},[{"keep":3}],5,"s",[],{}])"},
      {R"({"keep": 1, "skip": 2, "keep": 3})", R"({"keep":3})"},
      {R"({"ke\u0065p": 1, "other": 2})", R"({"keep":1})"},
      {R"({"skip": [[[[[[]]]]]], "keep": [[1], [2, [3]]], "s2": 1e300})", R"({"keep":[[1],[2,[3]]]})"},
      {"\xEF\xBB\xBF[1, 2, 3]", "[1,2,3]"},
  };
  for (const Case& c : cases) {
    std::string input = decodeBytes(c.input);
    SCOPED_TRACE(input);
    std::string plain = compact(parseJson(input));
    for (int way = 0; way < 4; ++way)
      EXPECT_EQ(compact(parseJson(input, readingWay(way))), way & 1 ? c.keptOnly : plain) << way;
  }
}

// Chunks of many items, fewer threads than chunks: every item of every
// chunk is read by the projection, also after an item whose last member
// was kept whole.
TEST(JsonReadingWays, EveryItemOfEveryChunkIsProjected) {
  const JsonProjection keepOnly{false, {{"keep", JsonProjection{true, {}}}}};
  std::string text = "[", kept = "[";
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    text += (i ? "," : "") + (i % 2 ? "{\"skip\":[" + n + "],\"keep\":" + n + "}"
                                    : "{\"keep\":{\"n\":" + n + "},\"skip\":{\"n\":" + n + "}}");
    kept += (i ? "," : "") + (i % 2 ? "{\"keep\":" + n + "}" : "{\"keep\":{\"n\":" + n + "}}");
  }
  text += "]";
  kept += "]";
  JsonReadOptions options;
  options.projection = &keepOnly;
  options.parallelBytes = 0;
  options.chunkBytes = 200;
  options.threads = 3;
  EXPECT_EQ(compact(parseJson(text, options)), kept);
  options.parallelBytes = size_t(1) << 30;
  EXPECT_EQ(compact(parseJson(text, options)), kept);
}

// A skipped value nested up to the depth limit reads; one level more is the
// plain read's error.
TEST(JsonReadingWays, SkippedNestingKeepsTheDepthLimit) {
  std::string fits = "{\"keep\": 1, \"skip\": " + std::string(kMaxJsonDepth - 1, '[') +
                     std::string(kMaxJsonDepth - 1, ']') + "}";
  EXPECT_EQ(compact(parseJson(fits, readingWay(1))), R"({"keep":1})");
  std::string deeper = "{\"keep\": 1, \"skip\": " + std::string(kMaxJsonDepth, '[') +
                       std::string(kMaxJsonDepth, ']') + "}";
  std::string plain;
  try {
    parseJson(deeper);
  } catch (const JsonError& e) {
    plain = e.what();
  }
  EXPECT_NE(plain, "");
  for (int way = 1; way < 4; ++way) {
    try {
      parseJson(deeper, readingWay(way));
      ADD_FAILURE() << "read without error, way " << way;
    } catch (const JsonError& e) {
      EXPECT_EQ(e.what(), plain) << way;
    }
  }
}

std::string nested(size_t depth, const std::string& open, const std::string& close,
                   const std::string& inner) {
  std::string s;
  for (size_t i = 0; i < depth; ++i) s += open;
  s += inner;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonDepth, ReadsAndWritesUpToTheLimit) {
  for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
    std::string text = nested(kMaxJsonDepth, open, close, "1");
    Value v = parseJson(text);
    EXPECT_EQ(compact(v), text);
    std::string pretty = writeJson(v, JsonStyle::Pretty);
    EXPECT_EQ(compact(parseJson(pretty)), text);
    EXPECT_EQ(reformatExactly(text, JsonStyle::Compact), text);
    EXPECT_EQ(reformatExactly(text, JsonStyle::Pretty), pretty);
  }
}

TEST(JsonDepth, DeeperIsALocatedError) {
  for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
    std::string text = nested(kMaxJsonDepth + 1, open, close, "1");
    JsonCase c;
    c.error = "Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    c.offset = kMaxJsonDepth * std::string(open).size();
    c.errorLine = 1;
    c.column = c.offset + 1;
    expectError(text, c);
    EXPECT_EQ(reformatExactly(text, JsonStyle::Compact), std::nullopt);
  }
  // Unclosed brackets far past the limit stop at the limit, not at the end.
  std::string open(kMaxJsonDepth * 10, '[');
  EXPECT_THROW(parseJson(open), JsonError);
}

TEST(JsonKeys, EqualKeysShareOneText) {
  // Same keys in other positions, an escaped spelling and a key deeper down.
  Value v = parseJson(R"([{"name": 1, "n\u0061me2": 2}, {"name2": 3, "name": 4, "x": {"name": 5}}])");
  const Array& items = v.asArray();
  const Object& a = items[0].asObject();
  const Object& b = items[1].asObject();
  const Object& c = b.find(u"x")->asObject();
  EXPECT_EQ(a.at(0).key.view().data(), b.at(1).key.view().data());
  EXPECT_EQ(a.at(1).key.view().data(), b.at(0).key.view().data());
  EXPECT_EQ(a.at(0).key.view().data(), c.at(0).key.view().data());
  EXPECT_EQ(b.at(0).key.view(), u"name2");
}

// Objects with the same keys in the same order share one key list; other
// orders, repeated keys and later changes to a copy keep their own.
TEST(JsonKeys, ObjectsOfOneKeySequenceShareTheirKeys) {
  std::string wide = R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})";
  Value v = parseJson(R"([{"a":1,"b":2},{"a":3,"b":4},{"b":5,"a":6},{"a":7,"b":8,"a":9},)" + wide + "," +
                      wide + "]");
  const Array& items = v.asArray();
  auto object = [&](size_t i) -> const Object& { return items[i].asObject(); };
  EXPECT_EQ(object(0).keys(), object(1).keys());
  EXPECT_NE(object(0).keys(), object(2).keys());
  EXPECT_EQ(object(4).keys(), object(5).keys());
  EXPECT_EQ(compact(items[3]), R"({"a":9,"b":8})");
  EXPECT_EQ(object(2).find(u"a")->asInteger(), 6);
  EXPECT_EQ(object(5).find(u"k9")->asInteger(), 9);
  EXPECT_EQ(object(5).find(u"k10"), nullptr);

  Object changed = object(1);
  changed.set(Key(u"c"), Value::integer(10));
  changed.set(Key(u"a"), Value::integer(11));
  EXPECT_EQ(compact(Value::object(std::move(changed))), R"({"a":11,"b":4,"c":10})");
  EXPECT_EQ(compact(v), R"([{"a":1,"b":2},{"a":3,"b":4},{"b":5,"a":6},{"a":9,"b":8},)" + wide + "," +
                            wide + "]");
}

// Keys are guessed from the record before: near-equal keys (prefixes,
// one byte apart, around 16 bytes, escaped) in every order and at every
// distance from the end of the text are each read as themselves.
TEST(JsonKeys, GuessesNeverTakeOneKeyForAnother) {
  const std::pair<std::string, String> keys[] = {
      {"", u""},
      {"a", u"a"},
      {"ab", u"ab"},
      {"ac", u"ac"},
      {"abc", u"abc"},
      {"kkkkkkkkkkkkkkk", u"kkkkkkkkkkkkkkk"},
      {"kkkkkkkkkkkkkkkk", u"kkkkkkkkkkkkkkkk"},
      {"kkkkkkkkkkkkkkkkk", u"kkkkkkkkkkkkkkkkk"},
      {"kkkkkkkkkkkkkkkx", u"kkkkkkkkkkkkkkkx"},
      {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkx", u"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkx"},
      {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkky", u"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkky"},
      {"a\\\\", u"a\\"},
      {"a\\\\\\\"", u"a\\\""},
      {"a\\u0062", u"ab"},
      {"\\u00e9t\\u00e9", u"\u00e9t\u00e9"},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"}};
  const size_t n = std::size(keys);
  for (size_t step = 1; step < n; ++step) {
    for (size_t pad : {0, 1, 7, 15, 16, 30}) {
      // Records of three members; the keys of record r start at r * step.
      std::string doc = "[";
      std::vector<std::vector<String>> expected;
      for (size_t r = 0; r < 2 * n; ++r) {
        doc += r ? ",{" : "{";
        expected.emplace_back();
        for (size_t m = 0; m < 3; ++m) {
          const auto& [json, units] = keys[(r * step + m * 5) % n];
          doc += (m ? ",\"" : "\"") + json + "\":" + std::to_string(m);
          expected.back().push_back(units);
        }
        doc += "}";
      }
      doc += "]" + std::string(pad, ' ');
      SCOPED_TRACE(doc);
      Value v = parseJson(doc);
      const Array& records = v.asArray();
      ASSERT_EQ(records.size(), expected.size());
      for (size_t r = 0; r < records.size(); ++r) {
        const Object& o = records[r].asObject();
        // A repeated key keeps its first place and the later value.
        std::vector<String> firsts;
        for (const String& k : expected[r])
          if (std::find(firsts.begin(), firsts.end(), k) == firsts.end()) firsts.push_back(k);
        ASSERT_EQ(o.size(), firsts.size()) << r;
        for (size_t m = 0; m < firsts.size(); ++m) ASSERT_EQ(String(o.at(m).key.view()), firsts[m]) << r;
      }
    }
  }
}

// Short integers and decimals take a quicker path than other numbers; every
// kind and size reads as the general rules say, wherever it stands.
TEST(JsonValues, NumbersOfEverySizeReadAsTheirKind) {
  std::vector<std::string> texts = {"0", "-0", "7", "-7", "0.5", "-0.5", "1.0", "10.25",
                                    "123456789012345678", "-123456789012345678",
                                    "1234567890123456789", "9223372036854775807",
                                    "-9223372036854775808", "9223372036854775808",
                                    "12345.6789012345", "1234567890.123456", "99999999999999.9",
                                    "0.000000000000001", "0.0000000000000001", "1e5", "1E-5",
                                    "100.25e1", "-0.0", "5e-324"};
  std::string digits = "9876543210987654321098";
  for (size_t k = 1; k <= digits.size(); ++k) {
    texts.push_back(digits.substr(0, k));
    texts.push_back("-" + digits.substr(0, k));
    for (size_t point = 1; point < k; ++point)
      texts.push_back(digits.substr(0, point) + "." + digits.substr(point, k - point));
  }
  for (const std::string& t : texts) {
    bool integral = t.find_first_of(".eE") == std::string::npos;
    int64_t i = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
    bool isInteger = integral && ec == std::errc() && end == t.data() + t.size();
    double d = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    for (const std::string& doc : {t, "[" + t + "]", "{\"a\":" + t + "} ", "[" + t + "," + t + " ]  ",
                                   "[" + t + std::string(20, ' ') + "]"}) {
      SCOPED_TRACE(doc);
      Value read = parseJson(doc);
      Value v = read.isArray() ? read.asArray()[0] : read.isObject() ? *read.asObject().find(u"a") : read;
      if (isInteger) {
        ASSERT_TRUE(v.isInteger());
        ASSERT_EQ(v.asInteger(), i);
      } else {
        ASSERT_TRUE(v.isReal());
        ASSERT_EQ(std::bit_cast<uint64_t>(v.asReal()), std::bit_cast<uint64_t>(d));
      }
    }
  }
  // Texts that only begin like a number are errors wherever they stand.
  for (const std::string bad : {"-", "01", "-01", "1.", "1.e5", "1.5.2", "12a", "1-", "1+", "00.5",
                                "123456789012345678x", "0.5e"}) {
    for (const std::string& doc : {bad, "[" + bad + "]", "[" + bad + std::string(20, ' ') + "]"}) {
      SCOPED_TRACE(doc);
      try {
        parseJson(doc);
        ADD_FAILURE() << "read without an error";
      } catch (const JsonError& e) {
        EXPECT_EQ(e.offset, doc[0] == '[' ? 1u : 0u);
        EXPECT_NE(std::string(e.what()).find("Invalid number"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(JsonStrings, RepeatedShortStringsShareTextAndKeepTheirValue) {
  Value v = parseJson(R"(["kitchen", "gift", "kitchen", "kitch\u0065n", "gift", "kitchen2", "kitchen"])");
  const Array& a = v.asArray();
  EXPECT_EQ(compact(v), R"(["kitchen","gift","kitchen","kitchen","gift","kitchen2","kitchen"])");
  EXPECT_EQ(a[2].asString().data(), a[6].asString().data());
  EXPECT_EQ(a[5].asString(), u"kitchen2");
}

// Strings are scanned many bytes at a time: every length across a few
// chunks, with one special piece at every position and the string at every
// offset from the start of the text and right at its end.
TEST(JsonStrings, EveryLengthAndPositionAcrossChunks) {
  struct Piece {
    std::string json;
    String units;
  };
  const Piece specials[] = {{"\\n", u"\n"},         {"\\\"", u"\""},
                            {"\\u00e9", u"\u00e9"}, {"\xC3\xA9", u"\u00e9"},
                            {"\xE2\x82\xAC", u"\u20AC"}, {"\xF0\x9F\x98\x80", u"\U0001F600"},
                            {"\x7F", u"\x7F"}};
  for (size_t length = 0; length <= 50; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const Piece& special : specials) {
        std::string json;
        String units;
        for (size_t i = 0; i < length; ++i) {
          if (i == at) {
            json += special.json;
            units += special.units;
          }
          json += char('a' + i % 26);
          units += char16_t('a' + i % 26);
        }
        if (at == length) {
          json += special.json;
          units += special.units;
        }
        std::string quoted = "\"" + json + "\"";
        SCOPED_TRACE(quoted);
        // At the very end of the text, where no full chunk is left.
        ASSERT_EQ(parseJson(quoted).asString(), units);
        for (size_t pad = 0; pad < 17; pad += 3) {
          // Three times, so that short ones come from the shared texts too.
          std::string doc = "[" + std::string(pad, ' ') + quoted + "," + quoted + ",{" + quoted +
                            ":" + quoted + "}]";
          Value v = parseJson(doc);
          const Array& a = v.asArray();
          ASSERT_EQ(a[0].asString(), units);
          ASSERT_EQ(a[1].asString(), units);
          ASSERT_EQ(a[2].asObject().at(0).key.view(), units);
          ASSERT_EQ(a[2].asObject().at(0).value.asString(), units);
        }
      }
    }
  }
}

// A bad byte is reported where it is, wherever it falls in a chunk.
TEST(JsonStrings, BadBytesAreLocatedAcrossChunks) {
  const std::pair<std::string, std::string> bad[] = {
      {"\x80", "Invalid UTF-8 in string"},
      {"\xC3(", "Invalid UTF-8 in string"},
      {"\xE2\x82", "Invalid UTF-8 in string"},
      {"\xED\xA0\x80", "Invalid UTF-8 in string"},
      {"\n", "Unescaped control character U+000A in string"},
      {"\x01", "Unescaped control character U+0001 in string"}};
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const auto& [bytes, message] : bad) {
        for (bool key : {false, true}) {
          // Some non-ASCII before the bad byte, in case it ends a plain run.
          std::string body = std::string(at, 'x') + (at % 3 == 1 ? "\xC3\xA9" : "") + bytes +
                             std::string(length - at, 'y');
          std::string doc = key ? "{\"" + body + "\":1}" : "[\"" + body + "\"]";
          SCOPED_TRACE(doc);
          JsonCase c;
          c.error = message;
          c.offset = 2 + at + (at % 3 == 1 ? 2 : 0);
          c.errorLine = 1;
          c.column = c.offset + 1;
          expectError(doc, c);
        }
      }
    }
  }
  // An unterminated string of any length is reported where it opens.
  for (size_t length = 0; length <= 40; ++length) {
    JsonCase c;
    c.error = "Unterminated string";
    c.offset = 1;
    c.errorLine = 1;
    c.column = 2;
    expectError("[\"" + std::string(length, 'z'), c);
    expectError("[\"" + std::string(length, 'z') + "\\", c);
  }
}

TEST(JsonValues, KindsAreRead) {
  Value v = parseJson(R"([1, 1.0, 18446744073709551615, "s", true, null, [], {}])");
  const Array& a = v.asArray();
  std::vector<ValueKind> kinds;
  for (const Value& x : a) kinds.push_back(x.kind());
  EXPECT_EQ(kinds, (std::vector{ValueKind::Integer, ValueKind::Real, ValueKind::Real,
                                ValueKind::String, ValueKind::Boolean, ValueKind::Null,
                                ValueKind::Array, ValueKind::Object}));
  EXPECT_EQ(a[2].asReal(), 18446744073709551615.0);
}

class Opaque : public HeapValue {
 public:
  String toString() const override { return u"function \"f\""; }
};

TEST(JsonWriter, WritesValuesJsonCannotHoldAsValidJson) {
  Array items{Value(), Value::real(std::nan("")), Value::real(INFINITY), Value::real(-INFINITY),
              Value::function(makeRef<Opaque>()), Value::string(u"\xD800")};
  EXPECT_EQ(compact(Value::array(std::move(items))),
            R"([null,null,null,null,"function \"f\"","\ud800"])");
  EXPECT_EQ(compact(Value()), "null");
}

TEST(JsonWriter, AppendsToExistingText) {
  std::string out = "x=";
  writeJson(out, parseJson("[1,{\"a\":[]}]"), JsonStyle::Compact);
  EXPECT_EQ(out, "x=[1,{\"a\":[]}]");
}

// The writer's fast path for reals must agree with realText and read back
// to the same double.
// Short decimals take a quicker path than long ones; both must give the
// correctly rounded double.
TEST(JsonReader, DecimalsReadAsTheCorrectlyRoundedDouble) {
  std::mt19937_64 rng(11);
  std::vector<std::string> texts = {"-0.0", "0.000000000000001", "999999999999999.0",
                                    "99999999999999.99", "0.30000000000000004", "1234567890.12345"};
  for (int i = 0; i < 50000; ++i) {
    int whole = int(rng() % 10), fraction = 1 + int(rng() % 16);
    std::string t = rng() % 2 ? "-" : "";
    t += std::to_string(whole ? rng() % 9 + 1 : 0);
    for (int d = 1; d < whole; ++d) t += char('0' + rng() % 10);
    t += '.';
    for (int d = 0; d < fraction; ++d) t += char('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    double expected;
    std::from_chars(t.data(), t.data() + t.size(), expected);
    Value v = parseJson(t);
    ASSERT_TRUE(v.isReal()) << t;
    ASSERT_EQ(std::bit_cast<uint64_t>(v.asReal()), std::bit_cast<uint64_t>(expected)) << t;
  }
}

// Numbers and strings are copied where the value would write them back
// unchanged: random texts of every form give the value path's bytes.
TEST(JsonReformat, NumbersAsTheValueWritesThem) {
  std::mt19937_64 rng(5);
  std::vector<std::string> texts = {"0",      "-0",       "-0.0",   "0.5",         "0.000001",
                                    "0.0000001", "1.10",  "999999999999999", "9999999999999999999",
                                    "123456789012345678", "-123456789012345678", "1234567.123456789",
                                    "12345678.123456789", "0.1234567891", "1e2", "1E-7", "-1.5e+3"};
  auto digits = [&](int n, bool leading) {
    std::string d;
    for (int i = 0; i < n; ++i) d += char('0' + (i == 0 && leading ? 1 + rng() % 9 : rng() % 10));
    return d;
  };
  for (int i = 0; i < 40000; ++i) {
    std::string t = rng() % 2 ? "-" : "";
    int whole = int(rng() % 21);
    t += whole == 0 ? "0" : digits(whole, true);
    if (rng() % 3) t += "." + digits(1 + int(rng() % 14), false);
    if (rng() % 5 == 0) t += std::string(rng() % 2 ? "e" : "E") + (rng() % 2 ? "-" : "") + digits(1 + int(rng() % 3), false);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::string doc = "[" + t + ", {\"n\": " + t + "}]";
    std::optional<std::string> byValue;
    try {
      byValue = compact(parseJson(doc));
    } catch (const JsonError&) {  // too large for a double
    }
    ASSERT_EQ(reformatExactly(doc, JsonStyle::Compact), byValue) << t;
  }
}

TEST(JsonReformat, StringsAsTheValueWritesThem) {
  std::mt19937_64 rng(9);
  const char* pieces[] = {"a", "Zq", " ", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r",
                          "\\t", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                          "\\ud83d\\ude00", "\\uD83D", "\\uDE00", "\\u0041", "\\u00e9", "\\u20AC",
                          "\\u001f", "\\u0000", "\\u007f", "\\u0022", "\\u005C", "\\u002F"};
  for (int i = 0; i < 20000; ++i) {
    std::string body;
    for (size_t n = rng() % 12; n > 0; --n) body += pieces[rng() % std::size(pieces)];
    std::string doc = "[\"" + body + "\", {\"" + body + "\": \"" + body + "\"}]";
    ASSERT_EQ(reformatExactly(doc, JsonStyle::Compact), compact(parseJson(doc))) << doc;
  }
}

TEST(JsonWriter, RealsMatchRealTextAndReadBack) {
  std::mt19937_64 rng(7);
  std::vector<double> xs = {0.0, -0.0, 1e-6, -1e-6, 9.999999999999999e-7, 1e21, 9.999999999999999e20,
                            9007199254740991.0, 9007199254740992.0, 9007199254740994.0,
                            4503599627370495.5, 0.1, 1.0 / 3, 2.0 / 3, 5e-324, 1e300};
  for (int i = 0; i < 20000; ++i) {
    xs.push_back(std::bit_cast<double>(rng()));
    xs.push_back(std::ldexp(double(rng() >> 11), int(rng() % 120) - 80));
    xs.push_back(double(int64_t(rng() % 2000000) - 1000000) / 1000.0);
    // A few decimals (the writer's quick path), up to the largest
    // magnitudes it takes, and the doubles right next to them.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    double d = double(rng() >> (rng() % 64)) / kPowers[rng() % 11];
    xs.insert(xs.end(), {d, -d, std::nextafter(d, 0.0), std::nextafter(d, INFINITY)});
  }
  for (double x : xs) {
    if (!std::isfinite(x)) continue;
    std::string text = compact(Value::real(x));
    ASSERT_EQ(text, realText(x, true)) << x;
    Value back = parseJson(text);
    ASSERT_TRUE(back.isReal()) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(back.asReal()), std::bit_cast<uint64_t>(x)) << text;
  }
}

// A random document with every kind of value, deep and wide, with strings
// of every kind of code unit.
Value randomValue(std::mt19937_64& rng, int depth) {
  int pick = int(rng() % (depth > 6 ? 6 : 8));
  switch (pick) {
    case 0: return Value::integer(int64_t(rng()));
    case 1: return Value::real(std::ldexp(double(rng() >> 11), int(rng() % 200) - 100));
    case 2: case 3: {
      String s;
      size_t n = rng() % 12;
      for (size_t i = 0; i < n; ++i) {
        switch (rng() % 6) {
          case 0: s.push_back(char16_t(rng() % 0x20)); break;
          case 1: s.push_back(char16_t(0xD800 + rng() % 0x800)); break;
          case 2: s.push_back(char16_t(0x80 + rng() % 0xD780)); break;
          case 3: s.append(u"\"\\"); break;
          default: s.push_back(char16_t('a' + rng() % 26)); break;
        }
      }
      return Value::string(s);
    }
    case 4: return Value::boolean(rng() % 2);
    case 5: return Value::null();
    case 6: {
      Array a;
      for (size_t i = rng() % 6; i > 0; --i) a.push_back(randomValue(rng, depth + 1));
      return Value::array(std::move(a));
    }
    default: {
      Object o;
      for (size_t i = rng() % 12; i > 0; --i)
        o.set(Key(fromUtf8("k" + std::to_string(rng() % 16))), randomValue(rng, depth + 1));
      return Value::object(std::move(o));
    }
  }
}

// Where two long texts first differ (gtest would print them whole).
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  size_t from = i < 40 ? 0 : i - 40;
  return "at " + std::to_string(i) + ": ..." + a.substr(from, 80) + " vs ..." + b.substr(from, 80);
}

TEST(JsonLarge, ARandomDocumentRoundTrips) {
  std::mt19937_64 rng(42);
  Array top;
  for (int i = 0; i < 3000; ++i) top.push_back(randomValue(rng, 0));
  std::string text = compact(Value::array(std::move(top)));
  Value read = parseJson(text);
  EXPECT_EQ(firstDifference(compact(read), text), "");
  std::string pretty = writeJson(read, JsonStyle::Pretty);
  EXPECT_EQ(firstDifference(compact(parseJson(pretty)), text), "");
  std::string reformatted;
  ASSERT_TRUE(reformatJson(pretty, JsonStyle::Compact, reformatted));
  EXPECT_EQ(firstDifference(reformatted, text), "");
  reformatted.clear();
  ASSERT_TRUE(reformatJson(text, JsonStyle::Pretty, reformatted));
  EXPECT_EQ(firstDifference(reformatted, pretty), "");
}

// A document of some megabytes, the size at which the reader keeps its nodes
// together: parts taken out of it live on after it, whichever thread drops
// the rest, and a read that fails near the end leaves nothing behind.
std::string largeDocument() {
  std::string text = "[";
  for (int i = 0; i < 100000; ++i) {
    if (i) text += ',';
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"name-" + std::to_string(i) +
            "\",\"city\":\"Zürich " + std::to_string(i % 97) + "\",\"tags\":[\"t\",\"t" +
            std::to_string(i % 7) + "\"],\"at\":{\"x\":" + std::to_string(i) + ".5}}";
  }
  return text + "]";
}

TEST(JsonLarge, PartsOutliveTheDocumentOnAnyThread) {
  const std::string text = largeDocument();
  ASSERT_GT(text.size(), size_t(8) << 20);
  Value doc = parseJson(text);
  Value record = doc.asArray()[61234];
  Value name = *record.asObject().find(u"name");
  Value tags = *record.asObject().find(u"tags");
  Key city = record.asObject().find(u"city")->asKey();
  Value last = doc.asArray().back();
  std::thread([doc = std::move(doc)]() mutable { doc = Value(); }).join();
  EXPECT_EQ(compact(record),
            R"({"id":61234,"name":"name-61234","city":"Zürich 27","tags":["t","t5"],"at":{"x":61234.5}})");
  EXPECT_EQ(String(name.asString()), u"name-61234");
  EXPECT_EQ(compact(tags), R"(["t","t5"])");
  EXPECT_EQ(String(city.view()), u"Zürich 27");
  record = Value();
  std::thread([&] { last = Value(); }).join();
  EXPECT_EQ(compact(tags), R"(["t","t5"])");
}

TEST(JsonLarge, AFailedReadIsLocatedAndLeavesNothing) {
  std::string text = largeDocument();
  text.resize(text.size() - 3);
  try {
    parseJson(text);
    ADD_FAILURE() << "read without error";
  } catch (const JsonError& e) {
    EXPECT_EQ(e.offset, text.size());
    EXPECT_EQ(std::string(e.what()).rfind("Unexpected end of input (unclosed object)", 0), 0u) << e.what();
  }
}

}  // namespace

namespace {

// Several values in one text, as a stream of JSON Lines gives them.
TEST(JsonValueReader, ReadsValuesOneAfterAnother) {
  std::string text = "\xEF\xBB\xBF{\"a\": [1, 2]}\n\n  \"x\" 3 true\n[\n{\"b\": null}\n]\n  ";
  JsonValueReader reader(text);
  std::vector<std::string> values;
  std::vector<size_t> ends;
  while (reader.more()) {
    values.push_back(writeJson(reader.next(), JsonStyle::Compact));
    ends.push_back(reader.offset());
  }
  EXPECT_EQ(values, (std::vector<std::string>{"{\"a\":[1,2]}", "\"x\"", "3", "true", "[{\"b\":null}]"}));
  EXPECT_EQ(ends, (std::vector<size_t>{16, 23, 25, 30, 46}));
  EXPECT_FALSE(reader.more());
}

// The stream reader tells a text that stops inside a value (the error at
// the end of the text) from one that is wrong before its end.
TEST(JsonValueReader, ErrorsSayWhereTheyAre) {
  auto errorOffset = [](const std::string& text) -> size_t {
    JsonValueReader reader(text);
    try {
      while (reader.more()) reader.next();
    } catch (const JsonError& e) {
      return e.offset;
    }
    return std::string::npos;
  };
  EXPECT_EQ(errorOffset("1 {\"a\":"), 7u);
  EXPECT_EQ(errorOffset("1 [2,\n"), 6u);
  EXPECT_EQ(errorOffset("1 {\"a\"\n"), 7u);
  EXPECT_EQ(errorOffset("1 {\"a\" 2}"), 7u);
  EXPECT_EQ(errorOffset("1 2 ]"), 4u);
  EXPECT_EQ(errorOffset("{} {}"), std::string::npos);
}

// With a projection every value is read by it (not only the first), and a
// fault anywhere, in a skipped member too, is the full read's error.
TEST(JsonValueReader, ReadsEachValueByTheProjection) {
  const JsonProjection aOnly{false, {{"a", JsonProjection{false, {{"b", JsonProjection{true, {}}}}}}}};
  std::string text =
      "{\"a\":{\"b\":[1],\"c\":2},\"d\":3} {\"a\":0}\n{\"d\":{\"b\":4},\"a\":{\"b\":5}}\n[{\"a\":{\"b\":6,\"x\":7}}] 8\n";
  JsonValueReader reader(text, &aOnly);
  std::vector<std::string> values;
  while (reader.more()) values.push_back(writeJson(reader.next(), JsonStyle::Compact));
  EXPECT_EQ(values, (std::vector<std::string>{"{\"a\":{\"b\":[1]}}", "{\"a\":0}", "{\"a\":{\"b\":5}}",
                                              "[{\"a\":{\"b\":6}}]", "8"}));

  auto failure = [&](const std::string& broken, const JsonProjection* projection) {
    JsonValueReader r(broken, projection);
    try {
      while (r.more()) r.next();
    } catch (const JsonError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  for (const char* broken : {"{\"a\":1}\n{\"d\":[1,}\n", "{\"d\":{\"x\":\"\\q\"}}", "{\"a\":{\"b\":1}} {\"d\":[",
                             "{\"d\":1 \"a\":2}", "{\"d\":\"\xFF\"}"}) {
    EXPECT_EQ(failure(broken, &aOnly), failure(broken, nullptr)) << broken;
    EXPECT_NE(failure(broken, nullptr), "no error") << broken;
  }
}

}  // namespace

// Large arrays near the top are written in parts on several threads; the
// text must be the one written item by item, compact and pretty, at the
// top and one and two levels down.
std::string indented(const std::string& text, size_t tabs) {
  std::string out(tabs, '\t');
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.append(tabs, '\t');
  }
  return out;
}

TEST(JsonWriter, LargeArraysWrittenInPartsMatchItemByItem) {
  const size_t n = 70001;
  std::string items;
  for (size_t i = 0; i < n; ++i) {
    if (i) items += ",";
    switch (i % 4) {
      case 0: items += "{\"id\":" + std::to_string(i) + ",\"tags\":[\"a\",{\"b\":[]}],\"x\":1.5}"; break;
      case 1: items += "\"caf\\u00e9 " + std::to_string(i) + "\""; break;
      case 2: items += "[" + std::to_string(i) + ",[true,null],{}]"; break;
      default: items += "-" + std::to_string(i) + ".25"; break;
    }
  }
  for (auto [open, close, tabs] : {std::tuple{"", "", 0}, std::tuple{"{\"a\":", "}", 1},
                                   std::tuple{"{\"a\":{\"b\":", "}}", 2}}) {
    Value doc = parseJson(std::string(open) + "[" + items + "]" + close);
    const Value* array = &doc;
    for (size_t t = 0; t < size_t(tabs); ++t) array = &array->asObject().at(0).value;
    std::string expectedCompact = "[";
    std::string expectedPretty = "[\n";
    const Array& a = array->asArray();
    for (size_t i = 0; i < a.size(); ++i) {
      if (i) {
        expectedCompact += ",";
        expectedPretty += ",\n";
      }
      expectedCompact += compact(a[i]);
      expectedPretty += indented(writeJson(a[i], JsonStyle::Pretty), size_t(tabs) + 1);
    }
    expectedCompact += "]";
    expectedPretty += "\n" + std::string(size_t(tabs), '\t') + "]";
    std::string pretty = writeJson(doc, JsonStyle::Pretty);
    std::string written = compact(doc);
    EXPECT_NE(written.find(expectedCompact), std::string::npos) << tabs;
    EXPECT_NE(pretty.find(expectedPretty), std::string::npos) << tabs;
    EXPECT_EQ(compact(parseJson(pretty)), written);
  }
}
