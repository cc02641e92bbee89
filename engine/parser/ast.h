// The syntax tree that the parser builds and the evaluator walks.
//
// Nodes are immutable after post-processing and shared (NodePtr), so a
// function value can keep its lambda's body alive after the Jsonata object
// that parsed it is gone. The evaluator dispatches on `kind` and static_casts:
//
//   switch (node->kind) {
//     case NodeKind::Name: return evaluateName(static_cast<const NameNode&>(*node), ...);
//     ...
//   }
//
// Literals keep their run-time Value, names and variables their Key (hash
// computed once), binary operators an enum beside their text, so evaluation
// allocates and hashes nothing for them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvane/value.h"

namespace orvane {

enum class NodeKind : uint8_t {
  Number, String, Boolean, Null, Regex, Name, Variable, Binary, Unary, Path, Filter,
  Array, Object, FunctionCall, Lambda, Conditional, Assignment, Block, Wildcard,
  Descendant, Parent, Context, Sort, Transform, Range, Placeholder, Focus, IndexBind,
  KeepArray,
};

struct AstNode {
  AstNode(NodeKind k, int64_t pos) : kind(k), position(pos) {}
  virtual ~AstNode() = default;
  // The node's text form, e.g. "NameNode(Account)".
  virtual std::string toString() const = 0;

  const NodeKind kind;
  const int64_t position;
};

using NodePtr = std::shared_ptr<const AstNode>;

// Deletes nodes without recursing once per tree level: a node released while
// another one is being deleted on the same thread is queued and deleted by the
// outermost call, so tearing down a left-nested chain of 100,000 binary nodes
// needs no more stack than a single node.
struct NodeDeleter {
  void operator()(const AstNode* node) const noexcept;
};

// Makes a node that is deleted by NodeDeleter; the parser makes all its nodes
// this way, and code that builds trees should too.
//
//   NodePtr n = makeNode<NameNode>(0, String(u"Account"));
template <class T, class... Args>
std::shared_ptr<T> makeNode(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), NodeDeleter{});
}

// The node's children in field order: an ObjectPair's key then its value, a
// sort's expression then each SortTerm's expression. Absent optional children
// (a conditional's else, a transform's delete part) are left out; a
// ParentSlot's step is not a child.
std::vector<NodePtr> childrenOf(const AstNode& node);
// The same without building a list: childAt(node, i) for i < childCount(node).
size_t childCount(const AstNode& node);
const NodePtr& childAt(const AstNode& node, size_t i);

// The link between one "%" and the path step whose input it denotes.
struct ParentSlot {
  std::string label;  // "!0", "!1", ...
  int level = 1;
  int index = 0;
  Key key;            // label as a binding name
  std::string toString() const;  // "ParentSlot(!0, level=0, index=0)"
};
using SlotPtr = std::shared_ptr<ParentSlot>;

struct NumberNode : AstNode {
  NumberNode(int64_t pos, Value v) : AstNode(NodeKind::Number, pos), value(std::move(v)) {}
  std::string toString() const override;
  Value value;  // Integer or Real
};

struct StringNode : AstNode {
  StringNode(int64_t pos, String text)
      : AstNode(NodeKind::String, pos), value(Value::string(text)), key(text) {}
  std::string toString() const override;
  Value value;
  Key key;  // the text as a key, for string steps ("a."b"")
};

struct BooleanNode : AstNode {
  BooleanNode(int64_t pos, bool v) : AstNode(NodeKind::Boolean, pos), value(v) {}
  std::string toString() const override;
  bool value;
};

struct NullNode : AstNode {
  explicit NullNode(int64_t pos) : AstNode(NodeKind::Null, pos) {}
  std::string toString() const override;
};

class CompiledPattern;  // regex.h

struct RegexNode : AstNode {
  RegexNode(int64_t pos, String p, String f)
      : AstNode(NodeKind::Regex, pos), pattern(std::move(p)), flags(std::move(f)) {}
  std::string toString() const override;
  String pattern;
  String flags;
  // The compiled form, made on first evaluation and reused by later ones.
  mutable std::once_flag compileOnce;
  mutable std::shared_ptr<const CompiledPattern> compiled;
};

