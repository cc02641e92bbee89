// Function calls, lambdas, partial application and the function values.
#include <algorithm>

#include "evaluator/errors.h"
#include "evaluator/evaluator.h"
#include "evaluator/function_values.h"
#include "evaluator/small_vector.h"

namespace orvane {

namespace {

// Argument values of one call; up to four live inline.
using ArgumentValues = SmallVector<Value, 4>;

bool hasPlaceholder(const FunctionCallNode& node) {
  return std::any_of(node.arguments.begin(), node.arguments.end(),
                     [](const NodePtr& a) { return a->kind == NodeKind::Placeholder; });
}

// A variable other than "$" and "$$".
bool isNamedVariable(const AstNode& node) {
  if (node.kind != NodeKind::Variable) return false;
  const String& name = static_cast<const VariableNode&>(node).name;
  return !name.empty() && name != u"$" && name != u"$$";
}

[[noreturn]] void notAFunction(int64_t position) {
  throw JsonataException("T1005", "Attempted to invoke a non-function", position);
}

}  // namespace

// Marks the innermost running call, whose position a depth error reports.
class Evaluator::CallFrame {
 public:
  // Nested frames work as a stack: when a call at position 10 makes one at 25, the inner frame
  // puts 10 back as it ends.
  CallFrame(const Evaluator& e, int64_t position)
      : state_(e.state_), saved_(std::exchange(state_.callPosition, position)) {}
  // Runs during exception unwinding too, so a failed call leaves the position of the call around
  // it.
  ~CallFrame() { state_.callPosition = saved_; }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  State& state_;
  int64_t saved_;
};

// The closure can outlive the scope it is written in, so share() moves that scope to the heap
// first. Names bound later in the same scope land in that heap scope too, which is how a lambda
// finds itself when it calls itself by name.
Value Evaluator::evaluateLambda(const NodePtr& node, Environment& env) const {
  return Value::function(makeRef<LambdaClosure>(
      std::static_pointer_cast<const LambdaNode>(node), env.share()));
}

namespace {

// The text a built-in made ($uppercase, $substring, $formatNumber, ...)
// counts against the budget once it is made; the built-ins that can make
// texts larger than their arguments count theirs before.
Value countText(Value result) {
  if (result.isString()) reserveMemory(textBytes(result.asString().size()));
  return result;
}

}  // namespace

// Arguments are evaluated in the caller's environment, and firstValue, when present, goes in front
// of the written ones. Lambdas branch off early so that their arguments go straight into the
// parameter scope without a list in between.
Value Evaluator::evaluateFunctionCall(const FunctionCallNode& node, const Value* firstValue,
                                      const Value& context, Environment& env) const {
  if (hasPlaceholder(node)) return createPartialApplication(node, firstValue, context, env);
  Value f;
  BuiltinFunction builtin = nullptr;
  if (isNamedVariable(*node.callee)) {
    // Resolves as evaluateVariable does, without making a reference object
    // for a built-in.
    const auto& var = static_cast<const VariableNode&>(*node.callee);
    // A variable holding a non-function does not hide the built-in of its name: after $sum := 5,
    // $sum([1, 2]) still reaches the built-in, because f is 5 and the lookup goes on. The value is
    // copied, as evaluating the arguments may bind more names and move the binding.
    if (const Value* bound = env.find(var.key)) f = *bound;
    if (!f.isFunction()) builtin = env.lookupFunctionByVariable(var.key);
  } else {
    f = evaluate(node.callee, context, env);
  }
  const FunctionValue* fn = functionOf(f);
  if (fn && fn->functionKind() == FunctionValue::Kind::Lambda)
    return callLambda(static_cast<const LambdaClosure&>(*fn), node, firstValue, context, env);
  // Judged before the arguments are evaluated, so calling a non-function reports T1005 even when
  // an argument would fail as well.
  if (!fn && !builtin) notAFunction(node.position);
  ArgumentValues args;
  if (firstValue) args.push_back(*firstValue);
  for (const NodePtr& a : node.arguments) args.push_back(evaluate(a, context, env));
  // Set only after the arguments, so that errors inside them are not given this call's position.
  CallFrame frame(*this, node.position);
  if (fn) return fn->invoke(*this, args.span(), context, env);
  return countText(builtin(args.span(), context, env));
}

// The parameter scope is a child of the environment the lambda captured, not of the caller's, so
// the body sees the names around its definition.
Value Evaluator::callLambda(const LambdaClosure& lambda, const FunctionCallNode& node,
                            const Value* firstValue, const Value& context,
                            Environment& env) const {
  const LambdaNode& def = lambda.node();
  Environment scope(*lambda.environment());
  size_t given = node.arguments.size() + (firstValue ? 1 : 0);
  // With a firstValue x, f(a, b) has 3 values given: parameter 0 takes x and parameter 1 takes
  // arguments[0]. A missing argument binds Undefined, which keeps an outer variable of the same
  // name from showing through. The loop runs over the parameters, so surplus arguments are not
  // even evaluated.
  for (size_t i = 0; i < def.parameterKeys.size(); ++i) {
    Value v;
    if (i < given) {
      if (firstValue) v = i == 0 ? *firstValue : evaluate(node.arguments[i - 1], context, env);
      else v = evaluate(node.arguments[i], context, env);
    }
    scope.bind(def.parameterKeys[i], std::move(v));
  }
  CallFrame frame(*this, node.position);
  // The context is the input at the lambda's definition, whereas bindAndRun uses the context it is
  // handed.
  return evaluate(def.body, lambda.environment()->input(), scope);
}

// f(?, 2, ?) gives bound [null, 2, null] and placeholders [0, 2]; a firstValue in front shifts
// these to [1, 3]. The callee is not checked here: applying a partial of a non-function gives
// Undefined.
Value Evaluator::createPartialApplication(const FunctionCallNode& node, const Value* firstValue,
                                          const Value& context, Environment& env) const {
  Value f = evaluate(node.callee, context, env);
  std::vector<Value> bound;
  std::vector<size_t> placeholders;
  if (firstValue) bound.push_back(*firstValue);
  for (const NodePtr& a : node.arguments) {
    if (a->kind == NodeKind::Placeholder) {
      placeholders.push_back(bound.size());
      bound.push_back(Value::null());
    } else {
      bound.push_back(evaluate(a, context, env));
    }
  }
  return Value::function(
      makeRef<PartialApplication>(std::move(f), std::move(bound), std::move(placeholders)));
}

// Built-ins and other non-lambda function values get the item as their leading argument. A lambda
// gets only the written arguments and sees the item as its context.
Value Evaluator::evaluateFunctionCallWithContext(const FunctionCallNode& node, const Value& item,
                                                 Environment& env) const {
  Environment scope(env, item);
  // Placeholders are consumed by a partial application, never evaluated.
  if (hasPlaceholder(node)) return createPartialApplication(node, nullptr, item, scope);
  Value f = evaluate(node.callee, item, env);
  ArgumentValues args;
  const FunctionValue* fn = functionOf(f);
  if (fn && fn->functionKind() == FunctionValue::Kind::Lambda) {
    for (const NodePtr& a : node.arguments) args.push_back(evaluate(a, item, scope));
    return bindAndRun(static_cast<const LambdaClosure&>(*fn), args.span(), item, node.position);
  }
  // The arguments are evaluated before the callee is judged, so an error
  // inside them comes first.
  args.push_back(item);
  for (const NodePtr& a : node.arguments) args.push_back(evaluate(a, item, scope));
  BuiltinFunction builtin = nullptr;
  if (!fn && isNamedVariable(*node.callee))
    builtin = env.lookupFunctionByVariable(static_cast<const VariableNode&>(*node.callee).key);
  if (!fn && !builtin) notAFunction(node.position);
  CallFrame frame(*this, node.position);
  if (fn) return fn->invoke(*this, args.span(), item, env);
  return countText(builtin(args.span(), item, env));
}

Value Evaluator::bindAndRun(const LambdaClosure& lambda, std::span<const Value> args,
                            const Value& context, int64_t position) const {
  const LambdaNode& def = lambda.node();
  Environment scope(*lambda.environment());
  for (size_t i = 0; i < def.parameterKeys.size(); ++i)
    scope.bind(def.parameterKeys[i], i < args.size() ? args[i] : Value());
  // A negative position, as LambdaClosure::invoke passes, keeps the current one, so a lambda run
  // by a higher-order built-in reports the position of that built-in's call.
  CallFrame frame(*this, position >= 0 ? position : state_.callPosition);
  return evaluate(def.body, context, scope);
}

// Unlike a written call, applying a non-function gives Undefined instead of throwing T1005.
Value Evaluator::apply(const Value& function, std::span<const Value> args, const Value& context,
                       Environment& env) const {
  const FunctionValue* fn = functionOf(function);
  return fn ? fn->invoke(*this, args, context, env) : Value();
}

// ---- function values ----

Value LambdaClosure::invoke(const Evaluator& evaluator, std::span<const Value> args,
                            const Value& context, Environment&) const {
  return evaluator.bindAndRun(*this, args, context, -1);
}

String LambdaClosure::toString() const {
  String text = u"function(";
  for (size_t i = 0; i < node_->parameters.size(); ++i) {
    if (i > 0) text += u", ";
    text += u"$" + node_->parameters[i];
  }
  return text + u")";
}

Value NativeFunctionReference::invoke(const Evaluator&, std::span<const Value> args,
                                      const Value& context, Environment& env) const {
  return fn_(args, context, env);
}

Value PartialApplication::invoke(const Evaluator& evaluator, std::span<const Value> args,
                                 const Value& context, Environment& env) const {
  // Filled in on a copy, so one partial can be applied many times. With bound [null, 2, null],
  // placeholders [0, 2] and args [7], the callee gets [7, 2, null]; arguments beyond the
  // placeholders are ignored.
  std::vector<Value> list = bound_;
  size_t filled = std::min(args.size(), placeholders_.size());
  for (size_t j = 0; j < filled; ++j) list[placeholders_[j]] = args[j];
  const FunctionValue* fn = functionOf(callee_);
  if (!fn) return Value();
  // A partial of a partial fills the inner one's placeholders in turn; a
  // chain of them (built by $reduce, say) nests one call per link.
  WalkDepthGuard depth;
  return fn->invoke(evaluator, list, context, env);
}

String PartialApplication::toString() const {
  return u"partial " + (callee_.isFunction() ? callee_.asHeap()->toString() : String());
}

// ---- the contract with the built-in groups ----

Value invokeFunction(const Value& function, std::span<const Value> args, const Value& context,
                     Environment& env) {
  const Evaluator* evaluator = env.evaluator();
  if (!evaluator) return Value();
  return evaluator->apply(function, args, context, env);
}

int lambdaParameterCount(const Value& function) {
  const FunctionValue* fn = functionOf(function);
  if (!fn || fn->functionKind() != FunctionValue::Kind::Lambda) return -1;
  return int(static_cast<const LambdaClosure*>(fn)->node().parameters.size());
}

}  // namespace orvane
