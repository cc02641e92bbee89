/*
 * Renders token types and whole tokens as text; one table indexed by the enum value supplies the
 * bare member name, and the two longer forms build on it.
 */
#include "parser/token.h"

#include "orvane/text.h"

namespace orvane {

namespace {

// Entries must follow the order of TokenType exactly, because the enum value is the index. An
// extra name fails to compile, but a forgotten last one would leave a null pointer there.
constexpr const char* kTypeNames[kTokenTypeCount] = {
    "number",       "string",      "name",        "variable",      "regex",      "trueKeyword",
    "falseKeyword", "nullKeyword", "andKeyword",  "orKeyword",     "inKeyword",  "functionKeyword",
    "dot",          "range",       "comma",       "semicolon",     "colon",      "assign",
    "questionMark", "defaultOp",   "coalesce",    "leftParen",     "rightParen", "leftBracket",
    "rightBracket", "leftBrace",   "rightBrace",  "plus",          "minus",      "star",
    "descendent",   "slash",       "percent",     "pipe",          "ampersand",  "caret",
    "tilde",        "chain",       "at",          "hash",          "equals",     "notEquals",
    "lessThan",     "lessEquals",  "greaterThan", "greaterEquals", "eof",
};

}  // namespace

const char* tokenTypeName(TokenType type) { return kTypeNames[static_cast<int>(type)]; }

std::string tokenTypeText(TokenType type) {
  return std::string("TokenType.") + tokenTypeName(type);
}

std::string Token::toString() const {
  return "Token(" + tokenTypeText(type) + ", \"" + toUtf8(value) + "\", " +
         std::to_string(position) + ")";
}

}  // namespace orvane