struct NameNode : AstNode {
  NameNode(int64_t pos, String n, std::vector<SlotPtr> anc = {})
      : AstNode(NodeKind::Name, pos), name(n), key(n), ancestors(std::move(anc)) {}
  std::string toString() const override;
  SlotPtr ancestor() const { return ancestors.empty() ? nullptr : ancestors.front(); }
  std::shared_ptr<NameNode> withAncestor(SlotPtr slot) const;
  String name;
  Key key;
  std::vector<SlotPtr> ancestors;
};

struct VariableNode : AstNode {
  VariableNode(int64_t pos, String n) : AstNode(NodeKind::Variable, pos), name(n), key(n) {}
  std::string toString() const override;
  String name;  // without "$"; "$$" for the root input
  Key key;
};

enum class BinaryOp : uint8_t {
  And, Or, Chain, Concat, Add, Subtract, Multiply, Divide, Modulo, Equal, NotEqual,
  Less, LessEqual, Greater, GreaterEqual, In, Default, Coalesce, Group, Descendant, Pipe,
};

// The operator's text ("and", "~>", "?:", "{", "**", "|", ...).
const char* binaryOpText(BinaryOp op);

struct BinaryNode : AstNode {
  BinaryNode(int64_t pos, BinaryOp o, NodePtr l, NodePtr r)
      : AstNode(NodeKind::Binary, pos), op(o), left(std::move(l)), right(std::move(r)) {}
  std::string toString() const override;
  BinaryOp op;
  NodePtr left;
  NodePtr right;
};

// The one prefix operator, "-".
struct UnaryNode : AstNode {
  UnaryNode(int64_t pos, NodePtr e) : AstNode(NodeKind::Unary, pos), operand(std::move(e)) {}
  std::string toString() const override;
  NodePtr operand;
};

struct PathNode : AstNode {
  PathNode(int64_t pos, NodePtr l, NodePtr r)
      : AstNode(NodeKind::Path, pos), left(std::move(l)), right(std::move(r)) {}
  std::string toString() const override;
  NodePtr left;
  NodePtr right;
};

struct FilterNode : AstNode {
  FilterNode(int64_t pos, NodePtr e, NodePtr p)
      : AstNode(NodeKind::Filter, pos), expression(std::move(e)), predicate(std::move(p)) {}
  std::string toString() const override;
  NodePtr expression;
  NodePtr predicate;
};

struct ArrayNode : AstNode {
  ArrayNode(int64_t pos, std::vector<NodePtr> e)
      : AstNode(NodeKind::Array, pos), elements(std::move(e)) {}
  std::string toString() const override;
  std::vector<NodePtr> elements;
};

struct ObjectPair {
  NodePtr key;
  NodePtr value;
};

struct ObjectNode : AstNode {
  ObjectNode(int64_t pos, std::vector<ObjectPair> p)
      : AstNode(NodeKind::Object, pos), pairs(std::move(p)) {}
  std::string toString() const override;
  std::vector<ObjectPair> pairs;
};

struct FunctionCallNode : AstNode {
  FunctionCallNode(int64_t pos, NodePtr c, std::vector<NodePtr> a)
      : AstNode(NodeKind::FunctionCall, pos), callee(std::move(c)), arguments(std::move(a)) {}
  std::string toString() const override;
  NodePtr callee;
  std::vector<NodePtr> arguments;
};

struct LambdaNode : AstNode {
  LambdaNode(int64_t pos, std::vector<String> p, NodePtr b);
  std::string toString() const override;
  std::vector<String> parameters;  // without "$"
  std::vector<Key> parameterKeys;
  NodePtr body;
};

struct ConditionalNode : AstNode {
  ConditionalNode(int64_t pos, NodePtr c, NodePtr t, NodePtr e)
      : AstNode(NodeKind::Conditional, pos),
        condition(std::move(c)), then(std::move(t)), otherwise(std::move(e)) {}
  std::string toString() const override;
  NodePtr condition;
  NodePtr then;
  NodePtr otherwise;  // may be null
};

