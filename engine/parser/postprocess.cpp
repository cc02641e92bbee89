// Resolution of the parent operator "%": each one gets a ParentSlot that is
// shared with the path step whose input it denotes.
//
// Trees can be far deeper than the parser's nesting bound (a left-nested
// chain of 100,000 binary nodes comes from a flat "1+1+..."), so both the
// rebuilding pass and the search for a slot's step run on explicit stacks.
#include <utility>
#include <vector>

#include "parser/parser.h"
#include "orvane/jsonata_exception.h"
#include "orvane/text.h"

namespace orvane {

namespace {

struct Processed {
  NodePtr node;
  std::vector<SlotPtr> pending;  // slots still looking for their step
};

struct Sought {
  NodePtr node;
  bool pending = true;
};

// Reads the parse's bound every 1024 steps of the search for "%" steps.
class BoundCheck {
 public:
  explicit BoundCheck(const ParseBound& bound) : bound_(bound) {}
  // `position` is the step being searched, for the error.
  void operator()(int64_t position) {
    if ((++rounds_ & 1023) != 0) return;
    bool cancelled = bound_.cancel && bound_.cancel->load(std::memory_order_relaxed);
    if (cancelled || (bound_.deadline && std::chrono::steady_clock::now() >= *bound_.deadline))
      throw JsonataException("U1001", "Expression evaluation timeout: Check for infinite loop", position);
  }

