// Array and object constructors, object grouping and order-by.
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "evaluator/errors.h"
#include "evaluator/evaluator.h"

namespace orvane {

// Elements that yield arrays are spliced in, one level deep, unless the element is itself written
// as an array constructor. With $x = [2, 3], [1, $x] gives [1, 2, 3] but [1, [2, 3]] keeps the
// inner array. Undefined elements leave no gap.
Value Evaluator::evaluateArray(const ArrayNode& node, const Value& context,
                               Environment& env) const {
  Array out;
  reserveItems(out, node.elements.size(), node.position);
  out.reserve(node.elements.size());
  for (const NodePtr& e : node.elements) {
    Value v = evaluate(e, context, env);
    if (v.isUndefined()) continue;
    if (v.isArray() && e->kind != NodeKind::Array) {
      const Array& items = v.asArray();
      // The spliced array may be far longer than the one slot per element reserved above, so its
      // length is counted before the copy.
      reserveItems(out, items.size(), node.position);
      out.insert(out.end(), items.begin(), items.end());
    } else {
      reserveItems(out, 1, node.position);
      out.push_back(std::move(v));
    }
  }
  return Value::array(std::move(out));
}

Value Evaluator::evaluateObject(const ObjectNode& node, const Value& context,
                                Environment& env) const {
  return groupItems(node, context, env);
}

namespace {

// The items collected under one key, and the pair that produced the key.
struct Group {
  Key key;
  // Index into node.pairs. It tells a key repeated by the same pair, which collects items, from
  // one made by two pairs, which is an error.
  size_t pair;
  Array items;
};

// Groups in first-seen order; a hash index once there are more than a few.
class GroupTable {
 public:
  // The pointer lasts only until the next add(), which may move the groups.
  Group* find(const Key& key) {
    if (index_.empty()) {
      for (Group& g : groups_)
        if (g.key == key) return &g;
      return nullptr;
    }
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &groups_[it->second];
  }
  // The key must not be in the table yet. The ninth group exceeds kLinearLimit and puts all nine
  // into the index; from then on the index is not empty, so find() relies on it alone and each
  // later group has to be entered as well.
  Group& add(const Key& key, size_t pair, int64_t position) {
    reserveItems(groups_, 1, position);
    groups_.push_back(Group{key, pair, {}});
    if (!index_.empty()) {
      index_.emplace(key, groups_.size() - 1);
    } else if (groups_.size() > kLinearLimit) {
      for (size_t i = 0; i < groups_.size(); ++i) index_.emplace(groups_[i].key, i);
    }
    return groups_.back();
  }
  std::vector<Group>& groups() { return groups_; }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept { return k.hash(); }
  };
  static constexpr size_t kLinearLimit = 8;
  std::vector<Group> groups_;
  std::unordered_map<Key, size_t, KeyHash> index_;
};

}  // namespace

namespace {

[[noreturn]] void keyNotAString(const Value& key, int64_t position) {
  WalkAt at(position);
  throwWithText("T1003", "Key in object structure must evaluate to a string; got: ",
                Evaluator::jsonEncode(key), position);
}

[[noreturn]] void duplicateKey(StringView key, int64_t position) {
  throwWithText("D1009", "Multiple key definitions evaluate to same key: ", key, position);
}

}  // namespace

