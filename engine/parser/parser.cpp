/*
 * Turns expression text into a syntax tree by precedence climbing: expression() gets an operand
 * from prefix(), then lets infix() wrap it for as long as the current token binds tighter than the
 * caller's limit. The functions share one token of lookahead, current_, and the tokenizer behind
 * it. Except for regex(), the function for a construct starts with the opening token already
 * consumed, and it leaves current_ on the first token behind the construct. Syntax errors are
 * thrown with a position, and parse() hands the finished tree to processAst().
 */
#include "parser/parser.h"

#include <charconv>
#include <string>

#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

namespace {

// Binding powers, loosest first: an infix operator takes the operand on its
// right up to the next operator that binds no tighter than it does.
enum BindingPower : int {
  // Also the power of a token that cannot continue an expression, so the strict ">" in
  // expression() stops there at every level.
  kLoosest = 0,            // a whole expression: up to ")", "]", "}", "," or the end
  // One below kAssignment, so a second ":=" still passes the test (10 > 9) and becomes part of the
  // value.
  kAssignmentValue = 9,    // the value of ":=", itself right-associative
  kAssignment = 10,        // ":="
  kConditional = 20,       // "?", "?:", "??", "|" (transform parts) and ".."
  kOr = 25,                // "or"
  kAnd = 30,               // "and"
  kComparison = 40,        // "=", "!=", "<", "<=", ">", ">=", "in", "~>"
  kAdditive = 50,          // "+", "-", "&"
  kMultiplicative = 60,    // "*", "/", "%", "**"
  // "-a.b" negates the whole path (75 > 70), while "-a * b" multiplies the negated a (60 is not
  // above 70).
  kGroupingAndPrefix = 70, // "{" after an expression, and the operand of prefix "-"
  kPathStep = 75,          // "."
  kPostfix = 80,           // "[", "(", "@", "#", "^"
};

// Tokens without an entry, such as ")", "," or a literal, end the expression: in "a b" the loop
// stops before b, which parse() then reports as unexpected.
int bindingPower(TokenType type) {
  switch (type) {
    case TokenType::assign: return kAssignment;
    case TokenType::coalesce:
    case TokenType::defaultOp:
    case TokenType::questionMark:
    case TokenType::pipe:
    case TokenType::range: return kConditional;
    case TokenType::orKeyword: return kOr;
    case TokenType::andKeyword: return kAnd;
    case TokenType::equals:
    case TokenType::notEquals:
    case TokenType::lessThan:
    case TokenType::greaterThan:
    case TokenType::lessEquals:
    case TokenType::greaterEquals:
    case TokenType::inKeyword:
    case TokenType::chain: return kComparison;
    case TokenType::ampersand:
    case TokenType::plus:
    case TokenType::minus: return kAdditive;
    case TokenType::star:
    case TokenType::slash:
    case TokenType::percent:
    case TokenType::descendent: return kMultiplicative;
    case TokenType::leftBrace: return kGroupingAndPrefix;
    case TokenType::dot: return kPathStep;
    case TokenType::leftBracket:
    case TokenType::leftParen:
    case TokenType::at:
    case TokenType::hash:
    case TokenType::caret: return kPostfix;
    default: return kLoosest;
  }
}

// The operator of a token that the infix rule turns into a BinaryNode.
bool binaryOperator(TokenType type, BinaryOp& op) {
  // Tokens with a node type or function of their own, such as "?", ".." and ":=", are not listed;
  // for them op keeps the value it had.
  switch (type) {
    case TokenType::andKeyword: op = BinaryOp::And; return true;
    case TokenType::orKeyword: op = BinaryOp::Or; return true;
    case TokenType::chain: op = BinaryOp::Chain; return true;
    case TokenType::ampersand: op = BinaryOp::Concat; return true;
    case TokenType::plus: op = BinaryOp::Add; return true;
    case TokenType::minus: op = BinaryOp::Subtract; return true;
    case TokenType::star: op = BinaryOp::Multiply; return true;
    case TokenType::slash: op = BinaryOp::Divide; return true;
    case TokenType::percent: op = BinaryOp::Modulo; return true;
    case TokenType::equals: op = BinaryOp::Equal; return true;
    case TokenType::notEquals: op = BinaryOp::NotEqual; return true;
    case TokenType::lessThan: op = BinaryOp::Less; return true;
    case TokenType::lessEquals: op = BinaryOp::LessEqual; return true;
    case TokenType::greaterThan: op = BinaryOp::Greater; return true;
    case TokenType::greaterEquals: op = BinaryOp::GreaterEqual; return true;
    case TokenType::inKeyword: op = BinaryOp::In; return true;
    case TokenType::defaultOp: op = BinaryOp::Default; return true;
    case TokenType::coalesce: op = BinaryOp::Coalesce; return true;
    case TokenType::descendent: op = BinaryOp::Descendant; return true;
    case TokenType::pipe: op = BinaryOp::Pipe; return true;
    default: return false;
  }
}

// Out of line, so the frame of every recursion level stays small.
[[noreturn, gnu::noinline, gnu::cold]] void throwTooDeep(int64_t position) {
  throw JsonataException(
      "U1001",
      "Expression is nested too deeply (more than " + std::to_string(kMaxParseDepth) + " levels)",
      position);
}

// Counts one nesting level for as long as it lives.
class ParseDepthGuard {
 public:
  // Every active expression() call holds one guard, so right operands and bracketed parts count,
  // but the length of a left-associative chain does not: "a + b + c" never has more than two
  // guards alive.
  ParseDepthGuard(int& depth, int64_t position) : depth_(depth) {
    // The outermost expression is level 0, so kMaxParseDepth nested levels fit.
    if (++depth_ > kMaxParseDepth + 1) throwTooDeep(position);
  }
  // Also runs while an exception unwinds, so the count follows the calls that are really active.
  ~ParseDepthGuard() { --depth_; }
  // A copy would count down a second time for a single count up.
  ParseDepthGuard(const ParseDepthGuard&) = delete;
  ParseDepthGuard& operator=(const ParseDepthGuard&) = delete;

