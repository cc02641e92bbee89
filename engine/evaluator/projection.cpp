// The projection is found by a walk that follows where document values flow:
// each expression is analysed against the set of document places its context
// can hold and answers the set of places its result can hold (values taken
// from the document unchanged). A name step moves from a place to its
// member; a value used as a whole marks its places whole. Arrays need no
// place of their own, since steps map over them and reading keeps every
// item. Anything the walk cannot follow gives up, which means: read all.
#include "evaluator/projection.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/text.h"

namespace orvane {

namespace {

struct Place {
  bool whole = false;
  std::map<std::string, std::unique_ptr<Place>> members;
};

using Places = std::vector<Place*>;

struct GiveUp {};

class Analysis {
 public:
  Place root;

  Places run(const AstNode& node, const Places& context);
  void useWhole(const Places& places) {
    for (Place* p : places) p->whole = true;
  }
  Places consume(const AstNode& node, const Places& context) {
    Places r = run(node, context);
    useWhole(r);
    return r;
  }
  bool bindingsGrew() const { return grew_; }
  void resetGrowth() { grew_ = false; }

 private:
  Places member(const Places& context, StringView name);
  Places withInherited(const Places& context) const;
  Places path(const PathNode& node, const Places& context);
  Places call(const FunctionCallNode& node, const Places& context, const Places* first);
  void bind(const String& name, const Places& places);