// The constructor over one item (the common case inside a path step): every
// key's items are that item, so nothing needs collecting. At most
// kLinearKeyLimit pairs.
Value Evaluator::constructObject(const ObjectNode& node, const Value& item,
                                 Environment& env) const {
  struct Entry {
    Value key;
    size_t pair;
  };
  // The arrays have a fixed size and no bound is checked here; groupItems calls this only when the
  // number of pairs is within kLinearKeyLimit.
  Entry entries[kLinearKeyLimit];
  size_t count = 0;
  {
    // The keys get a scope of their own that ends before the values are evaluated. All keys come
    // first, so a bad or duplicate key is reported before any value can fail.
    Environment scope(env, item);
    for (size_t p = 0; p < node.pairs.size(); ++p) {
      Value key = evaluate(node.pairs[p].key, item, scope);
      if (key.isUndefined()) continue;
      if (!key.isString()) keyNotAString(key, node.position);
      // With a single item, an equal key can only come from another pair, so any match is an
      // error.
      for (size_t e = 0; e < count; ++e)
        if (entries[e].key.asString() == key.asString()) duplicateKey(key.asString(), node.position);
      // Pairs with an Undefined key are skipped, so an entry's place may differ from its pair's:
      // if pair 0 has no key, entry 0 stores pair 1.
      entries[count++] = Entry{std::move(key), p};
    }
  }
  reserveMemory(count * Object::kMemberBytes, node.position);
  // Made at once from its keys, so that the objects of a path step share them.
  Environment scope(env, item);
  detail::StringData* keys[kLinearKeyLimit];  // held by entries
  Value values[kLinearKeyLimit];
  size_t n = 0;
  for (const Entry& e : std::span<const Entry>(entries, count)) {
    Value v = evaluate(node.pairs[e.pair].value, item, scope);
    // A member without a value is left out. Keys and values advance together through n, so the two
    // arrays stay aligned and packed.
    if (v.isUndefined()) continue;
    keys[n] = detail::Build::stringData(e.key);
    values[n++] = std::move(v);
  }
  return detail::Build::objectOfStrings(keys, values, n);
}

// Works in two passes: the first sorts the items into groups by key, the second evaluates each
// group's value once over its items. For {k: v} over items with k = "a", "b", "a" and v = 1, 2, 3,
// group "a" holds the first and third items, giving {"a": [1, 3], "b": 2}.
Value Evaluator::groupItems(const ObjectNode& node, const Value& input, Environment& env) const {
  if (!input.isArray() && node.pairs.size() <= kLinearKeyLimit)
    return constructObject(node, input, env);
  // A lone value is viewed as a span of one over input itself, so it needs no array around it.
  std::span<const Value> items = input.isArray() ? std::span<const Value>(input.asArray())
                                                 : std::span<const Value>(&input, 1);
  GroupTable table;
  for (const Value& item : items) {
    Environment scope(env, item);
    for (size_t p = 0; p < node.pairs.size(); ++p) {
      Value key = evaluate(node.pairs[p].key, item, scope);
      if (key.isUndefined()) continue;
      if (!key.isString()) keyNotAString(key, node.position);
      Key k = key.asKey();
      Group* g = table.find(k);
      if (!g) g = &table.add(k, p, node.position);
      else if (g->pair != p) duplicateKey(k.view(), node.position);
      reserveItems(g->items, 1, node.position);
      g->items.push_back(item);
    }
  }
  reserveMemory(table.groups().size() * Object::kMemberBytes, node.position);
  Object out;
  out.reserve(table.groups().size());
  for (Group& g : table.groups()) {
    // A group of one item evaluates its value on the item itself rather than on an array of one.
    // The items can be moved out because each group is visited once.
    Value context = g.items.size() == 1 ? std::move(g.items.front())
                                        : Value::array(std::move(g.items));
    // The scope keeps a pointer to its input, so context has to be declared before it and outlive
    // it.
    Environment scope(env, context);
    Value v = evaluate(node.pairs[g.pair].value, context, scope);
    if (!v.isUndefined()) out.set(std::move(g.key), std::move(v));
  }
  return Value::object(std::move(out));
}

namespace {

// Binds in order, so the last of several bindings with the same name wins.
void bindTuple(Environment& scope, const std::vector<Environment::Binding>& bindings) {
  for (const Environment::Binding& b : bindings) scope.bind(*b.name, b.value);
}

// A group's value sees the bindings of its tuples: a name bound by one tuple
// keeps that value, one bound by several tuples the sequence of their values.
void bindGroup(Environment& scope, const std::vector<const std::vector<Environment::Binding>*>& tuples) {
  if (tuples.size() == 1) return bindTuple(scope, *tuples.front());
  struct Merged {
    // Borrowed from the tuples' bindings, which must stay in place while the groups are merged.
    const Key* name;
    Array values;
  };
  std::vector<Merged> merged;
  for (const auto* bindings : tuples) {
    for (size_t i = 0; i < bindings->size(); ++i) {
      const Environment::Binding& b = (*bindings)[i];
      // If one tuple binds x to 1 and then 2, and the next binds x to 3, the merged values are [2,
      // 3]: the first binding is passed over because a later one in its own tuple replaces it.
      bool later = std::any_of(bindings->begin() + i + 1, bindings->end(),
                               [&](const Environment::Binding& o) { return *o.name == *b.name; });
      if (later || b.value.isUndefined()) continue;  // the tuple's last binding of a name counts
      auto it = std::find_if(merged.begin(), merged.end(),
                             [&](const Merged& m) { return *m.name == *b.name; });
      if (it == merged.end()) it = merged.insert(merged.end(), Merged{b.name, {}});
      it->values.push_back(b.value);
    }
  }
  for (Merged& m : merged) scope.bind(*m.name, Evaluator::normalizeSequence(std::move(m.values)));
}

}  // namespace

