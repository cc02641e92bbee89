/*
 * Implements the object built-ins as stateless functions that registerFunctions binds to their $
 * names. The first four take their input through argumentOrContext, while $sift, $each and $lookup
 * read args[0] directly, so the context never stands in for a missing object there. Input of the
 * wrong type gives an undefined Value rather than an error. Functions that build a container call
 * reserveMemory with an estimate first, so keep that call ahead of the allocation.
 */
#include "functions/object_functions.h"

#include "evaluator/environment.h"
#include "evaluator/memory_budget.h"
#include "functions/function_support.h"
#include "functions/hof_functions.h"

namespace orvane {

namespace {

// An object of one member as $spread makes it: its block, the member and
// the list item that holds it, roughly.
constexpr size_t kOneMemberObjectBytes = 128;

}  // namespace

void ObjectFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$keys", &_keys);
  env.registerFunction(u"$values", &_values);
  env.registerFunction(u"$spread", &_spread);
  env.registerFunction(u"$merge", &_merge);
  env.registerFunction(u"$sift", &_sift);
  env.registerFunction(u"$each", &_each);
  env.registerFunction(u"$lookup", &_lookup);
}

Value ObjectFunctions::_keys(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isObject()) return Value();
  const Object& members = v.asObject();
  // A single key comes back as a bare string, not a list: {"a": 1} gives "a", {"a": 1, "b": 2}
  // gives ["a", "b"], and an empty object gives an empty array.
  if (members.size() == 1) return Value::string(members.at(0).key);
  reserveMemory(members.size() * sizeof(Value));
  Array keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back(Value::string(m.key));
  return Value::array(std::move(keys));
}

// Unlike _keys, this keeps the array even for one member: {"a": 1} gives [1].
Value ObjectFunctions::_values(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isObject()) return Value();
  reserveMemory(v.asObject().size() * sizeof(Value));
  Array values;
  values.reserve(v.asObject().size());
  for (const auto& m : v.asObject()) values.push_back(m.value);
  return Value::array(std::move(values));
}

Value ObjectFunctions::_spread(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isObject()) return Value();
  reserveMemory(v.asObject().size() * kOneMemberObjectBytes);
  Array entries;
  entries.reserve(v.asObject().size());
  for (const auto& m : v.asObject()) {
    Object entry;
    entry.set(m.key, m.value);
    entries.push_back(Value::object(std::move(entry)));
  }
  return Value::array(std::move(entries));
}

Value ObjectFunctions::_merge(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isObject()) return v;
  if (!v.isArray()) return Value();
  // Counts members before merging, so a repeated key counts each time and the sum is an upper
  // bound: [{"a": 1}, {"a": 2, "b": 3}] reserves for 3 members and ends with 2.
  size_t members = 0;
  for (const Value& item : v.asArray())
    if (item.isObject()) members += item.asObject().size();
  reserveMemory(members * Object::kMemberBytes);
  Object merged;
  for (const Value& item : v.asArray()) {
    // Items that are not objects are skipped, so an array without objects merges to an empty
    // object.
    if (!item.isObject()) continue;
    for (const auto& m : item.asObject()) merged.set(m.key, m.value);
  }
  return Value::object(std::move(merged));
}

Value ObjectFunctions::_sift(Args args, const Value& context, Environment& env) {
  if (args.empty() || !args[0].isObject()) return Value();
  const Value& object = args[0];
  const bool filtering = args.size() > 1 && args[1].isFunction();
  reserveMemory(object.asObject().size() * Object::kMemberBytes);
  Object kept;
  for (const auto& m : object.asObject()) {
    // Undefined members are dropped even when there is no function to filter with.
    if (m.value.isUndefined()) continue;
    if (filtering) {
      // The callback arguments in order: value, key, whole object. _each builds the same list.
      const Value listed[] = {m.value, Value::string(m.key), object};
      if (!isTruthy(applyListed(args[1], listed, context, env))) continue;
    }
    kept.set(m.key, m.value);
  }
  // An empty result is undefined only when a function did the filtering; without one, {} stays {}.
  if (filtering && kept.empty()) return Value();
  return Value::object(std::move(kept));
}

Value ObjectFunctions::_each(Args args, const Value& context, Environment& env) {
  if (args.empty() || !args[0].isObject()) return Value();
  const Value& object = args[0];
  const bool applying = args.size() > 1 && args[1].isFunction();
  reserveMemory(object.asObject().size() * sizeof(Value));
  Array results;
  results.reserve(object.asObject().size());
  for (const auto& m : object.asObject()) {
    // Without a function the member values are returned as they are.
    if (!applying) {
      results.push_back(m.value);
      continue;
    }
    const Value listed[] = {m.value, Value::string(m.key), object};
    Value r = applyListed(args[1], listed, context, env);
    // Undefined results are left out, so the array can be shorter than the object, and is empty if
    // every call gives undefined.
    if (!r.isUndefined()) results.push_back(std::move(r));
  }
  return Value::array(std::move(results));
}

Value ObjectFunctions::_lookup(Args args, const Value&, Environment&) {
  if (args.size() < 2 || !args[0].isObject() || !args[1].isString()) return Value();
  const Value* found = args[0].asObject().find(args[1].asKey());
  // A member holding null reads the same as a missing one: looking up "a" in {"a": null} gives
  // undefined.
  if (!found || found->isNull()) return Value();
  return *found;
}

}  // namespace orvane