  std::unordered_map<std::string, Places> bindings_;
  // The contexts of the paths around the current step: "$" in a step whose
  // item is null is the enclosing context.
  Places inherited_;
  bool grew_ = false;
};

void join(Places& into, const Places& more) {
  for (Place* p : more)
    if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
}

// These see of their argument only what any read keeps: whether it is
// there, its kind and an array's items (objects may lack members).
bool seesOnlyOutline(const FunctionCallNode& node) {
  if (node.callee->kind != NodeKind::Variable) return false;
  const String& name = static_cast<const VariableNode&>(*node.callee).name;
  return name == u"count" || name == u"exists" || name == u"type";
}

bool hasSurrogate(StringView s) {
  for (char16_t u : s)
    if (u >= 0xD800 && u <= 0xDFFF) return true;
  return false;
}

Places Analysis::member(const Places& context, StringView name) {
  // A name with a lone surrogate has no UTF-8 form to match keys by.
  if (hasSurrogate(name)) {
    useWhole(context);
    return context;
  }
  std::string key = toUtf8(name);
  Places out;
  for (Place* p : context) {
    if (p->whole) {
      join(out, {p});
      continue;
    }
    auto& slot = p->members[key];
    if (!slot) slot = std::make_unique<Place>();
    join(out, {slot.get()});
  }
  return out;
}

Places Analysis::withInherited(const Places& context) const {
  Places out = context;
  join(out, inherited_);
  return out;
}

void Analysis::bind(const String& name, const Places& places) {
  Places& bound = bindings_[toUtf8(name)];
  size_t before = bound.size();
  join(bound, places);
  grew_ |= bound.size() != before;
}

Places Analysis::path(const PathNode& node, const Places& context) {
  auto step = [&](const NodePtr& n, const Places& in) {
    // A string literal as a step names a member.
    if (n->kind == NodeKind::String) return member(in, static_cast<const StringNode&>(*n).key.view());
    return run(*n, in);
  };
  Places left = step(node.left, context);
  // A step over a null item sees the path's own context as "$".
  Places saved = inherited_;
  join(inherited_, context);
  Places right = step(node.right, left);
  // A built-in called as a later step takes the item before its own
  // arguments ("a.$string(x)" is $string of each item of a), and may give it
  // back.
  if (node.right->kind == NodeKind::FunctionCall &&
      !seesOnlyOutline(static_cast<const FunctionCallNode&>(*node.right))) {
    useWhole(left);
    join(right, left);
  }
  inherited_ = std::move(saved);
  return right;
}

Places Analysis::call(const FunctionCallNode& node, const Places& context, const Places* first) {
  if (node.callee->kind != NodeKind::Variable) throw GiveUp();
  const auto& callee = static_cast<const VariableNode&>(*node.callee);
  std::string name = toUtf8(callee.name);
  // Only built-in functions are known not to look further than their
  // arguments; $eval reads a query from its argument.
  if (bindings_.count(name) || name == "eval" || name.empty() || name == "$" || name == "$$")
    throw GiveUp();
  bool outline = seesOnlyOutline(node) && !first;
  Places out;
  if (first) join(out, *first);
  for (const NodePtr& a : node.arguments) {
    if (a->kind == NodeKind::Placeholder) throw GiveUp();
    if (outline) run(*a, context);
    else join(out, consume(*a, context));
  }
  // With no arguments a built-in function takes its context.
  if (node.arguments.empty() && !first) {
    useWhole(context);
    join(out, context);
  }
  return out;
}

Places Analysis::run(const AstNode& node, const Places& context) {
  switch (node.kind) {
    case NodeKind::Number:
    case NodeKind::String:
    case NodeKind::Boolean:
    case NodeKind::Null:
    case NodeKind::Regex: return {};
    case NodeKind::Name: {
      const auto& n = static_cast<const NameNode&>(node);
      if (!n.ancestors.empty()) throw GiveUp();
      return member(context, n.key.view());
    }
    case NodeKind::Variable: {
      const auto& v = static_cast<const VariableNode&>(node);
      if (v.name == u"$$") return {&root};
      if (v.name == u"$" || v.name.empty()) return withInherited(context);
      auto it = bindings_.find(toUtf8(v.name));
      // Unbound: a built-in function or a value given by the caller.
      return it == bindings_.end() ? Places{} : it->second;
    }
    case NodeKind::Context: return withInherited(context);
    case NodeKind::Path: return path(static_cast<const PathNode&>(node), context);
    case NodeKind::Filter: {
      const auto& f = static_cast<const FilterNode&>(node);
      Places items = run(*f.expression, context);
      consume(*f.predicate, items);
      return items;
    }
    case NodeKind::Sort: {
      const auto& s = static_cast<const SortNode&>(node);
      Places items = run(*s.expression, context);
      for (const SortTerm& t : s.terms) consume(*t.expression, items);
      return items;
    }
    case NodeKind::KeepArray: return run(*static_cast<const KeepArrayNode&>(node).expression, context);
    case NodeKind::IndexBind: return run(*static_cast<const IndexBindNode&>(node).expression, context);
    case NodeKind::Array: {
      Places out;
      for (const NodePtr& e : static_cast<const ArrayNode&>(node).elements) join(out, run(*e, context));
      return out;
    }
    case NodeKind::Object: {
      Places out;
      for (const ObjectPair& pair : static_cast<const ObjectNode&>(node).pairs) {
        consume(*pair.key, context);
        join(out, run(*pair.value, context));
      }
      return out;
    }
    case NodeKind::Block: {
      Places out;
      for (const NodePtr& e : static_cast<const BlockNode&>(node).expressions) out = run(*e, context);
      return out;
    }
    case NodeKind::Assignment: {
      const auto& a = static_cast<const AssignmentNode&>(node);
      Places value = run(*a.value, context);
      bind(a.name, value);
      return value;
    }
    case NodeKind::Conditional: {
      const auto& c = static_cast<const ConditionalNode&>(node);
      consume(*c.condition, context);
      Places out = run(*c.then, context);
      if (c.otherwise) join(out, run(*c.otherwise, context));
      return out;
    }
    case NodeKind::Unary: consume(*static_cast<const UnaryNode&>(node).operand, context); return {};
    case NodeKind::Range: {
      const auto& r = static_cast<const RangeNode&>(node);
      consume(*r.from, context);
      consume(*r.to, context);
      return {};
    }
    case NodeKind::Wildcard: {
      if (!static_cast<const WildcardNode&>(node).ancestors.empty()) throw GiveUp();
      useWhole(context);
      return context;
    }
    case NodeKind::Descendant:
      useWhole(context);
      return context;
    case NodeKind::FunctionCall: return call(static_cast<const FunctionCallNode&>(node), context, nullptr);
    case NodeKind::Binary: {
      const auto& b = static_cast<const BinaryNode&>(node);
      switch (b.op) {
        case BinaryOp::Group: {
          Places items = run(*b.left, context);
          return run(*b.right, items);
        }
        case BinaryOp::Chain: {
          Places left = consume(*b.left, context);
          if (b.right->kind != NodeKind::FunctionCall) throw GiveUp();
          return call(static_cast<const FunctionCallNode&>(*b.right), context, &left);
        }
        case BinaryOp::Default:
        case BinaryOp::Coalesce: {
          Places out = consume(*b.left, context);
          join(out, run(*b.right, context));
          return out;
        }
        case BinaryOp::Descendant:
        case BinaryOp::Pipe: throw GiveUp();
        default:
          consume(*b.left, context);
          consume(*b.right, context);
          return {};
      }
    }
    // Lambdas bind parameters to values the walk cannot follow; "%" and
    // focus bindings look back at earlier steps; a transform copies its
    // input.
    case NodeKind::Lambda:
    case NodeKind::Parent:
    case NodeKind::Focus:
    case NodeKind::Transform:
    case NodeKind::Placeholder: throw GiveUp();
  }
  throw GiveUp();
}

void fill(JsonProjection& out, const Place& place) {
  out.whole = place.whole;
  if (place.whole) return;
  for (const auto& [key, child] : place.members) {
    out.members.push_back({key, JsonProjection{}});
    fill(out.members.back().projection, *child);
  }
}

}  // namespace

std::shared_ptr<const JsonProjection> projectionFor(const AstNode& root) {
  Analysis a;
  try {
    a.consume(root, {&a.root});
    // A variable can be used before (in the walk's order) a binding that
    // reaches it: a second walk sees every binding of the first, and must
    // find no new ones.
    a.resetGrowth();
    a.consume(root, {&a.root});
    if (a.bindingsGrew()) return nullptr;
  } catch (const GiveUp&) {
    return nullptr;
  }
  if (a.root.whole) return nullptr;
  auto p = std::make_shared<JsonProjection>();
  fill(*p, a.root);
  return p;
}

}  // namespace orvane
