// The syntax half of the front end: a top-down operator-precedence parser
// that turns an expression text into a post-processed syntax tree (ast.h).
//
//   NodePtr tree = parseExpression(u"Account.Order[0].Price");  // throws JsonataException
//   std::cout << dumpAst(tree);                                  // ast_dump.h
//
// The parser reads one token ahead and stops at the first error: the
// tokenizer's codes, S0201 unexpected token, S0202 expected token, S0401
// parameter name, S0402 assignment target, S0403/S0404 variable after "@"/"#",
// S0500 empty expression, S0217 unresolvable "%". Parsing recurses once per
// nesting level (each bracket, prefix operator and right operand opens one);
// past kMaxParseDepth levels it raises U1001 instead, so no text can exhaust
// the stack. Long flat expressions ("1+1+...") do not nest and parse in
// linear time; the post-processing and the tree's teardown use no recursion.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "parser/ast.h"
#include "parser/token.h"
#include "parser/tokenizer.h"
#include "orvane/value.h"

namespace orvane {

inline constexpr int kMaxParseDepth = 1000;

// When parsing must stop: past the deadline or once the flag is set it raises
// U1001 "Expression evaluation timeout: Check for infinite loop", as an
// evaluation does. Only resolving "%" can take long (each "%" of a path
// searches the steps before it: quadratic in the number of steps), so that
// is where the bound is read.
struct ParseBound {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const std::atomic<bool>* cancel = nullptr;
};

class Parser {
 public:
  explicit Parser(StringView text, ParseBound bound = {});
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The root of the post-processed tree. A Parser parses its text once.
  NodePtr parse();

 private:
  void advance() { current_ = tokenizer_.nextToken(); }
  bool match(TokenType type);
  void expect(TokenType type, const char* text);

  NodePtr expression(int rightBindingPower);
  NodePtr prefix();
  NodePtr infix(NodePtr left);

  NodePtr number(const Token& token);
  NodePtr block(int64_t position);
  NodePtr arrayConstructor(int64_t position);
  std::vector<ObjectPair> objectPairs();
  NodePtr lambda(int64_t position);
  NodePtr transform(int64_t position);
  NodePtr regex(int64_t position);

  NodePtr call(NodePtr callee, int64_t position);
  NodePtr conditional(NodePtr condition, int64_t position);
  NodePtr filter(NodePtr subject, int64_t position);
  NodePtr sort(NodePtr subject, int64_t position);
  String variableAfter(const char* code, const char* message);
  NodePtr assignment(NodePtr target, int64_t position);

  // Resolves every "%" to its path step (S0217 when one has none).
  NodePtr processAst(const NodePtr& root);
  SlotPtr newSlot();

  Tokenizer tokenizer_;
  Token current_;
  int labelCounter_ = 0;
  int indexCounter_ = 0;
  int depth_ = 0;
  ParseBound bound_;
};

// Parser(text).parse().
NodePtr parseExpression(StringView text);

}  // namespace orvane
