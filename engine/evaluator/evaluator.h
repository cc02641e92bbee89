// The tree-walking evaluator: computes the value of a syntax-tree node for a
// context value within a scope.
//
//   Evaluator evaluator;
//   Ref<Environment> root = Environment::makeRoot(&evaluator);
//   root->setInput(document);
//   evaluator.start(EvaluationLimits{});      // resets depth, sets time and cancel bounds
//   Value v = evaluator.evaluate(tree, document, *root);
//
// The evaluator holds nothing but the bookkeeping of the running evaluation.
// Evaluation depth counts nested node evaluations; past kMaxEvaluationDepth
// it raises U1001 "Stack overflow error: ..." at the position of the
// innermost function call. Walks over values (descendants, equality, JSON
// text) are bounded the same way. The time limit and cancellation flag are
// looked at every 1024 node evaluations and raise U1001 "Expression
// evaluation timeout: Check for infinite loop". The memory budget is
// counted by the places that build values (memory_budget.h) while a
// MemoryBudgetScope makes it the thread's running one.
//
// Sequences are plain arrays made by the collecting operations, which apply
// normalizeSequence to what they collected: nothing is Undefined, one item
// stands for itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "evaluator/environment.h"
#include "evaluator/function_values.h"
#include "evaluator/memory_budget.h"
#include "functions/datetime_functions.h"
#include "orvane/limits.h"
#include "parser/ast.h"
#include "orvane/value.h"

namespace orvane {

class Evaluator {
 public:
  // Begins an evaluation: depth 0, the given time limit (from now) and flag,
  // and a fresh instant for the date/time functions.
  void start(const EvaluationLimits& limits) const;
  // The instant that $now() and $millis() give during this evaluation.
  EvaluationInstant& instant() const { return instant_; }
  // The moment `timeout` from now; none without a timeout or for one beyond
  // what the clock can hold.
  static std::optional<std::chrono::steady_clock::time_point> deadlineAfter(
      std::optional<std::chrono::milliseconds> timeout);

  Value evaluate(const NodePtr& node, const Value& context, Environment& env) const;

  static bool isTruthy(const Value& v);
  // Undefined for an empty list, the item for one, else the list.
  static Value normalizeSequence(Array&& list);

  // Ordering of two numbers or two strings (T2009/T2010 otherwise).
  static int compare(const Value& left, const Value& right, int64_t position);
  // Deep equality: numbers by value, arrays item by item, objects by members.
  static bool equals(const Value& left, const Value& right);

  // The text of a value for "&": strings as they are, null and Undefined
  // empty, arrays and objects as compact JSON.
  static String toString(const Value& v);
  static String jsonEncode(const Value& v);
  static String escapeJsonString(StringView text);
  static void appendJson(String& out, const Value& v);

  // Applies a function value (lambda, built-in reference, partial
  // application) to argument values; Undefined for any other value.
  Value apply(const Value& function, std::span<const Value> args, const Value& context,
              Environment& env) const;

  // Raises U1001 when the time limit has passed or the evaluation has been
  // cancelled, at the running call's position: for long loops in built-in
  // functions, which evaluate no nodes.
  void checkTimeAndCancel() const { checkLimits(state_.callPosition); }
  // The running evaluation's memory budget, for a MemoryBudgetScope around
  // it (set by start).
  MemoryBudget* memoryBudget() const { return &*state_.memory; }

 private:
  struct State {
    int depth = 0;
    uint32_t ticks = 0;
    int64_t callPosition = -1;  // of the innermost running function call
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::atomic<bool>* cancel = nullptr;
    std::optional<MemoryBudget> memory;
  };
  class EvaluationDepthGuard;
  class CallFrame;
  void checkLimits(int64_t position) const;
  [[noreturn]] void stackOverflow(int64_t position) const;

  struct Tuple {
    Value item;
    std::vector<Environment::Binding> bindings;
    Ref<Environment> scope;  // the scope the bindings extend; null: the path's scope
  };
  using TupleStream = std::vector<Tuple>;

  Value dispatch(const NodePtr& node, const Value& context, Environment& env) const;

  // Core (evaluator.cpp).
  Value evaluateVariable(const VariableNode& node, Environment& env) const;
  Value evaluateRegex(const RegexNode& node) const;
  Value evaluateBlock(const BlockNode& node, const Value& context, Environment& env) const;
  Value evaluateAssignment(const AssignmentNode& node, const Value& context,
                           Environment& env) const;
  Value evaluateConditional(const ConditionalNode& node, const Value& context,
                            Environment& env) const;

  // Paths (path.cpp).
  Value evaluatePath(const NodePtr& node, const Value& context, Environment& env) const;
  Value evaluatePathStandard(const PathNode& node, const Value& context, Environment& env) const;
  Value applyPathLevel(const PathNode& node, Value v, bool keep, Environment& env) const;
  Value evalRight(const NodePtr& step, const Value& item, Environment& env) const;
  Value mapOverArray(const Array& items, const NodePtr& step, Environment& env, bool flatten,
                     bool keepAsArray) const;
  static Value evaluateName(const NameNode& node, const Value& context);
  static void collectName(const Key& key, const Value& context, Array& out);
  static Value evaluateWildcard(const Value& context);
  static Value evaluateDescendant(const Value& context);
  static void collectDescendants(const Value& value, Array& out);
  Value evaluateKeepArray(const KeepArrayNode& node, const Value& context,
                          Environment& env) const;
  static bool containsKeepArray(const AstNode& node);
  // Longer paths take the general way (whose depth is bounded).
  static constexpr size_t kMaxFastPathSteps = 256;
  static bool isSimpleNamePath(const AstNode& node);
  static std::optional<Value> evaluateSimplePath(const AstNode& node, const Value& object);
  static bool isSimpleIndexPath(const AstNode& node);
  static std::optional<Value> evaluateSimpleIndexPath(const AstNode& node, const Value& value);
  static int64_t getLiteralIndex(const AstNode& predicate);