 private:
  // The parser's own counter, shared by all guards of one parse.
  int& depth_;
};

}  // namespace

Parser::Parser(StringView text, ParseBound bound)
    : tokenizer_(text), current_{TokenType::eof, String(), 0}, bound_(bound) {
  // Replaces the eof placeholder with the first real token; without this, parse() would call every
  // text empty.
  advance();
}

NodePtr parseExpression(StringView text) { return Parser(text).parse(); }

NodePtr Parser::parse() {
  if (current_.type == TokenType::eof) throw JsonataException("S0500", "Empty expression", 0);
  NodePtr root = expression(kLoosest);
  // expression() returns at the first token it cannot use, so leftover text, such as the ")" in
  // "a)", is noticed only here.
  if (current_.type != TokenType::eof)
    throw JsonataException::unexpectedToken(toUtf8(current_.value), current_.position);
  // The "%" nodes made by prefix() still have a null slot at this point.
  return processAst(root);
}

// Leaves the token in place when it is of another type, so a caller can test for one alternative
// after another.
bool Parser::match(TokenType type) {
  if (current_.type != type) return false;
  advance();
  return true;
}

void Parser::expect(TokenType type, const char* text) {
  if (current_.type == type) {
    advance();
    return;
  }
  // A token without text is reported by the name of its type.
  std::string found =
      current_.value.empty() ? tokenTypeName(current_.type) : toUtf8(current_.value);
  throw JsonataException::expectedToken(text, found, current_.position);
}

// For "a + b * c" the loop sees "+" (50 > 0), and infix() reads the right operand with limit 50.
// That inner call takes b and then "*" as well (60 > 50), which gives a + (b * c).
NodePtr Parser::expression(int rightBindingPower) {
  ParseDepthGuard guard(depth_, current_.position);
  NodePtr left = prefix();
  while (bindingPower(current_.type) > rightBindingPower) left = infix(std::move(left));
  return left;
}

