/*
 * Frees, walks and labels the nodes of a syntax tree. NodeDeleter takes a tree apart through a
 * per-thread queue, so a deep tree does not need a deep stack. childCount and childAt present the
 * children of every node kind as one indexed list and must agree with each other; childrenOf is
 * built on both. The withAncestor functions return an extended node and leave the one they are
 * called on as it was, and each toString describes its own node without descending into its
 * children.
 */
#include "parser/ast.h"

#include "orvane/text.h"

namespace orvane {

namespace {

// For example, counted("ArrayNode", 3, "elements") gives "ArrayNode(3 elements)".
std::string counted(const char* kind, size_t n, const char* what) {
  return std::string(kind) + "(" + std::to_string(n) + " " + what + ")";
}

// Trivially destructible, so nodes released by other thread-local objects
// at thread exit still find it usable.
struct DeferredDeletes {
  // Null again after each drain, so an idle thread keeps no memory for it.
  std::vector<const AstNode*>* nodes = nullptr;  // made on first need, freed after each drain
  // True while the outermost deleter call on this thread is running; calls made during that time
  // only queue their node.
  bool draining = false;
};

thread_local DeferredDeletes deferred;

}  // namespace

// Deleting a node drops its references to its children, which can call this deleter again from
// inside the destructor. Those inner calls only queue, and the outermost call deletes the queued
// nodes one by one. For a chain a, b, c, deleting a queues b, deleting b queues c, and no
// destructor runs inside another. Plain recursive deletion would use stack for every level of a
// long chain.
void NodeDeleter::operator()(const AstNode* node) const noexcept {
  if (deferred.draining) {
    try {
      if (!deferred.nodes) deferred.nodes = new std::vector<const AstNode*>();
      deferred.nodes->push_back(node);
    } catch (...) {
      // The function is noexcept, so the failure must be handled here. A push_back that throws has
      // not stored the node, so it is not deleted twice.
      delete node;  // out of memory for the queue: delete in place, one level deeper
    }
    return;
  }
  deferred.draining = true;
  delete node;
  // Both tests are repeated each round, because a deletion can create the queue or add to it.
  while (deferred.nodes && !deferred.nodes->empty()) {
    const AstNode* next = deferred.nodes->back();
    // Taken off before the delete, which may push more nodes and move the vector's storage.
    deferred.nodes->pop_back();
    delete next;
  }
  delete deferred.nodes;
  deferred.nodes = nullptr;
  // Cleared last, when no queued node is left, so the next call on this thread starts a new drain.
  deferred.draining = false;
}

// The number of valid indexes for childAt. Names, parameters and operators are not children.
size_t childCount(const AstNode& node) {
  switch (node.kind) {
    case NodeKind::Binary:
    case NodeKind::Path:
    case NodeKind::Filter:
    case NodeKind::Range: return 2;
    case NodeKind::Unary:
    case NodeKind::Lambda:
    case NodeKind::Assignment:
    case NodeKind::Focus:
    case NodeKind::IndexBind:
    case NodeKind::KeepArray: return 1;
    case NodeKind::Array: return static_cast<const ArrayNode&>(node).elements.size();
    // Each pair counts twice, once for its key and once for its value: 3 pairs give 6.
    case NodeKind::Object: return 2 * static_cast<const ObjectNode&>(node).pairs.size();
    case NodeKind::FunctionCall:
      return 1 + static_cast<const FunctionCallNode&>(node).arguments.size();
    // An optional last child counts only when it is present, so a walk up to this count does not
    // meet a null there.
    case NodeKind::Conditional: return static_cast<const ConditionalNode&>(node).otherwise ? 3 : 2;
    case NodeKind::Block: return static_cast<const BlockNode&>(node).expressions.size();
    case NodeKind::Sort: return 1 + static_cast<const SortNode&>(node).terms.size();
    case NodeKind::Transform: return static_cast<const TransformNode&>(node).deletion ? 3 : 2;
    // Leaves end up here. So would a new kind that is missing from this switch, and walks would
    // then pass over its children without any error; add such a kind here and in childAt together.
    default: return 0;
  }
}

// The reference points into the node, so it is valid only while the node lives and its child list
// is unchanged. The index is not checked: for kinds that keep their children in a vector, i must
// be below childCount.
const NodePtr& childAt(const AstNode& node, size_t i) {
  switch (node.kind) {
    case NodeKind::Binary: {
      const auto& n = static_cast<const BinaryNode&>(node);
      return i == 0 ? n.left : n.right;
    }
    case NodeKind::Path: {
      const auto& n = static_cast<const PathNode&>(node);
      return i == 0 ? n.left : n.right;
    }
    case NodeKind::Filter: {
      const auto& n = static_cast<const FilterNode&>(node);
      return i == 0 ? n.expression : n.predicate;
    }
    case NodeKind::Range: {
      const auto& n = static_cast<const RangeNode&>(node);
      return i == 0 ? n.from : n.to;
    }
    case NodeKind::Unary: return static_cast<const UnaryNode&>(node).operand;
    case NodeKind::Lambda: return static_cast<const LambdaNode&>(node).body;
    case NodeKind::Assignment: return static_cast<const AssignmentNode&>(node).value;
    case NodeKind::Focus: return static_cast<const FocusNode&>(node).expression;
    case NodeKind::IndexBind: return static_cast<const IndexBindNode&>(node).expression;
    case NodeKind::KeepArray: return static_cast<const KeepArrayNode&>(node).expression;
    case NodeKind::Array: return static_cast<const ArrayNode&>(node).elements[i];
    case NodeKind::Object: {
      // Keys and values alternate. With two pairs, indexes 0 to 3 give key, value, key, value;
      // index 3 is pair 3 / 2 = 1 and odd, so it is the second pair's value.
      const ObjectPair& pair = static_cast<const ObjectNode&>(node).pairs[i / 2];
      return i % 2 == 0 ? pair.key : pair.value;
    }
    case NodeKind::FunctionCall: {
      const auto& n = static_cast<const FunctionCallNode&>(node);
      // The callee comes first, which shifts the arguments by one: index 2 is arguments[1].
      return i == 0 ? n.callee : n.arguments[i - 1];
    }
    case NodeKind::Conditional: {
      const auto& n = static_cast<const ConditionalNode&>(node);
      return i == 0 ? n.condition : i == 1 ? n.then : n.otherwise;
    }
    case NodeKind::Block: return static_cast<const BlockNode&>(node).expressions[i];
    case NodeKind::Sort: {
      const auto& n = static_cast<const SortNode&>(node);
      // Index 0 is the expression being sorted; the terms follow, each standing for its key
      // expression only.
      return i == 0 ? n.expression : n.terms[i - 1].expression;
    }
    case NodeKind::Transform: {
      const auto& n = static_cast<const TransformNode&>(node);
      return i == 0 ? n.pattern : i == 1 ? n.update : n.deletion;
    }
    default: break;
  }
  // Static because a reference is returned, and one to a local would dangle.
  static const NodePtr kNone;
  return kNone;  // leaves have no children; callers stay below childCount
}

// Returns copies of the pointers in childAt's order, so the children stay alive even if the node
// is released meanwhile. Where that is not needed, childCount with childAt avoids the allocation
// and the reference counting.
std::vector<NodePtr> childrenOf(const AstNode& node) {
  size_t n = childCount(node);
  std::vector<NodePtr> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(childAt(node, i));
  return out;
}

std::string ParentSlot::toString() const {
  return "ParentSlot(" + label + ", level=" + std::to_string(level) +
         ", index=" + std::to_string(index) + ")";
}

// Returns string literals, which need no freeing. Group gives only its opening brace.
const char* binaryOpText(BinaryOp op) {
  switch (op) {
    case BinaryOp::And: return "and";
    case BinaryOp::Or: return "or";
    case BinaryOp::Chain: return "~>";
    case BinaryOp::Concat: return "&";
    case BinaryOp::Add: return "+";
    case BinaryOp::Subtract: return "-";
    case BinaryOp::Multiply: return "*";
    case BinaryOp::Divide: return "/";
    case BinaryOp::Modulo: return "%";
    case BinaryOp::Equal: return "=";
    case BinaryOp::NotEqual: return "!=";
    case BinaryOp::Less: return "<";
    case BinaryOp::LessEqual: return "<=";
    case BinaryOp::Greater: return ">";
    case BinaryOp::GreaterEqual: return ">=";
    case BinaryOp::In: return "in";
    case BinaryOp::Default: return "?:";
    case BinaryOp::Coalesce: return "??";
    case BinaryOp::Group: return "{";
    case BinaryOp::Descendant: return "**";
    case BinaryOp::Pipe: return "|";
  }
  // Reached only by a value that is none of the cases above. With no default in the switch,
  // compilers can warn about an operator that was added but not handled.
  return "?";
}

LambdaNode::LambdaNode(int64_t pos, std::vector<String> p, NodePtr b)
    : AstNode(NodeKind::Lambda, pos), parameters(std::move(p)), body(std::move(b)) {
  parameterKeys.reserve(parameters.size());
  // Reads the member, since p has been moved from by now. Each Key computes its hash here once,
  // and parameterKeys[i] belongs to parameters[i].
  for (const String& name : parameters) parameterKeys.emplace_back(name);
}

// The new slot goes last, behind the existing ones, which are carried over with the position and
// name. The caller has to put the returned node in place of this one for the slot to take effect.
std::shared_ptr<NameNode> NameNode::withAncestor(SlotPtr slot) const {
  std::vector<SlotPtr> extended = ancestors;
  extended.push_back(std::move(slot));
  return makeNode<NameNode>(position, name, std::move(extended));
}

std::shared_ptr<WildcardNode> WildcardNode::withAncestor(SlotPtr slot) const {
  std::vector<SlotPtr> extended = ancestors;
  extended.push_back(std::move(slot));
  return makeNode<WildcardNode>(position, std::move(extended));
}

std::string NumberNode::toString() const {
  std::string text =
      value.isInteger() ? std::to_string(value.asInteger()) : realText(value.asReal(), true);
  return "NumberNode(" + text + ")";
}

std::string StringNode::toString() const {
  return "StringNode(\"" + toUtf8(value.asString()) + "\")";
}

std::string BooleanNode::toString() const {
  return std::string("BooleanNode(") + (value ? "true" : "false") + ")";
}

std::string NullNode::toString() const { return "NullNode()"; }

std::string RegexNode::toString() const {
  return "RegexNode(/" + toUtf8(pattern) + "/" + toUtf8(flags) + ")";
}

std::string NameNode::toString() const {
  std::string text = "NameNode(" + toUtf8(name);
  // Shows the first ancestor only, even when withAncestor has added more; WildcardNode lists them
  // all.
  if (!ancestors.empty()) text += ", ancestor=" + ancestors.front()->toString();
  return text + ")";
}

std::string VariableNode::toString() const { return "VariableNode($" + toUtf8(name) + ")"; }

std::string BinaryNode::toString() const {
  return std::string("BinaryNode(") + binaryOpText(op) + ")";
}

std::string UnaryNode::toString() const { return "UnaryNode(-)"; }

std::string PathNode::toString() const { return "PathNode()"; }

std::string FilterNode::toString() const { return "FilterNode()"; }

std::string ArrayNode::toString() const {
  return counted("ArrayNode", elements.size(), "elements");
}

std::string ObjectNode::toString() const { return counted("ObjectNode", pairs.size(), "pairs"); }

std::string FunctionCallNode::toString() const {
  // Counts the arguments without the callee, so a call with two arguments shows 2 here while
  // childCount gives 3.
  return counted("FunctionCallNode", arguments.size(), "args");
}

std::string LambdaNode::toString() const {
  return counted("LambdaNode", parameters.size(), "params");
}

std::string ConditionalNode::toString() const { return "ConditionalNode()"; }

std::string AssignmentNode::toString() const { return "AssignmentNode(" + toUtf8(name) + ")"; }

std::string BlockNode::toString() const {
  return counted("BlockNode", expressions.size(), "exprs");
}

std::string WildcardNode::toString() const {
  std::string text = "WildcardNode(";
  if (!ancestors.empty()) {
    text += "ancestors=[";
    for (size_t i = 0; i < ancestors.size(); ++i) {
      if (i > 0) text += ", ";
      text += ancestors[i]->toString();
    }
    text += "]";
  }
  return text + ")";
}

std::string DescendantNode::toString() const { return "DescendantNode()"; }

std::string ParentNode::toString() const {
  // The slot may be null, and the label then reads "unresolved".
  return "ParentNode(" + (slot ? slot->label : std::string("unresolved")) + ")";
}

std::string ContextNode::toString() const { return "ContextNode()"; }

std::string SortNode::toString() const { return counted("SortNode", terms.size(), "terms"); }

std::string TransformNode::toString() const { return "TransformNode()"; }

std::string RangeNode::toString() const { return "RangeNode()"; }

std::string PlaceholderNode::toString() const { return "PlaceholderNode()"; }

std::string FocusNode::toString() const { return "FocusNode(" + toUtf8(variable) + ")"; }

std::string IndexBindNode::toString() const { return "IndexBindNode(" + toUtf8(variable) + ")"; }

std::string KeepArrayNode::toString() const { return "KeepArrayNode"; }

}  // namespace orvane