  // Filters (filter.cpp).
  Value evaluateFilter(const FilterNode& node, const Value& context, Environment& env) const;
  static bool isLiteralIndex(const AstNode& predicate);
  static bool isLiteralEquality(const AstNode& predicate);
  static Value selectIndex(const Value& v, int64_t index);
  static Value selectEqual(const Value& v, const BinaryNode& predicate);
  static bool matchesLiteral(const Value& item, const BinaryNode& predicate);
  bool keepsItem(const NodePtr& predicate, const Value& item, size_t position, size_t count,
                 Environment& scope) const;

  // Operators (operators.cpp).
  Value evaluateBinary(const BinaryNode& node, const Value& context, Environment& env) const;
  static bool isEagerBinary(const AstNode& node);
  static Value applyEager(const BinaryNode& node, const Value& left, const Value& right);
  static Value applyBinaryOp(BinaryOp op, const Value& left, const Value& right,
                             int64_t position);
  static Value numericOp(BinaryOp op, const Value& left, const Value& right, int64_t position);
  static bool evaluateIn(const Value& left, const Value& right);
  Value evaluateUnary(const UnaryNode& node, const Value& context, Environment& env) const;
  Value evaluateChain(const BinaryNode& node, const Value& context, Environment& env) const;
  Value evaluateRange(const RangeNode& node, const Value& context, Environment& env) const;

  // Calls and lambdas (calls.cpp). `firstValue` is an argument placed before
  // the call's own (the left side of "~>").
  Value evaluateLambda(const NodePtr& node, Environment& env) const;
  Value evaluateFunctionCall(const FunctionCallNode& node, const Value* firstValue,
                             const Value& context, Environment& env) const;
  Value callLambda(const LambdaClosure& lambda, const FunctionCallNode& node,
                   const Value* firstValue, const Value& context, Environment& env) const;
  Value createPartialApplication(const FunctionCallNode& node, const Value* firstValue,
                                 const Value& context, Environment& env) const;
  Value evaluateFunctionCallWithContext(const FunctionCallNode& node, const Value& item,
                                        Environment& env) const;
  Value bindAndRun(const LambdaClosure& lambda, std::span<const Value> args,
                   const Value& context, int64_t position) const;
  friend class LambdaClosure;

  // Constructors, grouping and order-by (constructors.cpp).
  Value evaluateArray(const ArrayNode& node, const Value& context, Environment& env) const;
  Value evaluateObject(const ObjectNode& node, const Value& context, Environment& env) const;
  Value groupItems(const ObjectNode& node, const Value& input, Environment& env) const;
  // Grouping over a tuple stream: keys and values see the tuples' bindings.
  Value groupTuples(const ObjectNode& node, TupleStream stream, Environment& env) const;
  static constexpr size_t kLinearKeyLimit = 16;
  Value constructObject(const ObjectNode& node, const Value& item, Environment& env) const;
  Value evaluateSort(const SortNode& node, const Value& context, Environment& env) const;
  // The stable order of items by their keys (terms.size() keys per item).
  std::vector<size_t> sortOrder(const std::vector<Value>& keys, const SortNode& node) const;

  // Tuple streams (tuples.cpp).
  static bool needsTuples(const PathNode& node);
  static void findParentSlots(const AstNode& node, std::vector<SlotPtr>& out);
  static bool hasParentSlots(const AstNode& node);
  static bool containsFocusNode(const AstNode& node);
  static void flattenPath(const NodePtr& node, std::vector<const NodePtr*>& out);
  Value evaluatePathWithTuples(const NodePtr& path, const Value& context,
                               Environment& env) const;
  TupleStream pathTupleStream(const NodePtr& path, const Value& context, Environment& env) const;
  // How the plain path sees one step of a tuple path: whether the step runs
  // over a list (each item's result is flattened into the sequence), and the
  // list value it gave over a single value, which the plain path's last-step
  // rule returns unchanged.
  struct StepShape {
    bool overList = false;
    std::optional<Value> listValue;
  };
  // `whole`, when given, receives that list value of the last step.
  TupleStream pathTuples(const NodePtr& path, TupleStream input, Environment& env, bool& keep,
                         std::optional<Value>* whole = nullptr) const;
  TupleStream stepTuples(const NodePtr& step, const TupleStream& input, Environment& env,
                         bool& keep, bool first, StepShape* shape = nullptr) const;
  void coreTuples(const NodePtr& step, const Tuple& input, Environment& env, bool first,
                  TupleStream& out, StepShape* shape) const;
  TupleStream evaluateBlockWithTuples(const BlockNode& node, const Value& context,
                                      Environment& env) const;
  TupleStream filterTuples(const NodePtr& predicate, TupleStream group, Environment& env,
                           const Key* focus) const;
  static TupleStream selectEqualTuples(const BinaryNode& predicate, TupleStream group);
  static void explodeLists(TupleStream& stream);
  void sortTuples(TupleStream& tuples, const SortNode& node, Environment& env) const;
  Value evaluateParent(const ParentNode& node, Environment& env) const;

  mutable State state_;
  mutable EvaluationInstant instant_;
};

}  // namespace orvane
