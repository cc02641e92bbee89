// Parser and post-processing: cases from tests/engine/cases/frontend/*.ast,
// plus the nesting bound and very long expressions, which are generated; and
// the front end's rules seen end to end (cases/frontend/*.cases: literals,
// names, comments, grammar and syntax errors).
#include "parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_table.h"
#include "frontend_cases.h"
#include "parser/ast_dump.h"
#include "orvane/jsonata_exception.h"

INSTANTIATE_CASES(FrontendCases, "frontend");

namespace orvane {
namespace {

using testing::FrontendCase;

// A newline ends a line rather than separating two: "a\nb\n" gives {"a", "b"} with no empty tail,
// "a\n\nb" keeps the empty line in the middle, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// The tree as dumpAst writes it, each line followed by " @" and the node's
// position.
std::string dumpWithPositions(const NodePtr& root) {
  std::string out;
  std::vector<std::pair<NodePtr, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    out += std::string(depth * 2, ' ') + node->toString() + " @" + std::to_string(node->position) +
           "\n";
    std::vector<NodePtr> children = childrenOf(*node);
    // Children go on in reverse so that the first comes off next. A node with children l and r
    // pushes r, then l, and the whole subtree of l is written before r: preorder, as an indented
    // dump needs.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({*it, depth + 1});
  }
  return out;
}

// A parse error becomes a one-line result holding the exception's text, so check() can compare
// trees and errors in the same way. An exception of another type passes through and fails the
// test.
std::vector<std::string> parsedLines(const String& text, bool positions) {
  try {
    NodePtr root = parseExpression(text);
    return lines(positions ? dumpWithPositions(root) : dumpAst(root));
  } catch (const JsonataException& e) {
    return {e.toString()};
  }
}

void check(const FrontendCase& c, bool positions) {
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + "  " + c.source);
  std::vector<std::string> expected;
  for (const std::string& l : c.expected)
    expected.push_back(toUtf8(testing::decodeCaseExpression(l)));
  std::vector<std::string> actual = parsedLines(c.expression, positions);
  EXPECT_EQ(actual, expected) << "expected:\n"
                              << testing::joinLines(expected) << "actual:\n"
                              << testing::joinLines(actual);
}

