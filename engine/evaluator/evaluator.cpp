/*
 * Walks the syntax tree: evaluate() counts one level of depth, then dispatch() picks a handler by
 * node kind, and the handlers here call evaluate() again for their child nodes. The bookkeeping of
 * a run lives in state_, which start() resets, so start() has to come before the evaluation it
 * bounds. Recursive walks over values are counted apart from that, in thread-local variables that
 * WalkDepthGuard and WalkAt keep balanced by scope. Both counts end in the same U1001 error.
 */
#include "evaluator/evaluator.h"

#include "evaluator/errors.h"
#include "functions/function_support.h"
#include "functions/regex.h"
#include "orvane/text.h"

namespace orvane {

void throwStackOverflow(int64_t position) {
  throw JsonataException(
      "U1001",
      "Stack overflow error: Check for non-terminating recursive function. Consider rewriting "
      "as tail-recursive.",
      position);
}

namespace {

// Kept per thread rather than per evaluator, so nested walks on one thread add to the same count.
thread_local int walkDepth = 0;
thread_local int64_t walkPosition = -1;

}  // namespace

WalkDepthGuard::WalkDepthGuard() {
  // A count equal to the limit still passes; the next level throws. The destructor does not run
  // when a constructor throws, so the level is given back by hand, or every failure would leave
  // the thread one level deeper.
  if (++walkDepth > kMaxEvaluationDepth) {
    --walkDepth;
    throwStackOverflow(walkPosition);
  }
}

WalkDepthGuard::~WalkDepthGuard() { --walkDepth; }

// Saves the outer position for the destructor to restore, so nested instances must end in reverse
// order, as locals do.
WalkAt::WalkAt(int64_t position) : saved_(std::exchange(walkPosition, position)) {}

WalkAt::~WalkAt() { walkPosition = saved_; }

int64_t innermostWalkPosition() { return walkPosition; }

void throwWithText(const char* code, const std::string& message, StringView text,
                   int64_t position) {
  throw JsonataException(code, message + toUtf8(text), position);
}

// One level of evaluation depth; the clock and the cancellation flag are read
// every 1024 levels entered, which keeps the check off the hot path, and the
// heap's growth against the memory budget every 1,048,576.
constexpr uint32_t kHeapCheckTicks = (uint32_t(1) << 20) - 1;
class Evaluator::EvaluationDepthGuard {
 public:
  EvaluationDepthGuard(const Evaluator& e, int64_t position) : state_(e.state_) {
    // Undone before throwing, because the destructor of a half-constructed guard never runs.
    if (++state_.depth > kMaxEvaluationDepth) {
      --state_.depth;
      e.stackOverflow(position);
    }
    // The heap test can sit inside this one because 1,048,576 is a multiple of 1024: each tick
    // that passes the larger mask also passes the smaller. Ticks count levels entered and are not
    // lowered on exit, unlike depth.
    if ((++state_.ticks & 1023) == 0) {
      try {
        e.checkLimits(position);
        if ((state_.ticks & kHeapCheckTicks) == 0 && state_.memory) state_.memory->check(position);
      } catch (...) {
        --state_.depth;
        throw;
      }
    }
  }
  ~EvaluationDepthGuard() { --state_.depth; }
  EvaluationDepthGuard(const EvaluationDepthGuard&) = delete;
  EvaluationDepthGuard& operator=(const EvaluationDepthGuard&) = delete;

 private:
  State& state_;
};

std::optional<std::chrono::steady_clock::time_point> Evaluator::deadlineAfter(
    std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return std::nullopt;
  // A limit beyond what the clock can hold is no limit (the sum would overflow
  // into the past and stop the evaluation at once).
  auto now = std::chrono::steady_clock::now();
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::time_point::max() - now);
  // A zero timeout gives a deadline of now, yet it is noticed only at a check, so an expression of
  // fewer than 1024 node evaluations can still finish.
  if (*timeout < room) return now + *timeout;
  return std::nullopt;
}