 private:
  const ParseBound& bound_;
  uint32_t rounds_ = 0;
};

// A node of the same kind and fields as `node` with the given children, in
// the order childrenOf gives them.
NodePtr withChildren(const AstNode& node, std::vector<NodePtr> c) {
  int64_t p = node.position;
  auto optional = [&](size_t i) { return i < c.size() ? c[i] : nullptr; };
  switch (node.kind) {
    case NodeKind::Binary:
      return makeNode<BinaryNode>(p, static_cast<const BinaryNode&>(node).op, c[0], c[1]);
    case NodeKind::Unary:
      return makeNode<UnaryNode>(p, c[0]);
    case NodeKind::Path: return makeNode<PathNode>(p, c[0], c[1]);
    case NodeKind::Filter: return makeNode<FilterNode>(p, c[0], c[1]);
    case NodeKind::Array: return makeNode<ArrayNode>(p, std::move(c));
    case NodeKind::Object: {
      std::vector<ObjectPair> pairs;
      for (size_t i = 0; i + 1 < c.size(); i += 2) pairs.push_back({c[i], c[i + 1]});
      return makeNode<ObjectNode>(p, std::move(pairs));
    }
    case NodeKind::FunctionCall: {
      NodePtr callee = c[0];
      c.erase(c.begin());
      return makeNode<FunctionCallNode>(p, std::move(callee), std::move(c));
    }
    case NodeKind::Lambda:
      return makeNode<LambdaNode>(p, static_cast<const LambdaNode&>(node).parameters, c[0]);
    case NodeKind::Conditional: return makeNode<ConditionalNode>(p, c[0], c[1], optional(2));
    case NodeKind::Assignment:
      return makeNode<AssignmentNode>(p, static_cast<const AssignmentNode&>(node).name, c[0]);
    case NodeKind::Block: return makeNode<BlockNode>(p, std::move(c));
    case NodeKind::Sort: {
      std::vector<SortTerm> terms = static_cast<const SortNode&>(node).terms;
      for (size_t i = 0; i < terms.size(); ++i) terms[i].expression = c[i + 1];
      return makeNode<SortNode>(p, c[0], std::move(terms));
    }
    case NodeKind::Transform: return makeNode<TransformNode>(p, c[0], c[1], optional(2));
    case NodeKind::Range: return makeNode<RangeNode>(p, c[0], c[1]);
    case NodeKind::Focus:
      return makeNode<FocusNode>(p, c[0], static_cast<const FocusNode&>(node).variable);
    case NodeKind::IndexBind:
      return makeNode<IndexBindNode>(p, c[0], static_cast<const IndexBindNode&>(node).variable);
    case NodeKind::KeepArray: return makeNode<KeepArrayNode>(p, c[0]);
    default: return nullptr;  // leaves have no children to replace
  }
}

// `original` itself when no child changed (nodes are immutable, so sharing
// an unchanged subtree is the same as rebuilding it).
NodePtr rebuilt(const NodePtr& original, const std::vector<NodePtr>& oldChildren,
                std::vector<NodePtr> newChildren) {
  if (newChildren == oldChildren) return original;
  return withChildren(*original, std::move(newChildren));
}

bool endsWithFocus(const AstNode* node) {
  for (;;) {
    switch (node->kind) {
      case NodeKind::Focus: return true;
      case NodeKind::Filter: node = static_cast<const FilterNode*>(node)->expression.get(); break;
      case NodeKind::Path: node = static_cast<const PathNode*>(node)->right.get(); break;
      default: return false;
    }
  }
}

// Looks for the step of `slot` in `start`, adjusting the slot's level on the
// way; gives `start` rebuilt with the slot attached to the step it found.
Sought seekParent(const SlotPtr& slot, const NodePtr& start, BoundCheck& check) {
  // stage: what a frame waits for. Path: 1 the right part's seek, 2 the left
  // part's after the right one failed, 3 the left part's alone.
  struct Frame {
    explicit Frame(NodePtr n) : node(std::move(n)) {}
    NodePtr node;
    int stage = 0;
    NodePtr savedRight;
  };
  std::vector<Frame> stack;
  stack.emplace_back(start);
  Sought result;
  auto finish = [&](NodePtr node, bool pending) {
    result = {std::move(node), pending};
    stack.pop_back();
  };
  while (!stack.empty()) {
    check(start->position);
    NodePtr node = stack.back().node;
    int stage = stack.back().stage;
    switch (node->kind) {
      case NodeKind::Name:
      case NodeKind::Wildcard:
        if (--slot->level != 0) {
          finish(node, true);
        } else if (node->kind == NodeKind::Name) {
          finish(static_cast<const NameNode&>(*node).withAncestor(slot), false);
        } else {
          finish(static_cast<const WildcardNode&>(*node).withAncestor(slot), false);
        }
        break;
      case NodeKind::Parent:
        ++slot->level;
        finish(node, true);
        break;
      // A focus, index binding or filter wraps its step: the search goes
      // through to the step.
      case NodeKind::Focus:
      case NodeKind::IndexBind:
      case NodeKind::Filter: {
        std::vector<NodePtr> children = childrenOf(*node);
        if (stage == 0) {
          stack.back().stage = 1;
          stack.emplace_back(children[0]);
        } else {
          std::vector<NodePtr> replaced = children;
          replaced[0] = result.node;
          finish(rebuilt(node, children, std::move(replaced)), result.pending);
        }
        break;
      }
      case NodeKind::Block: {
        const auto& expressions = static_cast<const BlockNode&>(*node).expressions;
        if (expressions.empty() || (stage == 1 && result.pending)) {
          finish(node, true);
        } else if (stage == 0) {
          stack.back().stage = 1;
          stack.emplace_back(expressions.back());
        } else {
          std::vector<NodePtr> replaced = expressions;
          replaced.back() = result.node;
          finish(rebuilt(node, expressions, std::move(replaced)), false);
        }
        break;
      }
      case NodeKind::Path: {
        const auto& path = static_cast<const PathNode&>(*node);
        if (stage == 0) {
          bool focusOnBoth = endsWithFocus(path.right.get()) && endsWithFocus(path.left.get());
          stack.back().stage = focusOnBoth ? 3 : 1;
          stack.emplace_back(focusOnBoth ? path.left : path.right);
        } else if (stage == 1 && !result.pending) {
          finish(rebuilt(node, {path.left, path.right}, {path.left, result.node}), false);
        } else if (stage == 1) {
          stack.back().stage = 2;
          stack.back().savedRight = result.node;
          stack.emplace_back(path.left);
        } else {
          NodePtr right = stage == 2 ? stack.back().savedRight : path.right;
          finish(rebuilt(node, {path.left, path.right}, {result.node, right}), result.pending);
        }
        break;
      }
      default: finish(node, true); break;
    }
  }
  return result;
}

// The processed form of a node other than "%" from its processed children.
Processed combine(const NodePtr& node, Processed* children, size_t count, BoundCheck& check) {
  bool changed = false, pendingSlots = false;
  for (size_t i = 0; i < count; ++i) {
    changed = changed || children[i].node != childAt(*node, i);
    pendingSlots = pendingSlots || !children[i].pending.empty();
  }
  if (!changed && !pendingSlots) return {node, {}};
  std::vector<NodePtr> nodes;
  nodes.reserve(count);
  for (size_t i = 0; i < count; ++i) nodes.push_back(std::move(children[i].node));
  std::vector<SlotPtr> pending;
  switch (node->kind) {
    case NodeKind::Path:
    case NodeKind::Filter:
    case NodeKind::Sort:
      // Slots from the later children are sought in the (growing) first one.
      pending = std::move(children[0].pending);
      for (size_t i = 1; i < count; ++i)
        for (const SlotPtr& slot : children[i].pending) {
          Sought s = seekParent(slot, nodes[0], check);
          nodes[0] = std::move(s.node);
          if (s.pending) pending.push_back(slot);
        }
      break;
    case NodeKind::Lambda:
      break;  // a "%" unresolved inside a lambda body fails only when evaluated
    default:
      for (size_t i = 0; i < count; ++i) {
        std::vector<SlotPtr>& more = children[i].pending;
        if (pending.empty())
          pending = std::move(more);
        else
          pending.insert(pending.end(), more.begin(), more.end());
      }
      break;
  }
  return {rebuilt(node, childrenOf(*node), std::move(nodes)), std::move(pending)};
}

}  // namespace

SlotPtr Parser::newSlot() {
  auto slot = std::make_shared<ParentSlot>();
  slot->label.push_back('!');
  slot->label += std::to_string(labelCounter_++);
  slot->level = 1;
  slot->index = indexCounter_++;
  slot->key = Key(fromUtf8(slot->label));
  return slot;
}

NodePtr Parser::processAst(const NodePtr& root) {
  labelCounter_ = 0;
  indexCounter_ = 0;
  // Post-order walk; each frame's processed children are the top entries of
  // `results`, from `base` on.
  struct Frame {
    NodePtr node;
    size_t count;
    size_t next;
    size_t base;
  };
  std::vector<Frame> stack;
  std::vector<Processed> results;
  BoundCheck check(bound_);
  stack.push_back({root, childCount(*root), 0, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.count) {
      NodePtr child = childAt(*frame.node, frame.next++);
      size_t count = childCount(*child);
      stack.push_back({std::move(child), count, 0, results.size()});
      continue;
    }
    Processed processed;
    if (frame.node->kind == NodeKind::Parent) {
      SlotPtr slot = newSlot();
      processed = {makeNode<ParentNode>(frame.node->position, slot), {slot}};
    } else {
      processed = combine(frame.node, results.data() + frame.base, frame.count, check);
    }
    results.resize(frame.base);
    stack.pop_back();
    results.push_back(std::move(processed));
  }
  Processed& result = results.front();
  if (result.node->kind == NodeKind::Parent || !result.pending.empty())
    throw JsonataException(
        "S0217", "The object representing the 'parent' cannot be derived from this expression",
        root->position);
  return result.node;
}

}  // namespace orvane
