// The viewer's conversions and queries without any widget.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "convert/actions.h"
#include "convert/xml_convert.h"
#include "orvane/json.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {
namespace {

// Checks, without a window, the functions that write a parsed value as XML or as indented or
// compact JSON, and those that run a JSONata query on it. Most tests walk a table of inputs and
// exact outputs. A query's answer comes back as one SearchOutcome, whose result, warning, error
// text, error position and cancelled flag tell the endings apart. The memory test forks a child,
// so that its limit does not touch the other tests. The tests at the end cover where a JSON
// problem is placed and how a query error is worded.
Value json(std::string_view text) { return parseJson(text); }

std::string xmlOf(std::string_view text) { return jsonToXmlText(json(text)); }

// In these cases a character outside the ASCII letters, digits, underscore, hyphen and dot becomes
// an underscore, so "a/b:c" gives a_b_c. A name may not begin with a digit, dot or hyphen in XML,
// hence the underscore put before 1abc. The emoji is two UTF-16 units but yields one underscore,
// and an empty key still needs a name.
TEST(XmlName, Rules) {
  struct Case { std::u16string key; std::string name; };
  const Case cases[] = {
      {u"first name", "first_name"},
      {u"1abc", "_1abc"},
      {u"", "_"},
      {u"\u00e9", "_"},
      {u"\U0001F600", "_"},
      {u".dot", "_.dot"},
      {u"-dash", "_-dash"},
      {u"ok_name-1.2", "ok_name-1.2"},
      {u"_x", "_x"},
      {u"a/b:c", "a_b_c"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlName(c.key), c.name) << toUtf8(c.key);
}

// XML allows one top element. An object with a single member gives that member's name to it, but
// {"a":[1,2]} would then have two tops, so it is wrapped in root. An array repeats its element
// name once per entry, and arrays inside arrays are flattened: [1,[2,3]] gives three item
// elements. An empty array adds no element, while null adds an empty one.
TEST(JsonToXml, DocumentShapes) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  struct Case { const char* input; std::string xml; };
  const Case cases[] = {
      {R"({"person":{"age":3}})", decl + "<person>\n  <age>3</age>\n</person>"},
      {R"([1,[2,3]])", decl + "<root>\n  <item>1</item>\n  <item>2</item>\n  <item>3</item>\n</root>"},
      {R"({"a":[1,2]})", decl + "<root>\n  <a>1</a>\n  <a>2</a>\n</root>"},
      {R"({"a":{"b":null}})", decl + "<a>\n  <b />\n</a>"},
      {R"({"a":1,"b":"x<y&z"})", decl + "<root>\n  <a>1</a>\n  <b>x&lt;y&amp;z</b>\n</root>"},
      {R"("hello")", decl + "<root>hello</root>"},
      {R"({"t":true,"f":false,"r":2.5})", decl + "<root>\n  <t>true</t>\n  <f>false</f>\n  <r>2.5</r>\n</root>"},
      {R"({"first name":{"1x":"v"}})", decl + "<first_name>\n  <_1x>v</_1x>\n</first_name>"},
      {R"({})", decl + "<root />"},
      {R"({"a":1})", decl + "<a>1</a>"},
      {R"({"a":null})", decl + "<a />"},
      {R"({"a":[]})", decl + "<root />"},
      {R"([])", decl + "<root />"},
      {R"(null)", decl + "<root />"},
      {R"([[{"x":1}],null])", decl + "<root>\n  <item>\n    <x>1</x>\n  </item>\n  <item />\n</root>"},
      {R"({"a":{"b":[{"c":true},[2]]}})", decl + "<a>\n  <b>\n    <c>true</c>\n  </b>\n  <b>2</b>\n</a>"},
  };
  // The whole text is compared, so the two-space indentation and the absence of a final line break
  // are part of what is checked.
  for (const Case& c : cases) EXPECT_EQ(xmlOf(c.input), c.xml) << c.input;
}

TEST(JsonToXml, ControlCharactersKeepTheDocumentWellFormed) {
  // XML 1.0 has no way to carry U+0000 or U+0001, not even as a character reference, so each is
  // replaced by U+FFFD, the bytes EF BF BD. A tab is allowed and stays.
  std::string xml = xmlOf(R"({"a":"x\u0000y\u0001z\tw"})");
  // Cuts off the declaration, which is the first line, and compares the rest.
  EXPECT_EQ(xml.substr(xml.find('\n') + 1), "<a>x\xEF\xBF\xBDy\xEF\xBF\xBDz\tw</a>");
}

// Line breaks of every kind read back as they were written: a raw carriage
// return would come back as a line feed.
TEST(JsonToXml, LineBreaksInTextsReadBackUnchanged) {
  std::string xml = xmlOf(R"({"a":"x\ry\r\nz\nw"})");
  // A carriage return is written as character reference 13, while line feeds stay raw. The pair
  // after y therefore becomes the reference followed by a line break.
  EXPECT_EQ(xml.substr(xml.find('\n') + 1), "<a>x&#13;y&#13;\nz\nw</a>");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  EXPECT_STREQ(doc.child("a").text().get(), "x\ry\r\nz\nw");
}

TEST(RenderText, BeautifyIsTabIndentedCompactHasNoSpace) {
  Value v = json(R"({"a":[1,{}],"b":[]})");
  // Empty containers stay closed on one line, even in the indented form.
  EXPECT_EQ(renderText(v, ActionButton::beautify), "{\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t],\n\t\"b\": []\n}");
  EXPECT_EQ(renderText(v, ActionButton::compact), R"({"a":[1,{}],"b":[]})");
  EXPECT_EQ(renderText(v, ActionButton::none), "");
  EXPECT_EQ(renderText(v, ActionButton::empty), "");
  // A document that is an empty string still has a text, its two quotes, so it can be told from
  // the empty result of none and empty above.
  EXPECT_EQ(renderText(Value::string(u""), ActionButton::beautify), "\"\"");
}

// Beautify and Compact must not alter a number whose digits a double cannot
// hold (an identifier beyond 64 bits), or a file saved after them loses data.
TEST(RenderText, NumbersKeepTheDigitsTheyWereReadWith) {
  // The id is above the largest signed 64-bit integer, and as a double it would lose its last
  // digits; 1e-400 is below the smallest double and would turn into 0. The price shows the other
  // side: 1.50 fits a double in value, so it is written as 1.5 and its spelling is not kept.
  Value v = json(R"({"id": 12345678901234567890, "tiny": 1e-400, "price": 1.50})");
  EXPECT_EQ(renderText(v, ActionButton::beautify),
            "{\n\t\"id\": 12345678901234567890,\n\t\"tiny\": 1e-400,\n\t\"price\": 1.5\n}");
  EXPECT_EQ(renderText(v, ActionButton::compact), R"({"id":12345678901234567890,"tiny":1e-400,"price":1.5})");
  std::string xml = renderText(v, ActionButton::xml);
  EXPECT_NE(xml.find("<id>12345678901234567890</id>"), std::string::npos) << xml;
}

TEST(RenderText, FunctionResultsAreWrittenAsTheirText) {
  SearchOutcome out = searchJsonata(u"function($x) { $x }", json("{}"));
  ASSERT_FALSE(out.warning) << *out.warning;
  ASSERT_TRUE(out.result.isFunction());
  std::string text = renderText(out.result, ActionButton::compact);
  EXPECT_EQ(text.front(), '"');
  // JSON has no functions, so the function's own text goes out as a JSON string. Writing that
  // string with the same writer gives the expected quotes and escapes.
  EXPECT_EQ(text, writeJson(Value::string(out.result.asHeap()->toString()), JsonStyle::Compact));
}

TEST(RenderText, NestedFunctionsAndRegexesBecomeTheirText) {
  // Puts a function directly in the array and a function and a regex one level down in an object,
  // with a number beside them that must come through unchanged.
  SearchOutcome out = searchJsonata(u"[function($x) { $x }, {\"f\": $uppercase, \"r\": /a+b/, \"n\": 1}]", json("{}"));
  ASSERT_FALSE(out.warning) << *out.warning;
  const Value& lambda = out.result.asArray()[0];
  const Object& members = out.result.asArray()[1].asObject();
  ASSERT_TRUE(lambda.isFunction());
  ASSERT_TRUE(members.find(u"f")->isFunction());
  ASSERT_TRUE(members.find(u"r")->isRegex());

  Value encoded = toEncodable(out.result);
  const Object& encodedMembers = encoded.asArray()[1].asObject();
  EXPECT_EQ(String(encoded.asArray()[0].asString()), lambda.asHeap()->toString());
  EXPECT_EQ(String(encodedMembers.find(u"f")->asString()), members.find(u"f")->asHeap()->toString());
  EXPECT_EQ(String(encodedMembers.find(u"r")->asString()), members.find(u"r")->asHeap()->toString());
  EXPECT_EQ(encodedMembers.find(u"n")->asInteger(), 1);
  // renderText has to give the same text as writing the converted value, in both styles, so the
  // conversion happens inside it and callers need not do it.
  EXPECT_EQ(renderText(out.result, ActionButton::beautify), writeJson(encoded, JsonStyle::Pretty));
  EXPECT_EQ(renderText(out.result, ActionButton::compact), writeJson(encoded, JsonStyle::Compact));

  // Plain JSON goes to the writer as it is.
  Value plain = json(R"({"a":[1,{"b":null}]})");
  // sameInstance asks for the very same value, not an equal one: a document without functions or
  // regexes is handed back without a copy being built.
  EXPECT_TRUE(toEncodable(plain).sameInstance(plain));
}

// isJson gives back the parsed value, and undefined stands for no document. The text null parses
// but counts as none, whereas 0 is a document, so callers have to test for undefined and not for a
// value that looks false.
TEST(IsJson, OnlyRealDocumentsCount) {
  EXPECT_TRUE(isJson("").isUndefined());
  EXPECT_TRUE(isJson("null").isUndefined());
  EXPECT_TRUE(isJson("{\"a\":").isUndefined());
  EXPECT_TRUE(isJson("not json").isUndefined());
  EXPECT_TRUE(isJson(trimText(std::string_view("  \n\t "))).isUndefined());
  EXPECT_TRUE(isJson("0").isInteger());
  EXPECT_TRUE(isJson("{\"a\":1}").isObject());
}

TEST(SearchJsonata, ResultsAndShortCuts) {
  Value data = json(R"({"a":{"b":[1,2,3]},"n":null})");
  EXPECT_EQ(writeJson(searchJsonata(u"a.b", data).result, JsonStyle::Compact), "[1,2,3]");
  EXPECT_EQ(writeJson(searchJsonata(u"$sum(a.b)", data).result, JsonStyle::Compact), "6");
  // Four ways to no result without a warning: a lone star, the same star with spaces around it, a
  // path that matches nothing, and a path that ends at null. The star does not return the whole
  // input here.
  for (const char16_t* none : {u"*", u"  *  ", u"missing", u"n"}) {
    SearchOutcome out = searchJsonata(none, data);
    EXPECT_TRUE(out.result.isUndefined()) << toUtf8(none);
    EXPECT_FALSE(out.warning) << toUtf8(none);
  }
  EXPECT_TRUE(searchJsonata(u"a", Value()).result.isUndefined());
}

TEST(SearchJsonata, ErrorsBecomeWarnings) {
  Value data = json(R"({"a":1})");
  SearchOutcome syntax = searchJsonata(u"a.(", data);
  ASSERT_TRUE(syntax.warning);
  // rfind with start 0 can match at the front only, so this tests that the warning begins with the
  // given text.
  EXPECT_EQ(syntax.warning->rfind("searchText a.( , got exception ", 0), 0u) << *syntax.warning;
  EXPECT_TRUE(syntax.errorPosition);
  EXPECT_TRUE(syntax.result.isUndefined());

  SearchOutcome type = searchJsonata(u"a + \"x\"", data);
  ASSERT_TRUE(type.warning);
  EXPECT_EQ(type.warning->rfind("searchText a + \"x\" , got exception ", 0), 0u) << *type.warning;
  EXPECT_EQ(type.warning->find("T2001"), std::string::npos) << "message only, no code";
}

// The whole warning: the expression as given (not trimmed) and the engine's
// message alone, whether the parse or the evaluation failed.
TEST(SearchJsonata, EngineErrorWarningsInFull) {
  Value data = json(R"({"a":1,"s":"x"})");
  for (std::u16string expr : {u"a.(", u" a + s ", u"$nothing()", u"[1, 2", u"s < 1", u"\"x\" & $string(1/0)"}) {
    std::string message;
    // The engine is run directly first, and its message becomes the expected text, so the table
    // holds no wording of its own. Construction and evaluation share one try block because either
    // may throw.
    try {
      Jsonata query(expr);
      query.evaluate(data);
    } catch (const JsonataException& e) {
      message = e.message();
    }
    // An expression that runs without an error leaves message empty; the test stops here instead
    // of comparing against half a warning.
    ASSERT_FALSE(message.empty()) << toUtf8(expr) << ": the engine accepts it";
    SearchOutcome out = searchJsonata(expr, data);
    ASSERT_TRUE(out.warning) << toUtf8(expr);
    EXPECT_EQ(*out.warning, "searchText " + toUtf8(expr) + " , got exception " + message);
    EXPECT_TRUE(out.result.isUndefined());
  }
}

// Errors raised by the query itself, through $error or $assert, read "got error" and carry the
// word Exception, unlike the engine's "got exception". With a null message the colon goes as well.
TEST(SearchJsonata, PlainErrorsAreGotError) {
  struct Case { std::u16string expr; std::string warning; };
  const Case cases[] = {
      {u"$error('boom')", "searchText $error('boom') , got error Exception: boom"},
      {u"$assert(false)", "searchText $assert(false) , got error Exception: Assertion failed"},
      {u"$error(null)", "searchText $error(null) , got error Exception"},
  };
  for (const Case& c : cases) {
    SearchOutcome out = searchJsonata(c.expr, json("{}"));
    ASSERT_TRUE(out.warning) << toUtf8(c.expr);
    EXPECT_EQ(*out.warning, c.warning);
    EXPECT_TRUE(out.result.isUndefined());
  }
}

TEST(TrimText, UnicodeWhiteSpaceAndByteOrderMark) {
  struct Case { std::string text; std::string trimmed; };
  const Case cases[] = {
      {" \t\r\n{}\v\f", "{}"},
      {"\xC2\xA0{\"a\":1}\xC2\xA0", "{\"a\":1}"},          // no-break space
      {"\xEF\xBB\xBF[1]", "[1]"},                            // byte order mark
      {"\xE2\x80\xA8\xE3\x80\x80[1]\xE2\x80\x89", "[1]"},  // line separator, ideographic and thin space
      {"\xC3\xA9", "\xC3\xA9"},                                // a letter stays
      {"[1]\xF0\x9F\x98\x80", "[1]\xF0\x9F\x98\x80"},          // so does a four-byte character
      {"\xE2\x80", "\xE2\x80"},                                // a cut sequence is not white space
      {"\xC2\xA0 \xE2\x80\x83", ""},
  };
  // The text is UTF-8, so trimming has to compare whole sequences. The line separator is E2 80 A8,
  // but the lone bytes E2 80 are kept, since they form no character.
  for (const Case& c : cases) EXPECT_EQ(trimText(std::string_view(c.text)), c.trimmed) << c.text;
  EXPECT_EQ(trimText(StringView(u"\u00A0\uFEFF*\u3000")), u"*");
  // JSON itself counts only space, tab, carriage return and line feed as white space, so the
  // no-break space has to be trimmed before the parser sees the text.
  EXPECT_TRUE(isJson(trimText(std::string_view("\xC2\xA0{\"a\":1}\n"))).isObject());
  EXPECT_TRUE(searchJsonata(u"\u00A0*\u2003", json("{}")).result.isUndefined());
}

TEST(SearchJsonata, CancelStopsWithoutWarning) {
  // The flag is set before the search starts, so the result does not hang on timing. The limits
  // hold just its address, so it has to outlive the search.
  std::atomic<bool> cancel{true};
  EvaluationLimits limits;
  limits.cancel = &cancel;
  SearchOutcome out = searchJsonata(u"$sum([1..3000000].($ * 2))", json("{}"), limits);
  EXPECT_TRUE(out.cancelled);
  EXPECT_FALSE(out.warning);
}

TEST(SaveNames, FollowTheFormat) {
  EXPECT_EQ(suggestedSaveName(ActionButton::xml), "formatter.xml");
  EXPECT_EQ(saveMediaType(ActionButton::xml), "application/xml");
  // Every choice but xml is saved as JSON, including the two that select no format.
  for (ActionButton a : {ActionButton::none, ActionButton::beautify, ActionButton::compact, ActionButton::empty}) {
    EXPECT_EQ(suggestedSaveName(a), "formatter.json");
    EXPECT_EQ(saveMediaType(a), "application/json");
  }
}

TEST(EnumText, Prefixed) {
  struct Case { std::string text; std::string expected; };
  const Case cases[] = {
      {enumText(ActionButton::none), "ActionButton.none"},
      {enumText(ActionButton::beautify), "ActionButton.beautify"},
      {enumText(ActionButton::compact), "ActionButton.compact"},
      {enumText(ActionButton::xml), "ActionButton.xml"},
      {enumText(ActionButton::empty), "ActionButton.empty"},
      {enumText(ViewMode::code), "ViewMode.code"},
      {enumText(ViewMode::tree), "ViewMode.tree"},
      {enumText(SearchOption::JSONata), "SearchOption.JSONata"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
  // Only the three formats select anything; empty behaves like none.
  for (ActionButton a : {ActionButton::beautify, ActionButton::compact, ActionButton::xml}) EXPECT_TRUE(isFormat(a));
  for (ActionButton a : {ActionButton::none, ActionButton::empty}) EXPECT_FALSE(isFormat(a));
}

// The address space the process uses now, from /proc/self/statm.
rlim_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  // The first number in statm is the total virtual size in pages, hence the multiplication by the
  // page size.
  statm >> pages;
  return pages * rlim_t(sysconf(_SC_PAGESIZE));
}

// Runs a query in a child process whose address space ends 800 MB above what
// it already uses, and gives back the query's warning (or what went wrong).
std::string warningUnderMemoryLimit(StringView expression) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    // RLIMIT_AS counts what is already mapped, so the allowance of 800 MB is added to the present
    // use. A bare 800 MB could be used up before the query starts.
    rlim_t bytes = addressSpaceInUse() + (rlim_t(800) << 20);
    rlimit limit{bytes, bytes};
    // Resource limits belong to a process, so the parent keeps its own.
    setrlimit(RLIMIT_AS, &limit);
    SearchOutcome out = searchJsonata(expression, Value::object());
    std::string text = out.warning ? *out.warning : "no warning";
    ssize_t written = write(ends[1], text.data(), text.size());
    // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
    // parent, which would otherwise print test output twice. The code tells whether the whole text
    // went out.
    _exit(written == ssize_t(text.size()) ? 0 : 1);
  }
  // The parent has to close its copy of the write end. With it open, read would never report the
  // end of the data and the loop below would not finish.
  close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(ends[0]);
  int status = 0;
  // The child is collected after the pipe is read to its end, so it cannot be left waiting on a
  // full pipe while the parent waits for it.
  waitpid(pid, &status, 0);
  // A child that was killed gives a text naming the signal, which fails the caller's comparison
  // and says why.
  if (!WIFEXITED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return text;
}

TEST(SearchJsonata, RunningOutOfMemoryIsAWarning) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  // Works out three sums for each of ten million numbers, thirty million values in all, to use up
  // the child's allowance.
  const char16_t* query = u"$count([1..10000000].[$+0.5,$+0.25,$+0.125])";
  EXPECT_EQ(warningUnderMemoryLimit(query), searchWarning(query, "error", "out of memory"));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// In the BOM case the mark is column 1, the spaces 2 and 3, the brace 4, the quoted key 5 to 7,
// the colon 8 and the next space 9, so the bad literal starts at 10. Counted in bytes it would be
// 13, as the mark takes three bytes and the accented letter two.
TEST(JsonProblem, PlaceAndMessageOfTheReader) {
  struct Case {
    std::string_view text;
    std::string place;  // empty: no problem reported
  };
  const Case cases[] = {
      {"{\n  \"a\": [1, 2\n  \"b\": 3\n}", "line 3, column 3: Expected ',' or ']'"},
      {"[1,\n", "line 1, column 4: Unexpected end of input"},  // the text is trimmed first
      {"{\"a\" 1}", "line 1, column 6: Expected ':' after the key"},
      // Columns count characters, also after trimmed white space and a
      // byte order mark (which the pane shows as a character of its own).
      {"\xEF\xBB\xBF  {\"\xC3\xA9\": tru}", "line 1, column 10: Invalid literal (true, false or null expected)"},
      {"\n\n   [1 2]", "line 3, column 7: Expected ',' or ']'"},
      {"[1]", ""},
      {"", ""},
      {" \t\n", ""},
      {"null", ""},  // JSON, though the viewer does not take it as a document
  };
  for (const Case& c : cases) {
    std::optional<JsonProblem> problem = findJsonProblem(c.text);
    EXPECT_EQ(problem ? jsonProblemText(*problem) : std::string(), c.place) << c.text;
    if (!problem) continue;
    // The offsets point into the untrimmed text, at the line and the place.
    EXPECT_LE(problem->lineOffset, problem->offset);
    // lineOffset is the first byte of the line, so it is 0 or follows a line break.
    EXPECT_TRUE(problem->lineOffset == 0 || c.text[problem->lineOffset - 1] == '\n') << c.text;
    // The line breaks before the offset, plus one, must give the reported line, which ties the two
    // fields together.
    EXPECT_EQ(std::count(c.text.begin(), c.text.begin() + long(problem->offset), '\n') + 1, long(problem->line));
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// When the query stops too early, the text shown in place speaks of the end of the expression.
// After "$sum(" anything could follow, so it says the end was unexpected; "(1" can name the
// bracket it still needs.
TEST(QueryErrorText, TheEndIsNamed) {
  struct Case {
    std::u16string query;
    std::string text;
  } cases[] = {
      {u"1 +", "Unexpected end of expression"},
      {u"$sum(", "Unexpected end of expression"},
      {u"(1", "Expected ')' before end of expression"},
      {u"a[1", "Expected ']' before end of expression"},
      {u"{\"a\": 1", "Expected '}' before end of expression"},
      {u"a!", "Unexpected token: !"},
      {u"1 2", "Unexpected token: 2"},
      {u"function($x) 1", "Expected '{', found '1'"},
      // A name that reads eof is a name, not the end.
      {u"(1 eof)", "Expected ')', found 'eof'"},
  };
  for (const Case& c : cases) {
    SearchOutcome outcome = searchJsonata(c.query, parseJson("{}"));
    ASSERT_TRUE(outcome.errorPosition) << toUtf8(c.query);
    EXPECT_EQ(outcome.errorText, c.text) << toUtf8(c.query);
    // The notice keeps the engine's own message.
    EXPECT_NE(outcome.warning->find(" , got exception "), std::string::npos);
  }
}

}  // namespace
}  // namespace orvane