struct AssignmentNode : AstNode {
  AssignmentNode(int64_t pos, String n, NodePtr v)
      : AstNode(NodeKind::Assignment, pos), name(n), key(n), value(std::move(v)) {}
  std::string toString() const override;
  String name;  // without "$"
  Key key;
  NodePtr value;
};

struct BlockNode : AstNode {
  BlockNode(int64_t pos, std::vector<NodePtr> e)
      : AstNode(NodeKind::Block, pos), expressions(std::move(e)) {}
  std::string toString() const override;
  std::vector<NodePtr> expressions;
};

struct WildcardNode : AstNode {
  explicit WildcardNode(int64_t pos, std::vector<SlotPtr> anc = {})
      : AstNode(NodeKind::Wildcard, pos), ancestors(std::move(anc)) {}
  std::string toString() const override;
  SlotPtr ancestor() const { return ancestors.empty() ? nullptr : ancestors.front(); }
  std::shared_ptr<WildcardNode> withAncestor(SlotPtr slot) const;
  std::vector<SlotPtr> ancestors;
};

struct DescendantNode : AstNode {
  explicit DescendantNode(int64_t pos) : AstNode(NodeKind::Descendant, pos) {}
  std::string toString() const override;
};

struct ParentNode : AstNode {
  explicit ParentNode(int64_t pos, SlotPtr s = nullptr)
      : AstNode(NodeKind::Parent, pos), slot(std::move(s)) {}
  std::string toString() const override;
  SlotPtr slot;  // null until post-processing
};

struct ContextNode : AstNode {
  explicit ContextNode(int64_t pos) : AstNode(NodeKind::Context, pos) {}
  std::string toString() const override;
};

struct SortTerm {
  NodePtr expression;
  bool descending = false;
};

struct SortNode : AstNode {
  SortNode(int64_t pos, NodePtr e, std::vector<SortTerm> t)
      : AstNode(NodeKind::Sort, pos), expression(std::move(e)), terms(std::move(t)) {}
  std::string toString() const override;
  NodePtr expression;
  std::vector<SortTerm> terms;
};

struct TransformNode : AstNode {
  TransformNode(int64_t pos, NodePtr p, NodePtr u, NodePtr d)
      : AstNode(NodeKind::Transform, pos),
        pattern(std::move(p)), update(std::move(u)), deletion(std::move(d)) {}
  std::string toString() const override;
  NodePtr pattern;
  NodePtr update;
  NodePtr deletion;  // may be null
};

struct RangeNode : AstNode {
  RangeNode(int64_t pos, NodePtr f, NodePtr t)
      : AstNode(NodeKind::Range, pos), from(std::move(f)), to(std::move(t)) {}
  std::string toString() const override;
  NodePtr from;
  NodePtr to;
};

struct PlaceholderNode : AstNode {
  explicit PlaceholderNode(int64_t pos) : AstNode(NodeKind::Placeholder, pos) {}
  std::string toString() const override;
};

struct FocusNode : AstNode {
  FocusNode(int64_t pos, NodePtr e, String v)
      : AstNode(NodeKind::Focus, pos), expression(std::move(e)), variable(v), key(v) {}
  std::string toString() const override;
  NodePtr expression;
  String variable;  // without "$"
  Key key;
};

struct IndexBindNode : AstNode {
  IndexBindNode(int64_t pos, NodePtr e, String v)
      : AstNode(NodeKind::IndexBind, pos), expression(std::move(e)), variable(v), key(v) {}
  std::string toString() const override;
  NodePtr expression;
  String variable;  // without "$"
  Key key;
};

struct KeepArrayNode : AstNode {
  KeepArrayNode(int64_t pos, NodePtr e)
      : AstNode(NodeKind::KeepArray, pos), expression(std::move(e)) {}
  std::string toString() const override;
  NodePtr expression;
};

}  // namespace orvane