// Groups as groupItems does, but over tuples, whose bindings must be visible to the key and value
// expressions. Each key is evaluated in a scope built from its tuple; each value sees the merged
// bindings of all tuples in its group.
Value Evaluator::groupTuples(const ObjectNode& node, TupleStream stream, Environment& env) const {
  GroupTable table;
  std::vector<std::vector<size_t>> members;  // per group, its tuples' indexes
  for (size_t t = 0; t < stream.size(); ++t) {
    const Tuple& tuple = stream[t];
    Environment scope(tuple.scope ? *tuple.scope : env, tuple.item);
    bindTuple(scope, tuple.bindings);
    for (size_t p = 0; p < node.pairs.size(); ++p) {
      Value key = evaluate(node.pairs[p].key, tuple.item, scope);
      if (key.isUndefined()) continue;
      if (!key.isString()) keyNotAString(key, node.position);
      Key k = key.asKey();
      Group* g = table.find(k);
      if (!g) {
        g = &table.add(k, p, node.position);
        // Grows in step with the table, so members[i] belongs to groups()[i].
        members.emplace_back();
      } else if (g->pair != p) {
        duplicateKey(k.view(), node.position);
      }
      reserveItems(g->items, 1, node.position);
      g->items.push_back(tuple.item);
      // The group's index is its distance from the start of the vector; g is still valid because
      // nothing was added since it was found or made.
      members[size_t(g - table.groups().data())].push_back(t);
    }
  }
  reserveMemory(table.groups().size() * Object::kMemberBytes, node.position);
  Object out;
  out.reserve(table.groups().size());
  for (size_t i = 0; i < table.groups().size(); ++i) {
    Group& g = table.groups()[i];
    Value context = g.items.size() == 1 ? std::move(g.items.front())
                                        : Value::array(std::move(g.items));
    // Never out of range: a group is created together with its first member. That first tuple's
    // scope is the parent for the whole group.
    const Tuple& first = stream[members[i].front()];
    Environment scope(first.scope ? *first.scope : env, context);
    std::vector<const std::vector<Environment::Binding>*> tuples;
    for (size_t t : members[i]) tuples.push_back(&stream[t].bindings);
    bindGroup(scope, tuples);
    Value v = evaluate(node.pairs[g.pair].value, context, scope);
    if (!v.isUndefined()) out.set(std::move(g.key), std::move(v));
  }
  return Value::object(std::move(out));
}

// ---- order-by ----

Value Evaluator::evaluateSort(const SortNode& node, const Value& context,
                              Environment& env) const {
  Value v = evaluate(node.expression, context, env);
  // Anything but an array is returned as it is, without evaluating the terms, so their type errors
  // do not arise.
  if (!v.isArray()) return v;
  const Array& items = v.asArray();
  // The keys, the order and the sorted list.
  reserveMemory(items.size() * (node.terms.size() * sizeof(Value) + sizeof(size_t) + sizeof(Value)),
                node.position);
  // One flat list, item by item: the key of item i for term t is at i * terms + t. With 2 terms,
  // item 2 has its keys at 4 and 5. Evaluating them up front runs each term once per item instead
  // of once per comparison.
  std::vector<Value> keys;
  keys.reserve(items.size() * node.terms.size());
  for (const Value& item : items) {
    Environment scope(env, item);
    for (const SortTerm& term : node.terms) keys.push_back(evaluate(term.expression, item, scope));
  }
  Array sorted;
  sorted.reserve(items.size());
  // items refers into v, so elements are copied and v is left as it was.
  for (size_t i : sortOrder(keys, node)) sorted.push_back(items[i]);
  return normalizeSequence(std::move(sorted));
}

