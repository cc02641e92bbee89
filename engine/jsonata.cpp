/*
 * Compiles an expression into a syntax tree once, then evaluates that tree against any number of
 * inputs. The evaluate functions reach evaluateRaw by way of runWithEvaluationStack, so
 * evaluation, the depth check and the recursive normalizing all run on a thread with a stack of
 * known size. Calls on one Jsonata share its evaluator and root environment, and evaluateRaw sets
 * the input and the limits there before it walks the tree.
 */
#include "orvane/jsonata.h"

#include <pthread.h>

#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "evaluator/environment.h"
#include "evaluator/errors.h"
#include "evaluator/projection.h"
#include "evaluator/evaluator.h"
#include "functions/array_functions.h"
#include "functions/boolean_functions.h"
#include "functions/datetime_functions.h"
#include "functions/hof_functions.h"
#include "functions/numeric_functions.h"
#include "functions/object_functions.h"
#include "functions/string_functions.h"
#include "functions/type_functions.h"
#include "parser/ast_dump.h"
#include "parser/parser.h"
#include "orvane/text.h"

namespace orvane {

namespace {

// Set on threads that runWithEvaluationStack starts, so a nested call runs in place and starts no
// second thread.
thread_local bool onEvaluationStack = false;

// Lives in the frame of runWithEvaluationStack, which joins the thread before the frame ends.
struct StackJob {
  const std::function<Value()>* work;
  Value result;
  std::exception_ptr error;
};

void* runStackJob(void* p) {
  auto* job = static_cast<StackJob*>(p);
  // Not reset: the flag is thread-local and the thread ends with this job.
  onEvaluationStack = true;
  try {
    job->result = (*job->work)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is carried to
    // the caller and rethrown there.
    job->error = std::current_exception();
  }
  return nullptr;
}

// Results are normalized by a recursive walk, so one nested deeper than
// evaluations may go (a value wrapped a million times by $reduce) is refused
// rather than allowed to exhaust the stack.
void checkResultDepth(const Value& result) {
  // An explicit work list, so the check itself uses no stack per level. The pointers lead into
  // result, which outlives the walk.
  std::vector<std::pair<const Value*, int>> pending{{&result, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    // The outermost value has depth 0: in [[1]] the inner array has depth 1, and the number is not
    // queued at all. A container at exactly kMaxEvaluationDepth still passes.
    if (depth > kMaxEvaluationDepth) throwStackOverflow(-1);
    if (v->isArray()) {
      for (const Value& item : v->asArray())
        if (item.isArray() || item.isObject()) pending.emplace_back(&item, depth + 1);
    } else if (v->isObject()) {
      // Iteration yields a temporary Member, but its value is a reference into the object, so the
      // address stays valid after the loop step.
      for (const Object::Member& m : v->asObject())
        if (m.value.isArray() || m.value.isObject()) pending.emplace_back(&m.value, depth + 1);
    }
  }
}

}  // namespace

Jsonata::Jsonata(StringView expression, const EvaluationLimits& limits)
    : evaluator_(std::make_unique<Evaluator>()) {
  // The timeout given here bounds parsing only; each evaluation passes limits of its own.
  ast_ = Parser(expression, ParseBound{Evaluator::deadlineAfter(limits.timeout), limits.cancel}).parse();
  environment_ = Environment::makeRoot(evaluator_.get());
  environment_->holdProgram(ast_);
  registerBuiltInFunctions();
}

void Jsonata::registerBuiltInFunctions() {
  StringFunctions::registerFunctions(*environment_);
  NumericFunctions::registerFunctions(*environment_);
  ArrayFunctions::registerFunctions(*environment_);
  ObjectFunctions::registerFunctions(*environment_);
  BooleanFunctions::registerFunctions(*environment_);
  TypeFunctions::registerFunctions(*environment_);
  HofFunctions::registerFunctions(*environment_);
  DateTimeFunctions::registerFunctions(*environment_);
}

Jsonata::~Jsonata() {
  // Scopes and the function values in them can hold one another, and reference counts alone would
  // never free such a cycle.
  if (environment_) environment_->breakCycles();
}

// With ownScope the tree runs in a scope that ends with this call; otherwise it runs in the root
// environment, which later calls use again.
Value Jsonata::evaluateRaw(const Value& input, const EvaluationLimits& limits, bool ownScope) {
  environment_->setInput(input);
  evaluator_->start(limits);
  MemoryBudgetScope budget(evaluator_->memoryBudget());
  Value result;
  if (ownScope) {
    Environment scope(*environment_, input);
    result = evaluator_->evaluate(ast_, input, scope);
  } else {
    result = evaluator_->evaluate(ast_, input, *environment_);
  }
  // A result that is the input itself, as for an expression that returns its whole input, skips
  // the walk.
  if (!result.sameInstance(input)) checkResultDepth(result);
  return result;
}

Value Jsonata::evaluate(const Value& input, const EvaluationLimits& limits) {
  if (!onEvaluationStack)
    return runWithEvaluationStack([&] { return evaluate(input, limits); });
  return normalizeResult(evaluateRaw(input, limits));
}

std::optional<Value> Jsonata::evaluateResult(const Value& input, const EvaluationLimits& limits) {
  return evaluateResult(input, limits, false);
}

std::optional<Value> Jsonata::evaluateResultAlone(const Value& input, const EvaluationLimits& limits) {
  return evaluateResult(input, limits, true);
}

// An undefined result gives an empty optional, whereas a JSON null gives an optional holding null;
// evaluate turns both into null. The result leaves through out, and the Value the lambda returns
// is only a filler.
std::optional<Value> Jsonata::evaluateResult(const Value& input, const EvaluationLimits& limits,
                                             bool ownScope) {
  std::optional<Value> out;
  runWithEvaluationStack([&] {
    Value result = evaluateRaw(input, limits, ownScope);
    if (!result.isUndefined()) out = normalizeResult(result);
    return Value();
  });
  return out;
}

void Jsonata::bind(StringView name, Value value) {
  // Function names are looked up with their dollar sign but variables are bound without it: for
  // "price" the check asks for "$price" and the binding uses "price". The check comes first, so a
  // refused name leaves nothing behind.
  String registered = u"$" + String(name);
  if (environment_->lookupFunction(registered))
    throw std::invalid_argument("$" + toUtf8(name) + " is the name of a built-in function");
  boundNames_.emplace_back(name);
  environment_->bind(boundNames_.back(), std::move(value));
}

std::shared_ptr<const JsonProjection> Jsonata::inputProjection() const { return projectionFor(*ast_); }

std::string Jsonata::syntaxTree(const std::function<std::string(std::string)>& lineText) const {
  return dumpAst(ast_, lineText);
}

// Blocks until work is done, so work may capture the caller's locals by reference. It must not
// rely on the caller's thread-local state, since it usually runs on another thread.
Value runWithEvaluationStack(const std::function<Value()>& work) {
  if (onEvaluationStack) return work();
  StackJob job{&work, Value(), nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kEvaluationStackBytes);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &runStackJob, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code and does not set errno.
  if (rc != 0)
    throw std::system_error(rc, std::generic_category(), "cannot start an evaluation thread");
  // The join also makes the thread's writes to job visible here, so job needs no lock.
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return std::move(job.result);
}

}  // namespace orvane