std::vector<FrontendCase> casesOf(std::initializer_list<const char*> files) {
  std::vector<FrontendCase> all;
  for (const char* f : files) {
    std::vector<FrontendCase> some = testing::loadFrontendCases(f);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

class TreeCases : public ::testing::TestWithParam<FrontendCase> {};
TEST_P(TreeCases, Tree) { check(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Frontend, TreeCases,
                         ::testing::ValuesIn(casesOf({"parser.ast", "parser_errors.ast",
                                                      "parents.ast"})),
                         testing::frontendCaseName);

class PositionCases : public ::testing::TestWithParam<FrontendCase> {};
TEST_P(PositionCases, TreeWithPositions) { check(GetParam(), true); }
INSTANTIATE_TEST_SUITE_P(Frontend, PositionCases, ::testing::ValuesIn(casesOf({"positions.ast"})),
                         testing::frontendCaseName);

// --- facts the text forms do not show

const AstNode* descend(const NodePtr& root, std::initializer_list<size_t> path) {
  // {0, 1} leads to the second child of the root's first child. at() throws on an index out of
  // range, which fails the test instead of reading past the end. The returned pointer does not own
  // the node, so the caller keeps root alive while using it.
  NodePtr node = root;
  for (size_t i : path) node = childrenOf(*node).at(i);
  return node.get();
}

// The path nests to the left: the root holds "a.b" as child 0 and "%" as child 1, which puts step
// b at {0, 1}. Comparing the raw slot pointers proves that both nodes refer to one object, not to
// two equal ones.
TEST(Parser, ParentAndStepShareOneSlot) {
  NodePtr root = parseExpression(u"a.b.%");
  auto* parent = static_cast<const ParentNode*>(descend(root, {1}));
  auto* step = static_cast<const NameNode*>(descend(root, {0, 1}));
  ASSERT_EQ(parent->kind, NodeKind::Parent);
  ASSERT_EQ(step->kind, NodeKind::Name);
  ASSERT_EQ(step->ancestors.size(), 1u);
  EXPECT_EQ(parent->slot.get(), step->ancestor().get());
  EXPECT_EQ(parent->slot->key, Key(u"!0"));
  EXPECT_EQ(step->key, Key(u"b"));
}

// Both "%" sit in one array and refer to the same step a, which therefore holds two slots,
// numbered in source order.
TEST(Parser, StepCarriesEverySlotInOrder) {
  NodePtr root = parseExpression(u"a.[%, %]");
  auto* step = static_cast<const NameNode*>(descend(root, {0}));
  ASSERT_EQ(step->ancestors.size(), 2u);
  EXPECT_EQ(step->ancestors[0]->label, "!0");
  EXPECT_EQ(step->ancestors[1]->label, "!1");
  EXPECT_EQ(step->ancestors[1]->key, Key(u"!1"));
}

TEST(Parser, SortTermsKeepTheirDirection) {
  NodePtr root = parseExpression(u"x^(>a, <b, c)");
  const auto& sort = static_cast<const SortNode&>(*root);
  ASSERT_EQ(sort.terms.size(), 3u);
  EXPECT_TRUE(sort.terms[0].descending);
  EXPECT_FALSE(sort.terms[1].descending);
  EXPECT_FALSE(sort.terms[2].descending);
}

// Keys drop the syntax around them: "$bc" becomes bc and "'x'" becomes x. The trees parsed inside
// the checks are temporaries that live to the end of the full expression, long enough for the cast
// reference.
TEST(Parser, LiteralsAndNamesCarryRunTimeValues) {
  NodePtr lambda = parseExpression(u"function($a, $bc){ 1 }");
  const auto& l = static_cast<const LambdaNode&>(*lambda);
  ASSERT_EQ(l.parameterKeys.size(), 2u);
  EXPECT_EQ(l.parameterKeys[1], Key(u"bc"));
  EXPECT_TRUE(static_cast<const NumberNode&>(*parseExpression(u"7")).value.isInteger());
  EXPECT_TRUE(static_cast<const NumberNode&>(*parseExpression(u"7.0")).value.isReal());
  EXPECT_EQ(static_cast<const StringNode&>(*parseExpression(u"'x'")).key, Key(u"x"));
  NodePtr group = parseExpression(u"a{}");
  EXPECT_EQ(static_cast<const BinaryNode&>(*group).op, BinaryOp::Group);
}

// "%" between two operands is modulo here, while as a path step it gives a parent node. Group is
// not in the table, being written with braces after its operand.
TEST(Parser, EveryBinaryOperatorGetsItsEnum) {
  struct Row {
    const char16_t* text;
    BinaryOp op;
  };
  const Row rows[] = {
      {u"and", BinaryOp::And},       {u"or", BinaryOp::Or},       {u"~>", BinaryOp::Chain},
      {u"&", BinaryOp::Concat},      {u"+", BinaryOp::Add},       {u"-", BinaryOp::Subtract},
      {u"*", BinaryOp::Multiply},    {u"/", BinaryOp::Divide},    {u"%", BinaryOp::Modulo},
      {u"=", BinaryOp::Equal},       {u"!=", BinaryOp::NotEqual}, {u"<", BinaryOp::Less},
      {u"<=", BinaryOp::LessEqual},  {u">", BinaryOp::Greater},   {u">=", BinaryOp::GreaterEqual},
      {u"in", BinaryOp::In},         {u"?:", BinaryOp::Default},  {u"??", BinaryOp::Coalesce},
      {u"**", BinaryOp::Descendant}, {u"|", BinaryOp::Pipe},
  };
  for (const Row& row : rows) {
    // The spaces matter for the word operators: without them "x", "and" and "y" would run together
    // into one name.
    String text = String(u"x ") + row.text + u" y";
    NodePtr root = parseExpression(text);
    ASSERT_EQ(root->kind, NodeKind::Binary) << toUtf8(text);
    EXPECT_EQ(static_cast<const BinaryNode&>(*root).op, row.op) << toUtf8(text);
    EXPECT_EQ(binaryOpText(row.op), toUtf8(row.text));
  }
}

// --- nesting bound

String repeated(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return fromUtf8(out);
}

// An input is `open` repeated, then `inner` once, then `close` repeated as often. Two levels of
// the conditionals row give "x?1:x?1:2".
struct Nesting {
  const char* name;
  const char* open;
  const char* inner;
  const char* close;
  int levelsEach;  // nesting levels one open/close pair adds
};

// The parentheses row must stay first: ErrorIsAtTheTokenThatPassesTheBound uses kNestings[0] and
// counts on an opener one character long.
const Nesting kNestings[] = {
    {"parentheses", "(", "1", ")", 1},
    {"arrays", "[", "1", "]", 1},
    {"objects", "{\"k\":", "1", "}", 1},
    {"negations", "-", "1", "", 1},
    {"calls", "$f(", "1", ")", 1},
    {"predicates", "a[", "1", "]", 1},
    {"lambdas", "function($x){", "1", "}", 1},
    {"assignments", "$a:=", "1", "", 1},
    {"conditionals", "x?1:", "2", "", 1},
    {"transforms", "|", "a", "|b|", 1},
    {"path blocks", "a.(", "b", ")", 2},
    {"sums", "1+(", "1", ")", 2},
};

String nested(const Nesting& n, int levels) {
  return repeated(n.open, levels) + fromUtf8(n.inner) + repeated(n.close, levels);
}

TEST(ParserDepth, NestingUpToTheBoundParses) {
  for (const Nesting& n : kNestings) {
    SCOPED_TRACE(n.name);
    EXPECT_NO_THROW(parseExpression(nested(n, kMaxParseDepth / n.levelsEach)));
  }
}

// One pair past the bound tests the limit itself: at two levels a pair, 1000 / 2 + 1 = 501 pairs
// make 1002 levels. The 100000 pairs test that parsing stops at the bound however long the input
// is. ADD_FAILURE does not return, so the remaining rows still run.
TEST(ParserDepth, NestingPastTheBoundIsAnError) {
  for (const Nesting& n : kNestings) {
    for (int levels : {kMaxParseDepth / n.levelsEach + 1, 100000}) {
      SCOPED_TRACE(std::string(n.name) + " x" + std::to_string(levels));
      try {
        parseExpression(nested(n, levels));
        ADD_FAILURE() << "parsed";
      } catch (const JsonataException& e) {
        EXPECT_EQ(e.code(), "U1001");
        EXPECT_EQ(e.message(), "Expression is nested too deeply (more than 1000 levels)");
        EXPECT_FALSE(e.token().has_value());
      }
    }
  }
}

TEST(ParserDepth, ErrorIsAtTheTokenThatPassesTheBound) {
  try {
    parseExpression(nested(kNestings[0], kMaxParseDepth + 1));
    FAIL() << "parsed";
  } catch (const JsonataException& e) {
    // "(" at 0..1000 open levels 0..1000; the "1" at 1001 would be level 1001.
    EXPECT_EQ(e.position(), kMaxParseDepth + 1);
  }
  try {
    // The minus signs start at position 4, after "x + ", and the right operand of "+" is already
    // at level 1. The sign at 4 + k is thus at level 1 + k, and k = 1000 is the first to reach
    // 1001.
    parseExpression(u"x + " + repeated("-", 2000) + u"1");
    FAIL() << "parsed";
  } catch (const JsonataException& e) {
    EXPECT_EQ(e.position(), 4 + kMaxParseDepth);
  }
}

// At least 500 levels of any mix of constructs parse.
TEST(ParserDepth, FiveHundredMixedLevelsParse) {
  String text;
  for (int i = 0; i < 250; ++i) text += u"a.(";
  text += u"b";
  for (int i = 0; i < 250; ++i) text += u")";
  EXPECT_NO_THROW(parseExpression(text));
}

// --- long flat expressions: no recursion per term in the parser, the
// post-processing, the tree's teardown or the dump

struct Flat {
  const char* name;
  const char* first;
  const char* unit;
  const char* last;
};

// The text is `first`, then `unit` many times, then `last`: the array row gives "[1,1,1]" for two
// units. Rows ending in ".%" also place a parent reference behind the long chain, so resolving it
// has to cope with that length.
const Flat kFlats[] = {
    {"sum", "1", "+1", ""},
    {"concatenation", "'a'", "&'b'", ""},
    {"path", "a", ".b", ".%"},
    {"predicates", "a", "[0]", ".%"},
    {"calls", "$f", "()", ""},
    {"sorts", "a", "^(x)", ""},
    {"groupings", "a", "{'k': v}", ""},
    {"focus", "a", "@$x", ".%"},
    {"chain", "a", "~>$f", ""},
    {"ranges in a block", "(1..2", ";1..2", ")"},
    {"array", "[1", ",1", "]"},
    {"parents after calls", "a", ".f()", ".%"},
};

size_t countNodes(const NodePtr& root) {
  size_t n = 0;
  std::vector<NodePtr> stack{root};
  while (!stack.empty()) {
    NodePtr node = stack.back();
    stack.pop_back();
    ++n;
    for (const NodePtr& c : childrenOf(*node)) stack.push_back(c);
  }
  return n;
}

TEST(ParserLength, HundredThousandTermsParseAndFree) {
  for (const Flat& f : kFlats) {
    SCOPED_TRACE(f.name);
    String text = fromUtf8(f.first) + repeated(f.unit, 100000) + fromUtf8(f.last);
    NodePtr root;
    // `root` is declared outside the assertion to outlive it. It is released at the end of each
    // pass, which is what tests the teardown of the tree.
    ASSERT_NO_THROW(root = parseExpression(text));
    EXPECT_GT(countNodes(root), 100000u);
  }
}

// The dump of a chain grows with the square of its depth (the indentation),
// so a modest one shows the dump does not recurse.
TEST(ParserLength, DumpOfALongChain) {
  NodePtr root = parseExpression(u"a" + repeated("[0]", 3000));
  std::string dump = dumpAst(root);
  EXPECT_EQ(size_t(std::count(dump.begin(), dump.end(), '\n')), countNodes(root));
  // The predicates nest to the left, which makes the name the deepest node: depth 3000, indented
  // by 6000 spaces.
  EXPECT_NE(dump.find("\n" + std::string(2 * 3000, ' ') + "NameNode(a)\n"), std::string::npos);
}

// A number on the right at each level rules out a tree that nests the other way. `depth` starts at
// 1 for the leaf where the loop ends, and the 9999 binary nodes above it bring it to 10000.
TEST(ParserLength, TenThousandTermSumIsALeftChain) {
  NodePtr root = parseExpression(u"1" + repeated("+1", 9999));
  size_t depth = 1;
  for (const AstNode* node = root.get(); node->kind == NodeKind::Binary;
       node = static_cast<const BinaryNode*>(node)->left.get()) {
    EXPECT_EQ(static_cast<const BinaryNode*>(node)->right->kind, NodeKind::Number);
    ++depth;
  }
  EXPECT_EQ(depth, 10000u);
}

// A long path with one "%" per step resolves every one of them.
TEST(ParserLength, LongPathOfParents) {
  // A resolved "%" adds one slot to the step it refers to, so equal totals show that none was left
  // unresolved. They do not show which step holds which slot.
  NodePtr root = parseExpression(u"a" + repeated(".b.%", 20000));
  int parents = 0, resolved = 0;
  std::vector<NodePtr> stack{root};
  while (!stack.empty()) {
    NodePtr node = stack.back();
    stack.pop_back();
    if (node->kind == NodeKind::Parent) ++parents;
    if (node->kind == NodeKind::Name)
      resolved += int(static_cast<const NameNode&>(*node).ancestors.size());
    for (const NodePtr& c : childrenOf(*node)) stack.push_back(c);
  }
  EXPECT_EQ(parents, 20000);
  EXPECT_EQ(resolved, 20000);
}

}  // namespace
}  // namespace orvane
