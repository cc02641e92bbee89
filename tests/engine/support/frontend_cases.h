// Case files of the expression front end (tests/engine/cases/frontend).
//
// A case is an expression line in column 0 followed by its expected lines,
// each indented by two spaces (the indent is stripped, the rest is exact):
//
//   # a comment line (column 0)
//   a-b
//     Token(TokenType.name, "a", 0)
//     Token(TokenType.minus, "-", 1)
//     ...
//
// Both kinds of line are literal text except for \u{HEX}, which stands for
// that code point (for tabs, line breaks, control characters, a leading "#"
// or space; decodeCaseExpression); the expression line "<empty>" stands for
// the empty expression. Blank lines are ignored.
//
//   for (const FrontendCase& c : loadFrontendCases("tokenizer.tokens")) ...
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "orvane/text.h"

namespace orvane::testing {

struct FrontendCase {
  std::string file;
  int line = 0;
  std::string source;  // the expression line as written
  String expression;   // after \u{...} decoding
  std::vector<std::string> expected;
};

// gtest prints a failing case by its place in the file.
inline void PrintTo(const FrontendCase& c, std::ostream* os) { *os << c.file << ":" << c.line; }

inline String decodeCaseExpression(const std::string& line) {
  if (line == "<empty>") return String();
  String out;
  std::string literal;
  for (size_t i = 0; i < line.size(); ++i) {
    size_t close = line.find('}', i);
    if (line.compare(i, 3, "\\u{") != 0 || close == std::string::npos) {
      literal += line[i];
      continue;
    }
    out += fromUtf8(literal);
    literal.clear();
    // Code units are appended directly, so a lone surrogate can be written too.
    char32_t cp = char32_t(std::stoul(line.substr(i + 3, close - i - 3), nullptr, 16));
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i = close;
  }
  return out + fromUtf8(literal);
}

inline std::vector<FrontendCase> loadFrontendCases(const std::string& name) {
  std::vector<FrontendCase> cases;
  std::string path = std::string(ORVANE_CASES_DIR) + "/frontend/" + name;
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("  ", 0) == 0) {
      if (cases.empty())
        ADD_FAILURE() << path << ":" << n << ": expected line without a case";
      else
        cases.back().expected.push_back(line.substr(2));
      continue;
    }
    cases.push_back({name, n, line, decodeCaseExpression(line), {}});
  }
  return cases;
}

inline std::string frontendCaseName(const ::testing::TestParamInfo<FrontendCase>& info) {
  std::string s =
      info.param.file.substr(0, info.param.file.find('.')) + "_L" + std::to_string(info.param.line);
  for (char& ch : s)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

// Expected and actual lines side by side, for a readable failure.
inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

}  // namespace orvane::testing
