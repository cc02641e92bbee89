// The engine's one door: parse a JSONata expression once, evaluate it
// against any number of inputs.
//
//   orvane::Jsonata query(u"Account.Order.Product.Price");   // throws JsonataException
//   orvane::Value result = query.evaluate(document);         // plain JSON (no Undefined)
//
// Evaluation can be bounded: a time limit and a cancellation flag stop it
// with U1001 "Expression evaluation timeout: Check for infinite loop".
// Evaluations recurse on the C++ stack; the evaluator bounds its own depth
// (kMaxEvaluationDepth nested node evaluations, which is several thousand
// nested lambda calls) and raises U1001 "Stack overflow error: ..." past it.
// Callers run evaluations through runWithEvaluationStack, which gives them a
// stack large enough for that depth (kEvaluationStackBytes, reserved address
// space that is only backed by memory as it is used); evaluate() called on
// any other thread moves itself onto such a stack.
//
//   orvane::EvaluationLimits limits;
//   limits.timeout = std::chrono::milliseconds(5000);
//   limits.cancel = &cancelFlag;              // std::atomic<bool>, set from another thread
//   Value r = orvane::runWithEvaluationStack([&] { return query.evaluate(doc, limits); });
//
// Variables can be given before evaluating; they are bound in the root scope,
// as a top-level assignment would bind them, for every later evaluation:
//
//   query.bind(u"limit", Value::integer(10));   // $limit in the expression
//
// A result that may be "no value" is told apart from null by evaluateResult:
//
//   std::optional<Value> r = query.evaluateResult(document);   // nullopt: no value
//
// One evaluation at a time per Jsonata object; objects of their own may
// evaluate on several threads at once (each keeps its own instant for the
// date/time functions), provided no value is shared between them while they
// run (values are reference counted without locks). Function values in a result
// work while their Jsonata object lives; after that they are still safe to
// call but see none of the bindings of the scopes they were made in.
#pragma once

#include <deque>
#include <optional>
#include <functional>
#include <memory>

#include <string>

#include "orvane/limits.h"
#include "orvane/value.h"

namespace orvane {

struct AstNode;
struct JsonProjection;
class Environment;
class Evaluator;

class Jsonata {
 public:
  // `limits` bound the parse as well (a query given a time limit or Cancel
  // also stops while it is parsed, with the same U1001).
  explicit Jsonata(StringView expression, const EvaluationLimits& limits = {});
  ~Jsonata();
  Jsonata(const Jsonata&) = delete;
  Jsonata& operator=(const Jsonata&) = delete;

  Value evaluate(const Value& input, const EvaluationLimits& limits = {});

  // The parsed syntax tree as text, one node per line, indented two spaces
  // per level. With lineText, each node's text is passed through it first
  // (to escape a line break that a string literal holds, for example).
  //
  //   Jsonata(u"a.b").syntaxTree() == "PathNode()\n  NameNode(a)\n  NameNode(b)\n"
  std::string syntaxTree(const std::function<std::string(std::string)>& lineText = {}) const;
  // evaluate() without turning "no value" into null: std::nullopt then.
  std::optional<Value> evaluateResult(const Value& input, const EvaluationLimits& limits = {});
  // evaluateResult() in a scope of its own: what the expression assigns at
  // its top level is gone when it returns, so no evaluation sees another's
  // (orvane-cli --lines evaluates each value of a stream so).
  std::optional<Value> evaluateResultAlone(const Value& input, const EvaluationLimits& limits = {});

  // Binds $name (given without the "$") to value for all later evaluations.
  // A name that a built-in function has ("sum") throws std::invalid_argument:
  // the binding would hide the function from the expression.
  void bind(StringView name, Value value);

  // What of an input document this query can see, for parseJson: the
  // members it reaches by name, or nullptr when it can see all of it.
  //
  //   JsonReadOptions options;
  //   auto projection = query.inputProjection();
  //   options.projection = projection.get();
  //   Value r = query.evaluate(parseJson(text, options));  // as on the full read
  std::shared_ptr<const JsonProjection> inputProjection() const;

 private:
  // Registers the eight built-in groups on the root scope, in a fixed order:
  // a later group's function replaces an earlier one of the same name.
  void registerBuiltInFunctions();

  Value evaluateRaw(const Value& input, const EvaluationLimits& limits, bool ownScope = false);
  std::optional<Value> evaluateResult(const Value& input, const EvaluationLimits& limits, bool ownScope);

  std::shared_ptr<const AstNode> ast_;
  // The names bound by bind(): scopes refer to their keys, which live here
  // until the root's bindings are dropped.
  std::deque<Key> boundNames_;
  std::unique_ptr<Evaluator> evaluator_;
  Ref<Environment> environment_;
};

// Runs `work` on a thread whose stack fits kMaxEvaluationDepth and returns
// its value; exceptions thrown by `work` are rethrown in the caller.
Value runWithEvaluationStack(const std::function<Value()>& work);

}  // namespace orvane
