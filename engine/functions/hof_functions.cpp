/*
 * Runs function values over the items of an array. $map, $filter and $single call through
 * applyToItem, which offers (item, index, array) and lets applyListed cut the list to what the
 * function takes. $reduce cuts its own list, because the accumulator comes first there. $map and
 * $filter pass their results through collapse, while $reduce returns the accumulator and $single
 * the one matching item.
 */
#include "functions/hof_functions.h"

#include <algorithm>

#include "evaluator/builtin.h"
#include "evaluator/environment.h"
#include "evaluator/memory_budget.h"
#include "functions/function_support.h"
#include "orvane/jsonata_exception.h"

namespace orvane {

namespace {

// The input of $map and $filter: a non-array value counts as a one-item array.
Value sequenceArgument(const Value& v, const char* function) {
  if (v.isFunction())
    throw JsonataException("T0410", std::string("Argument 1 of function ") + function +
                                        " must be an array", -1);
  return v.isArray() ? v : Value::array(Array{v});
}

// No result is Undefined, one is itself, more are an array.
Value collapse(Array results) {
  if (results.empty()) return Value();
  // The single result is returned bare even when it is an array: results of [[1, 2]] become [1,
  // 2], so callers cannot rely on getting one entry per input item.
  if (results.size() == 1) return std::move(results[0]);
  return Value::array(std::move(results));
}

Value applyToItem(const Value& function, const Value& array, size_t index,
                  const Value& context, Environment& env) {
  const Value listed[] = {array.asArray()[index], Value::integer(int64_t(index)), array};
  return applyListed(function, listed, context, env);
}

}  // namespace

Value applyListed(const Value& function, std::span<const Value> listed, const Value& context,
                  Environment& env) {
  int parameters = lambdaParameterCount(function);
  // A negative count marks a function that is not a lambda. A lambda declaring no parameters gets
  // an empty list, and one declaring five gets just the three listed values, because of the min
  // below.
  size_t count = parameters < 0 ? 1 : size_t(parameters);
  return invokeFunction(function, listed.first(std::min(count, listed.size())), context, env);
}

void HofFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$map", &_map);
  env.registerFunction(u"$filter", &_filter);
  env.registerFunction(u"$reduce", &_reduce);
  env.registerFunction(u"$single", &_single);
}

bool HofFunctions::_isTruthy(const Value& v) { return isTruthy(v); }

Value HofFunctions::_map(Args args, const Value& context, Environment& env) {
  const Value& input = argumentAt(args, 0);
  if (input.isUndefined()) return Value();
  Value array = sequenceArgument(input, "$map");
  const Value& function = argumentAt(args, 1);
  Array results;
  // There is at most one result per item, so the whole array is counted against the memory budget
  // before it is allocated. $filter cannot tell how many items it will keep and counts them one at
  // a time.
  reserveItems(results, array.asArray().size());
  results.reserve(array.asArray().size());
  StopCheck stop(env);
  for (size_t i = 0; i < array.asArray().size(); ++i) {
    stop();
    Value r = applyToItem(function, array, i, context, env);
    // Undefined results are dropped, so positions in the result need not match positions in the
    // input.
    if (!r.isUndefined()) results.push_back(std::move(r));
  }
  return collapse(std::move(results));
}

Value HofFunctions::_filter(Args args, const Value& context, Environment& env) {
  const Value& input = argumentAt(args, 0);
  if (input.isUndefined()) return Value();
  Value array = sequenceArgument(input, "$filter");
  const Value& function = argumentAt(args, 1);
  Array kept;
  StopCheck stop(env);
  for (size_t i = 0; i < array.asArray().size(); ++i) {
    stop();
    if (_isTruthy(applyToItem(function, array, i, context, env))) {
      reserveItems(kept, 1);
      // The item itself is kept; the function's result serves only as the test.
      kept.push_back(array.asArray()[i]);
    }
  }
  return collapse(std::move(kept));
}

Value HofFunctions::_reduce(Args args, const Value& context, Environment& env) {
  const Value& function = argumentAt(args, 1);
  int parameters = lambdaParameterCount(function);
  // This check comes before the input is looked at, so a one-parameter lambda raises D3050 even
  // when the input is Undefined. A negative count, meaning no lambda, passes.
  if (parameters >= 0 && parameters < 2)
    throw JsonataException(
        "D3050", "The second argument of $reduce must be a function with at least 2 parameters",
        -1);
  const Value& input = argumentAt(args, 0);
  const Value& initial = argumentAt(args, 2);
  if (input.isUndefined()) return initial;
  Value array = input.isArray() ? input : Value::array(Array{input});
  const Array& items = array.asArray();
  size_t start = 0;
  Value accumulator = initial;
  // Without an initial value the first item seeds the fold and the loop starts at index 1. Summing
  // [1, 2, 3] goes 1, 3, 6 in two calls, and [5] returns 5 without calling the function at all.
  if (initial.isUndefined()) {
    if (items.empty()) return Value();
    accumulator = items[0];
    start = 1;
  }
  // A built-in reference or partial application takes the accumulator and
  // the item: with the accumulator alone a fold would never see the items.
  size_t count = std::min<size_t>(parameters < 0 ? 2 : size_t(parameters), 4);
  StopCheck stop(env);
  for (size_t i = start; i < items.size(); ++i) {
    stop();
    // Rebuilt each round because the accumulator changes. The index is the item's position in the
    // array, so it starts at 1 when the first item was the seed.
    const Value listed[] = {accumulator, items[i], Value::integer(int64_t(i)), array};
    accumulator = invokeFunction(function, std::span<const Value>(listed).first(count), context, env);
  }
  return accumulator;
}

Value HofFunctions::_single(Args args, const Value& context, Environment& env) {
  const Value& input = argumentAt(args, 0);
  if (input.isUndefined()) return Value();
  Value array = input.isArray() ? input : Value::array(Array{input});
  const Value& function = argumentAt(args, 1);
  const Value* match = nullptr;
  for (size_t i = 0; i < array.asArray().size(); ++i) {
    // Without a function every item matches: [7] gives 7, while [7, 8] raises D3138 at the second
    // item and [] raises D3139.
    if (!function.isUndefined() && !_isTruthy(applyToItem(function, array, i, context, env)))
      continue;
    if (match)
      throw JsonataException("D3138",
                             "The $single() function expected exactly 1 matching result.  "
                             "Instead it matched more.",
                             -1);
    // Points into the local array, which lives until the return below copies the item out.
    match = &array.asArray()[i];
  }
  if (!match)
    throw JsonataException("D3139",
                           "The $single() function expected exactly 1 matching result.  "
                           "Instead it matched 0.",
                           -1);
  return *match;
}

}  // namespace orvane
