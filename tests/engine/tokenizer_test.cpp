// Tokenizer cases from tests/engine/cases/frontend/*.tokens.
#include "parser/tokenizer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frontend_cases.h"
#include "orvane/jsonata_exception.h"

namespace orvane {
namespace {

using testing::FrontendCase;

// Every token's text form up to eof, then the error's text form if one is
// raised. With regexAfterSlash, each "/" is read on as a regular expression,
// as the parser does where an operand starts.
std::vector<std::string> tokenLines(const String& text, bool regexAfterSlash) {
  // Declared outside the try block so that the tokens read before an error are kept and the
  // error's text is added after them.
  std::vector<std::string> lines;
  Tokenizer tokenizer(text);
  try {
    for (;;) {
      Token token = tokenizer.nextToken();
      // The position of the slash token goes back to scanRegex, so the scan starts from the slash
      // itself and its result replaces the slash token.
      if (regexAfterSlash && token.type == TokenType::slash)
        token = tokenizer.scanRegex(token.position);
      lines.push_back(token.toString());
      if (token.type == TokenType::eof) break;
    }
  } catch (const JsonataException& e) {
    lines.push_back(e.toString());
  }
  return lines;
}

// Undoes the case files' escaping and converts to UTF-8, the form in which the actual token lines
// are built, so the two lists can be compared directly.
std::vector<std::string> decoded(const std::vector<std::string>& expected) {
  std::vector<std::string> out;
  for (const std::string& line : expected)
    out.push_back(toUtf8(testing::decodeCaseExpression(line)));
  return out;
}

// The trace names the case file, line and source text, which leads a failure back to its entry.
// Expected lines go through decoded() first; the expression is passed on as the loader gives it.
void check(const FrontendCase& c, bool regexAfterSlash) {
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + "  " + c.source);
  std::vector<std::string> expected = decoded(c.expected);
  std::vector<std::string> actual = tokenLines(c.expression, regexAfterSlash);
  EXPECT_EQ(actual, expected) << "expected:\n"
                              << testing::joinLines(expected) << "actual:\n"
                              << testing::joinLines(actual);
}

class TokenCases : public ::testing::TestWithParam<FrontendCase> {};
TEST_P(TokenCases, Tokens) { check(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Frontend, TokenCases,
                         ::testing::ValuesIn(testing::loadFrontendCases("tokenizer.tokens")),
                         testing::frontendCaseName);

class RegexTokenCases : public ::testing::TestWithParam<FrontendCase> {};
TEST_P(RegexTokenCases, Tokens) { check(GetParam(), true); }
INSTANTIATE_TEST_SUITE_P(Frontend, RegexTokenCases,
                         ::testing::ValuesIn(testing::loadFrontendCases("regex.tokens")),
                         testing::frontendCaseName);

// Between them, the case files produce every token kind.
TEST(Tokenizer, CaseFilesCoverEveryTokenType) {
  // Gathers kinds from the expected lines alone, without running the tokenizer; that those lines
  // are right is shown by the parameterized tests above. "Token(" is 6 characters long, so in
  // `Token(TokenType.name, "a", 0)` the comma is at index 20 and substr(6, 14) gives
  // "TokenType.name". Error lines fail the prefix test and are skipped.
  std::set<std::string> seen;
  for (const char* file : {"tokenizer.tokens", "regex.tokens"})
    for (const FrontendCase& c : testing::loadFrontendCases(file))
      for (const std::string& line : c.expected)
        if (line.rfind("Token(TokenType.", 0) == 0) seen.insert(line.substr(6, line.find(',') - 6));
  // Relies on the enumerators running from 0 to kTokenTypeCount - 1 without gaps, since the index
  // is cast straight to TokenType.
  for (int i = 0; i < kTokenTypeCount; ++i)
    EXPECT_TRUE(seen.count(tokenTypeText(TokenType(i)))) << tokenTypeText(TokenType(i));
}

// The end is a state that can be asked for repeatedly. Its position is 2, the length of the text,
// because the trailing space is skipped before eof is reported.
TEST(Tokenizer, KeepsReturningEofAfterTheEnd) {
  Tokenizer tokenizer(u"a ");
  EXPECT_EQ(tokenizer.nextToken().toString(), "Token(TokenType.name, \"a\", 0)");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(tokenizer.nextToken().toString(), "Token(TokenType.eof, \"\", 2)");
}

// A lone surrogate escape keeps its code unit in the decoded value.
TEST(Tokenizer, LoneSurrogateEscapeKeepsItsCodeUnit) {
  Tokenizer tokenizer(u"\"a\\ud800\"");
  Token token = tokenizer.nextToken();
  EXPECT_EQ(token.value, String(u"a\xD800"));
}

// Underflow and overflow part ways: 1e-400 becomes 0.0, while 1e400 has no value instead of
// infinity. A trailing point is accepted, but an exponent without digits is not.
TEST(Tokenizer, DecimalValue) {
  EXPECT_EQ(decimalValue(u"1.5e3"), 1500.0);
  EXPECT_EQ(decimalValue(u"3."), 3.0);
  EXPECT_EQ(decimalValue(u"1e-400"), 0.0);
  EXPECT_EQ(decimalValue(u"1e400"), std::nullopt);
  EXPECT_EQ(decimalValue(u"1e"), std::nullopt);
  EXPECT_EQ(decimalValue(u""), std::nullopt);
}

}  // namespace
}  // namespace orvane