NodePtr Parser::prefix() {
  // A copy, because advance() overwrites current_.
  Token token = current_;
  int64_t p = token.position;
  // Must come before advance(), which would read the pattern's first characters as an ordinary
  // token.
  if (token.type == TokenType::slash) return regex(p);
  advance();
  switch (token.type) {
    case TokenType::number: return number(token);
    case TokenType::string: return makeNode<StringNode>(p, std::move(token.value));
    case TokenType::trueKeyword: return makeNode<BooleanNode>(p, true);
    case TokenType::falseKeyword: return makeNode<BooleanNode>(p, false);
    case TokenType::nullKeyword: return makeNode<NullNode>(p);
    // Where an operand is expected, "and", "or" and "in" are plain field names, so "and and or"
    // combines the fields "and" and "or".
    case TokenType::name:
    case TokenType::andKeyword:
    case TokenType::orKeyword:
    case TokenType::inKeyword: return makeNode<NameNode>(p, std::move(token.value));
    case TokenType::variable:
      // A lone "$" arrives as a variable with an empty name.
      if (token.value.empty()) return makeNode<ContextNode>(p);
      return makeNode<VariableNode>(p, std::move(token.value));
    case TokenType::leftParen: return block(p);
    case TokenType::leftBracket: return arrayConstructor(p);
    case TokenType::leftBrace: return makeNode<ObjectNode>(p, objectPairs());
    case TokenType::minus: return makeNode<UnaryNode>(p, expression(kGroupingAndPrefix));
    case TokenType::star: return makeNode<WildcardNode>(p);
    case TokenType::descendent: return makeNode<DescendantNode>(p);
    case TokenType::percent: return makeNode<ParentNode>(p);
    case TokenType::functionKeyword: return lambda(p);
    case TokenType::pipe: return transform(p);
    default: throw JsonataException::unexpectedToken(toUtf8(token.value), p);
  }
}

// Digits alone give an Integer if they fit in int64_t. 9223372036854775807 still does; one more
// makes from_chars report an overflow, and the number becomes a Real. A fraction or exponent also
// leads to a Real, even in "1.0".
NodePtr Parser::number(const Token& token) {
  const String& text = token.value;
  bool allDigits = true;
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t c : text) {
    allDigits = allDigits && c >= u'0' && c <= u'9';
    ascii.push_back(char(c));
  }
  if (allDigits) {
    int64_t integer = 0;
    auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), integer);
    if (ec == std::errc() && ptr == ascii.data() + ascii.size())
      return makeNode<NumberNode>(token.position, Value::integer(integer));
  }
  // The tokenizer has already checked that the text converts.
  return makeNode<NumberNode>(token.position, Value::real(decimalValue(text).value_or(0.0)));
}

// "()" gives a block without expressions, and "(a)" remains a block with one.
NodePtr Parser::block(int64_t position) {
  std::vector<NodePtr> expressions;
  if (!match(TokenType::rightParen)) {
    expressions.push_back(expression(kLoosest));
    while (match(TokenType::semicolon)) {
      // Allows a semicolon before the ")", as in "(a; b;)", without adding an empty expression.
      if (current_.type == TokenType::rightParen) break;
      expressions.push_back(expression(kLoosest));
    }
    expect(TokenType::rightParen, ")");
  }
  return makeNode<BlockNode>(position, std::move(expressions));
}

NodePtr Parser::arrayConstructor(int64_t position) {
  std::vector<NodePtr> elements;
  // An infix "[" goes to filter() instead; this function sees only a "[" that starts an operand.
  // As in block(), a trailing separator is accepted.
  if (current_.type != TokenType::rightBracket) {
    elements.push_back(expression(kLoosest));
    while (match(TokenType::comma)) {
      if (current_.type == TokenType::rightBracket) break;
      elements.push_back(expression(kLoosest));
    }
  }
  expect(TokenType::rightBracket, "]");
  return makeNode<ArrayNode>(position, std::move(elements));
}