void Evaluator::start(const EvaluationLimits& limits) const {
  // Must not run while an evaluation is in progress: live depth guards would lower the fresh zero
  // to a negative depth.
  state_ = State{};
  instant_.clear();
  state_.deadline = deadlineAfter(limits.timeout);
  state_.cancel = limits.cancel;
  // Built after the reset, which would otherwise discard it. It gets the address of callPosition,
  // not its value, which is -1 at this point.
  state_.memory.emplace(limits.maxMemoryBytes, &state_.callPosition);
}

void Evaluator::checkLimits(int64_t position) const {
  bool cancelled = state_.cancel && state_.cancel->load(std::memory_order_relaxed);
  if (cancelled || (state_.deadline && std::chrono::steady_clock::now() >= *state_.deadline))
    throw JsonataException("U1001", "Expression evaluation timeout: Check for infinite loop",
                           position);
}

void Evaluator::stackOverflow(int64_t position) const {
  // A callPosition of -1 means no function call is running, so the node's own position is reported
  // instead.
  throwStackOverflow(state_.callPosition >= 0 ? state_.callPosition : position);
}

Value Evaluator::evaluate(const NodePtr& node, const Value& context, Environment& env) const {
  // A named local, so the level stays counted until dispatch() returns, which makes depth measure
  // nesting rather than total nodes.
  EvaluationDepthGuard depth(*this, node->position);
  return dispatch(node, context, env);
}

// The casts are unchecked and rely on each node's kind matching its actual class.
Value Evaluator::dispatch(const NodePtr& node, const Value& context, Environment& env) const {
  const AstNode& n = *node;
  switch (n.kind) {
    case NodeKind::Number: return static_cast<const NumberNode&>(n).value;
    case NodeKind::String: return static_cast<const StringNode&>(n).value;
    case NodeKind::Boolean: return Value::boolean(static_cast<const BooleanNode&>(n).value);
    case NodeKind::Null: return Value::null();
    case NodeKind::Regex: return evaluateRegex(static_cast<const RegexNode&>(n));
    // Reads the scope's input, not the context argument; the two can differ, for instance when a
    // child scope was made with a null input.
    case NodeKind::Context: return env.input();
    case NodeKind::Variable: return evaluateVariable(static_cast<const VariableNode&>(n), env);
    case NodeKind::Name:
      // Only an array context sets the walk position; other contexts skip the thread-local save
      // and restore.
      if (context.isArray()) {
        WalkAt at(n.position);
        return evaluateName(static_cast<const NameNode&>(n), context);
      }
      return evaluateName(static_cast<const NameNode&>(n), context);
    case NodeKind::Path: return evaluatePath(node, context, env);
    case NodeKind::Wildcard: {
      WalkAt at(n.position);
      return evaluateWildcard(context);
    }
    case NodeKind::Descendant: {
      WalkAt at(n.position);
      return evaluateDescendant(context);
    }
    case NodeKind::KeepArray:
      return evaluateKeepArray(static_cast<const KeepArrayNode&>(n), context, env);
    case NodeKind::Filter: return evaluateFilter(static_cast<const FilterNode&>(n), context, env);
    case NodeKind::Parent: return evaluateParent(static_cast<const ParentNode&>(n), env);
    case NodeKind::Unary: return evaluateUnary(static_cast<const UnaryNode&>(n), context, env);
    case NodeKind::Binary: return evaluateBinary(static_cast<const BinaryNode&>(n), context, env);
    case NodeKind::Range: return evaluateRange(static_cast<const RangeNode&>(n), context, env);
    case NodeKind::Object: return evaluateObject(static_cast<const ObjectNode&>(n), context, env);
    case NodeKind::Array: return evaluateArray(static_cast<const ArrayNode&>(n), context, env);
    case NodeKind::Sort: return evaluateSort(static_cast<const SortNode&>(n), context, env);
    case NodeKind::FunctionCall:
      return evaluateFunctionCall(static_cast<const FunctionCallNode&>(n), nullptr, context, env);
    case NodeKind::Lambda: return evaluateLambda(node, env);
    case NodeKind::Block: return evaluateBlock(static_cast<const BlockNode&>(n), context, env);
    case NodeKind::Assignment:
      return evaluateAssignment(static_cast<const AssignmentNode&>(n), context, env);
    case NodeKind::Conditional:
      return evaluateConditional(static_cast<const ConditionalNode&>(n), context, env);
    case NodeKind::Focus:
      throw JsonataException("D3015", "Focus operator not yet implemented", n.position);
    case NodeKind::IndexBind:
      throw JsonataException("D3016", "Index bind operator not yet implemented", n.position);
    case NodeKind::Placeholder:
      throw JsonataException("D3014", "Placeholder should not be evaluated directly", n.position);
    case NodeKind::Transform:
      throw JsonataException("D3013", "Transform operator not yet implemented", n.position);
  }
  return Value();
}

