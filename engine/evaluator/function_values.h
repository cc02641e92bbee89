// The engine's function values: lambdas with their captured scope, references
// to built-ins, and partial applications. All are immutable once made and are
// carried in a Value of kind Function.
//
//   Value f = Value::function(makeRef<NativeFunctionReference>(u"$uppercase", &upper));
//   const auto* fn = f.as<FunctionValue>();
//   Value r = fn->invoke(evaluator, args, context, env);
//
// Text forms: "function($x, $y)" for a lambda, the registered name
// ("$uppercase") for a built-in, and "partial " followed by the callee's text
// for a partial application.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "evaluator/builtin.h"
#include "evaluator/environment.h"
#include "parser/ast.h"
#include "orvane/value.h"

namespace orvane {

class Evaluator;

class FunctionValue : public HeapValue {
 public:
  enum class Kind { Lambda, Native, Partial };
  virtual Kind functionKind() const = 0;
  // Applies the function to argument values; `env` is the caller's scope
  // (it gives built-ins the evaluator and their higher-order calls a scope).
  virtual Value invoke(const Evaluator& evaluator, std::span<const Value> args,
                       const Value& context, Environment& env) const = 0;
};

// The FunctionValue of v, or nullptr when v is not a function value.
inline const FunctionValue* functionOf(const Value& v) {
  return v.isFunction() ? v.as<FunctionValue>() : nullptr;
}

class LambdaClosure final : public FunctionValue {
 public:
  LambdaClosure(std::shared_ptr<const LambdaNode> node, Ref<Environment> captured)
      : node_(std::move(node)), captured_(std::move(captured)) {}

  Kind functionKind() const override { return Kind::Lambda; }
  // Binds the parameters by position (Undefined when missing, surplus values
  // dropped) in a child of the captured scope and evaluates the body against
  // `context`.
  Value invoke(const Evaluator& evaluator, std::span<const Value> args, const Value& context,
               Environment& env) const override;
  String toString() const override;

  const LambdaNode& node() const { return *node_; }
  const Ref<Environment>& environment() const { return captured_; }

 private:
  std::shared_ptr<const LambdaNode> node_;
  Ref<Environment> captured_;
};

class NativeFunctionReference final : public FunctionValue {
 public:
  NativeFunctionReference(String name, BuiltinFunction fn) : name_(std::move(name)), fn_(fn) {}

  Kind functionKind() const override { return Kind::Native; }
  Value invoke(const Evaluator& evaluator, std::span<const Value> args, const Value& context,
               Environment& env) const override;
  String toString() const override { return name_; }

  BuiltinFunction function() const { return fn_; }

 private:
  String name_;  // with "$"
  BuiltinFunction fn_;
};

class PartialApplication final : public FunctionValue {
 public:
  // `bound` holds null at each placeholder position listed in `placeholders`.
  PartialApplication(Value callee, std::vector<Value> bound, std::vector<size_t> placeholders)
      : callee_(std::move(callee)), bound_(std::move(bound)),
        placeholders_(std::move(placeholders)) {}

  Kind functionKind() const override { return Kind::Partial; }
  // Fills the placeholders in order from `args` (unfilled ones stay null,
  // surplus values are dropped) and applies the callee (a lambda, a
  // built-in or another partial application); Undefined when the callee is
  // not a function.
  Value invoke(const Evaluator& evaluator, std::span<const Value> args, const Value& context,
               Environment& env) const override;
  String toString() const override;

 private:
  Value callee_;
  std::vector<Value> bound_;
  std::vector<size_t> placeholders_;
};

}  // namespace orvane