// The pairs of an object constructor or grouping, from just behind "{"
// through "}".
std::vector<ObjectPair> Parser::objectPairs() {
  std::vector<ObjectPair> pairs;
  // A key can be any expression. It ends at ":" because that token has no binding power, but a
  // conditional key takes the first ":" for its own else part. Repeated keys are all kept, in
  // source order.
  auto pair = [&] {
    NodePtr key = expression(kLoosest);
    expect(TokenType::colon, ":");
    pairs.push_back({std::move(key), expression(kLoosest)});
  };
  if (current_.type != TokenType::rightBrace) {
    pair();
    while (match(TokenType::comma)) {
      if (current_.type == TokenType::rightBrace) break;
      pair();
    }
  }
  expect(TokenType::rightBrace, "}");
  return pairs;
}

// Unlike arrays and calls, the parameter list allows no trailing comma: a variable must follow
// each one. The body is a single expression, so several steps need a block.
NodePtr Parser::lambda(int64_t position) {
  expect(TokenType::leftParen, "(");
  std::vector<String> parameters;
  auto parameter = [&] {
    if (current_.type != TokenType::variable)
      throw JsonataException("S0401", "Expected parameter name", current_.position);
    parameters.push_back(current_.value);
    advance();
  };
  if (current_.type != TokenType::rightParen) {
    parameter();
    while (match(TokenType::comma)) parameter();
  }
  expect(TokenType::rightParen, ")");
  expect(TokenType::leftBrace, "{");
  NodePtr body = expression(kLoosest);
  expect(TokenType::rightBrace, "}");
  return makeNode<LambdaNode>(position, std::move(parameters), std::move(body));
}

NodePtr Parser::transform(int64_t position) {
  // With this limit the closing "|" (20, not above 20) ends the part; a looser one would read it
  // as the binary pipe operator. For the same reason "?" and ".." need parentheses inside a part.
  NodePtr pattern = expression(kConditional);
  expect(TokenType::pipe, "|");
  NodePtr update = expression(kConditional);
  // Stays null when no "," follows the update.
  NodePtr deletion = match(TokenType::comma) ? expression(kConditional) : nullptr;
  expect(TokenType::pipe, "|");
  return makeNode<TransformNode>(position, std::move(pattern), std::move(update),
                                 std::move(deletion));
}

// The current token is the "/" at `position` and the tokenizer stands just
// behind it.
NodePtr Parser::regex(int64_t position) {
  // The scanned token holds the pattern, a "/" and the flags in one string.
  Token token = tokenizer_.scanRegex(position);
  advance();
  // The last slash is the separator, so slashes inside the pattern stay there: "a/b/i" splits into
  // "a/b" and "i".
  size_t slash = token.value.rfind(u'/');
  return makeNode<RegexNode>(position, token.value.substr(0, slash), token.value.substr(slash + 1));
}

// expression() calls this only for a token whose power beats its limit, and passes the result back
// in as the next left operand.
NodePtr Parser::infix(NodePtr left) {
  TokenType type = current_.type;
  int64_t p = current_.position;
  advance();
  switch (type) {
    // Postfix operators bind tighter than ".", so in "a.b[0]" the filter applies to b alone, while
    // "a.b.c" groups as (a.b).c.
    case TokenType::dot: return makeNode<PathNode>(p, std::move(left), expression(kPathStep));
    case TokenType::leftParen: return call(std::move(left), p);
    case TokenType::questionMark: return conditional(std::move(left), p);
    case TokenType::leftBracket: return filter(std::move(left), p);
    case TokenType::leftBrace: {
      // As "{" binds looser than ".", the grouping in "a.b{...}" covers the whole path.
      NodePtr pairs = makeNode<ObjectNode>(p, objectPairs());
      return makeNode<BinaryNode>(p, BinaryOp::Group, std::move(left), std::move(pairs));
    }
    case TokenType::caret: return sort(std::move(left), p);
    case TokenType::at: {
      String name = variableAfter("S0403", "Expected variable name after @");
      return makeNode<FocusNode>(p, std::move(left), std::move(name));
    }
    case TokenType::hash: {
      String name = variableAfter("S0404", "Expected variable name after #");
      return makeNode<IndexBindNode>(p, std::move(left), std::move(name));
    }
    case TokenType::assign: return assignment(std::move(left), p);
    case TokenType::range: return makeNode<RangeNode>(p, std::move(left), expression(kConditional));
    default: break;
  }
  BinaryOp op{};
  binaryOperator(type, op);  // every other token with a binding power is a binary operator
  // Reading the right operand with the operator's own power makes equal operators group to the
  // left: in "a - b - c" the operand stops at the second "-" (50 is not above 50), giving (a - b)
  // - c.
  return makeNode<BinaryNode>(p, op, std::move(left), expression(bindingPower(type)));
}

