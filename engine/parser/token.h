// Tokens of a JSONata expression, as the Tokenizer hands them to the Parser.
//
//   Token t{TokenType::name, u"Account", 0};
//   t.toString()                       == "Token(TokenType.name, \"Account\", 0)"
//   tokenTypeName(TokenType::eof)      == "eof"             // used in error messages
//   tokenTypeText(TokenType::eof)      == "TokenType.eof"
//
// Texts are UTF-16; positions count UTF-16 code units from 0.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/value.h"

namespace orvane {

enum class TokenType : uint8_t {
  number, string, name, variable, regex,
  trueKeyword, falseKeyword, nullKeyword, andKeyword, orKeyword, inKeyword, functionKeyword,
  dot, range, comma, semicolon, colon, assign, questionMark, defaultOp, coalesce,
  leftParen, rightParen, leftBracket, rightBracket, leftBrace, rightBrace,
  plus, minus, star, descendent, slash, percent, pipe, ampersand, caret, tilde, chain,
  at, hash, equals, notEquals, lessThan, lessEquals, greaterThan, greaterEquals,
  eof,
};

inline constexpr int kTokenTypeCount = int(TokenType::eof) + 1;

// The member's name alone, e.g. "leftParen".
const char* tokenTypeName(TokenType type);
// "TokenType." followed by the member's name.
std::string tokenTypeText(TokenType type);

struct Token {
  TokenType type = TokenType::eof;
  // Operator or keyword text, a name, decoded string content, a number's
  // text, a variable's name without "$", "pattern/flags" for a regex, or ""
  // for the end.
  String value;
  // Index of the token's first character; the text's length for eof.
  int64_t position = 0;

  // Token(TokenType.name, "Account", 0); the value as UTF-8.
  std::string toString() const;
};

}  // namespace orvane