namespace {

// -1, 0, 1 for one term: Undefined after everything; numbers with numbers,
// strings with strings.
int compareSortKeys(const Value& a, const Value& b, bool descending, int64_t position) {
  // Returns before descending is applied, so Undefined keys come last in both directions.
  if (a.isUndefined()) return b.isUndefined() ? 0 : 1;
  if (b.isUndefined()) return -1;
  bool aOk = a.isNumber() || a.isString();
  bool bOk = b.isNumber() || b.isString();
  if (!aOk || !bOk)
    throw JsonataException(
        "T2008", "The expressions within an order-by clause must evaluate to numeric or string values",
        position);
  if (a.isNumber() != b.isNumber())
    throw JsonataException("T2007", "Type mismatch when comparing values in order-by clause",
                           position);
  int c = Evaluator::compare(a, b, position);
  // Only the comparison of two defined keys is reversed.
  return descending ? -c : c;
}

}  // namespace

namespace {

// One term whose keys are all integers, all reals or all strings (besides
// Undefined) cannot fail and compares without dispatching on kinds.
template <class Less>
bool sortUniform(std::vector<size_t>& order, const std::vector<Value>& keys, bool descending,
                 Less less) {
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const Value& a = keys[x];
    const Value& b = keys[y];
    // x goes first only if it alone is defined; two Undefined keys count as equal. This keeps the
    // strict ordering std::stable_sort requires.
    if (a.isUndefined() || b.isUndefined()) return !a.isUndefined() && b.isUndefined();
    // Descending swaps the operands instead of negating the result: negation would call equal keys
    // less than each other and break the ordering.
    return descending ? less(b, a) : less(a, b);
  });
  return true;
}

// False means the order is untouched and the general comparison has to decide.
bool sortSingleTerm(std::vector<size_t>& order, const std::vector<Value>& keys,
                    bool descending) {
  ValueKind kind = ValueKind::Undefined;
  for (const Value& k : keys) {
    if (k.isUndefined()) continue;
    // A mix of integers and reals also ends here, since the accessors used below each fit one kind
    // only.
    if (kind == ValueKind::Undefined) kind = k.kind();
    else if (k.kind() != kind) return false;
  }
  switch (kind) {
    case ValueKind::Integer:
      return sortUniform(order, keys, descending, [](const Value& a, const Value& b) {
        return a.asInteger() < b.asInteger();
      });
    case ValueKind::Real:
      return sortUniform(order, keys, descending, [](const Value& a, const Value& b) {
        return a.asReal() < b.asReal();
      });
    case ValueKind::String:
      return sortUniform(order, keys, descending, [](const Value& a, const Value& b) {
        return a.asString() < b.asString();
      });
    // With only Undefined keys the input order already stands. Other uniform kinds, such as
    // booleans, give false, and the general comparison then raises the error.
    default: return kind == ValueKind::Undefined;
  }
}

}  // namespace

// Element k of the result is the index of the item that belongs at place k: single-term keys 30,
// 10, 20 give [1, 2, 0].
std::vector<size_t> Evaluator::sortOrder(const std::vector<Value>& keys,
                                         const SortNode& node) const {
  size_t terms = node.terms.size();
  if (terms == 1) {
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (sortSingleTerm(order, keys, node.terms[0].descending)) return order;
  }
  // The test on terms avoids a division by zero.
  std::vector<size_t> order(terms ? keys.size() / terms : 0);
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    for (size_t t = 0; t < terms; ++t) {
      int c = compareSortKeys(keys[x * terms + t], keys[y * terms + t], node.terms[t].descending,
                              node.position);
      // The first term that differs decides; items equal in every term keep their input order
      // through the stable sort.
      if (c != 0) return c < 0;
    }
    return false;
  });
  return order;
}

}  // namespace orvane