NodePtr Parser::call(NodePtr callee, int64_t position) {
  std::vector<NodePtr> arguments;
  auto argument = [&] {
    // A bare "?" marks an argument left open. It has to be caught here because prefix() rejects
    // that token.
    if (current_.type == TokenType::questionMark) {
      arguments.push_back(makeNode<PlaceholderNode>(current_.position));
      advance();
    } else {
      arguments.push_back(expression(kLoosest));
    }
  };
  if (current_.type != TokenType::rightParen) {
    argument();
    while (match(TokenType::comma)) {
      if (current_.type == TokenType::rightParen) break;
      argument();
    }
  }
  expect(TokenType::rightParen, ")");
  return makeNode<FunctionCallNode>(position, std::move(callee), std::move(arguments));
}

NodePtr Parser::conditional(NodePtr condition, int64_t position) {
  // Both branches are read with the loosest limit, so the else part takes in everything that
  // follows: "a ? b : c ? d : e" means a ? b : (c ? d : e). Without ":" it stays null.
  NodePtr then = expression(kLoosest);
  NodePtr otherwise = match(TokenType::colon) ? expression(kLoosest) : nullptr;
  return makeNode<ConditionalNode>(position, std::move(condition), std::move(then),
                                   std::move(otherwise));
}

NodePtr Parser::filter(NodePtr subject, int64_t position) {
  // Empty brackets are not a filter without a predicate but a node type of their own.
  if (match(TokenType::rightBracket)) return makeNode<KeepArrayNode>(position, std::move(subject));
  NodePtr predicate = expression(kLoosest);
  expect(TokenType::rightBracket, "]");
  return makeNode<FilterNode>(position, std::move(subject), std::move(predicate));
}

NodePtr Parser::sort(NodePtr subject, int64_t position) {
  expect(TokenType::leftParen, "(");
  std::vector<SortTerm> terms;
  do {
    bool descending = false;
    // "<" is consumed and changes nothing, as ascending is the default; ">" is tried only if no
    // "<" was there. At least one term is required, so "^()" fails in prefix().
    if (!match(TokenType::lessThan) && match(TokenType::greaterThan)) descending = true;
    terms.push_back({expression(kLoosest), descending});
  } while (match(TokenType::comma));
  expect(TokenType::rightParen, ")");
  return makeNode<SortNode>(position, std::move(subject), std::move(terms));
}

String Parser::variableAfter(const char* code, const char* message) {
  if (current_.type != TokenType::variable)
    throw JsonataException(code, message, current_.position);
  // The name must be taken before advance() replaces the token.
  String name = std::move(current_.value);
  advance();
  return name;
}

NodePtr Parser::assignment(NodePtr target, int64_t position) {
  // The target is everything parsed so far at this level: in "a + $x := 1" it is the whole sum,
  // which is refused. A lone "$" is refused too, being a ContextNode.
  if (target->kind != NodeKind::Variable)
    throw JsonataException("S0402", "Left side of := must be a variable name", position);
  String name = static_cast<const VariableNode&>(*target).name;
  // The low limit gives the value all other operators, so "$x := a ? b : c" assigns the result of
  // the conditional.
  return makeNode<AssignmentNode>(position, std::move(name), expression(kAssignmentValue));
}

}  // namespace orvane