Value Evaluator::evaluateVariable(const VariableNode& node, Environment& env) const {
  if (node.name == u"$$") return env.rootInput();
  if (node.name == u"$" || node.name.empty()) return env.input();
  // The search stops at the nearest binding. If that holds Undefined, outer bindings stay hidden
  // but a built-in of the same name is still found.
  if (const Value* v = env.find(node.key); v && !v->isUndefined()) return *v;
  BuiltinFunction fn = env.lookupFunctionByVariable(node.key);
  if (!fn) return Value();
  // Variable names lack the "$" of registered names, so "uppercase" becomes "$uppercase" here.
  return Value::function(makeRef<NativeFunctionReference>(u"$" + node.name, fn));
}

Value Evaluator::evaluateRegex(const RegexNode& node) const {
  // The pattern is compiled on first use and kept in the node, even if threads share the tree. If
  // compiling throws, the flag stays unset and the next evaluation tries again.
  std::call_once(node.compileOnce, [&] {
    node.compiled = CompiledPattern::compile(node.pattern, node.flags);
  });
  return Value::regex(makeRef<JsonataRegex>(node.compiled));
}

Value Evaluator::evaluateBlock(const BlockNode& node, const Value& context,
                               Environment& env) const {
  // Names assigned inside the block go into this scope, so later expressions see them and the
  // enclosing scope does not. An empty block gives Undefined.
  Environment scope(env, context);
  Value last;
  for (const NodePtr& e : node.expressions) last = evaluate(e, context, scope);
  return last;
}

Value Evaluator::evaluateAssignment(const AssignmentNode& node, const Value& context,
                                    Environment& env) const {
  // Evaluated before binding, so in an inner block "$x := $x + 1" with an outer $x of 5 binds 6
  // there and leaves the outer 5 alone.
  Value v = evaluate(node.value, context, env);
  env.bind(node.key, v);
  return v;
}

Value Evaluator::evaluateConditional(const ConditionalNode& node, const Value& context,
                                     Environment& env) const {
  // Only the chosen branch is evaluated; a false condition without an else branch gives Undefined.
  if (isTruthy(evaluate(node.condition, context, env)))
    return evaluate(node.then, context, env);
  return node.otherwise ? evaluate(node.otherwise, context, env) : Value();
}

// One truthiness rule for the evaluator and the built-in groups.
bool Evaluator::isTruthy(const Value& v) { return orvane::isTruthy(v); }

Value Evaluator::normalizeSequence(Array&& list) {
  if (list.empty()) return Value();
  // Unwraps one level only: a list holding just [1, 2] gives [1, 2]. The item is moved out, so the
  // caller must not read the list afterwards.
  if (list.size() == 1) return std::move(list.front());
  return Value::array(std::move(list));
}

}  // namespace orvane
