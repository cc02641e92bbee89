// The lexical half of the front end: turns an expression text into Tokens,
// one per nextToken() call, in one forward pass.
//
//   Tokenizer t(u"Account.Order[0]");
//   for (Token tok = t.nextToken(); tok.type != TokenType::eof; tok = t.nextToken()) ...
//
// A "/" always comes out as TokenType::slash. Where an operand must start,
// the parser asks for a regular-expression literal instead, right after
// receiving that slash:
//
//   Token slash = t.nextToken();               // "/" of "/ab+/i"
//   Token re = t.scanRegex(slash.position);    // value "ab+/i"
//
// Errors are JsonataExceptions: S0101 unterminated string, S0102 number out
// of range, S0103 unsupported escape, S0104 bad \u escape, S0105 unterminated
// quoted name, S0201 unexpected character, S0302 unterminated regex.
#pragma once

#include <cstdint>
#include <optional>

#include "parser/token.h"
#include "orvane/value.h"

namespace orvane {

class Tokenizer {
 public:
  explicit Tokenizer(StringView source);

  // The next token; after the end, the eof token again and again.
  Token nextToken();
  // A regex token read from just behind the "/" at `position`.
  Token scanRegex(int64_t position);

 private:
  bool atEnd() const { return index_ >= source_.size(); }
  char16_t peek(size_t ahead = 0) const;
  void skipWhitespaceAndComments();
  Token single(TokenType type, size_t p, size_t length);
  Token scanName(size_t p);
  Token scanVariable(size_t p);
  Token scanQuotedName(size_t p);
  Token scanNumber(size_t p);
  Token scanString(size_t p, char16_t quote);
  void appendEscape(String& out, size_t quotePosition);

  String source_;
  size_t index_ = 0;
};

// True when `text` reads back as one name token (not a keyword, an operator
// or a number): the names a path may write without backticks.
bool isBareName(StringView text);

// The value of a decimal literal as the tokenizer accepts it (digits, an
// optional fraction, an optional exponent): nullopt when the text does not
// convert or overflows; results too small for a double become 0.
std::optional<double> decimalValue(StringView text);

}  // namespace orvane
