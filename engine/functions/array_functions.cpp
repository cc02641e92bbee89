#include "functions/array_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "evaluator/builtin.h"
#include "evaluator/environment.h"
#include "evaluator/memory_budget.h"
#include "functions/function_support.h"
#include "orvane/jsonata_exception.h"

namespace orvane {

namespace {

// ---- numbers compared exactly (an int64 is not rounded to a double) ----

int compareIntegerWithReal(int64_t i, double d) {
  if (d >= 9223372036854775808.0) return -1;
  if (d < -9223372036854775808.0) return 1;
  double whole = std::trunc(d);
  int64_t w = static_cast<int64_t>(whole);
  if (i != w) return i < w ? -1 : 1;
  double fraction = d - whole;
  return fraction > 0 ? -1 : fraction < 0 ? 1 : 0;
}

// -1, 0 or 1; neither number may be NaN. -0.0 equals 0.0.
int compareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger())
    return a.asInteger() < b.asInteger() ? -1 : a.asInteger() > b.asInteger() ? 1 : 0;
  if (a.isInteger()) return compareIntegerWithReal(a.asInteger(), b.asReal());
  if (b.isInteger()) return -compareIntegerWithReal(b.asInteger(), a.asReal());
  double x = a.asReal(), y = b.asReal();
  return x < y ? -1 : x > y ? 1 : 0;
}

bool isNaN(const Value& v) { return v.isReal() && std::isnan(v.asReal()); }

bool isNegativeZero(const Value& v) {
  return v.isReal() && v.asReal() == 0.0 && std::signbit(v.asReal());
}

// ---- stable merge sort ----
//
// Written out rather than std::stable_sort because the orders it is given
// (mixed arrays under the default order, user comparators) need not be
// strict weak orders, which the standard algorithms would turn into undefined
// behaviour. This one only ever indexes inside its ranges, whatever `after`
// answers. `after(a, b)` is true when a must come after b; it may throw.

template <class After>
void insertionSortRun(Array& items, size_t lo, size_t hi, After& after) {
  for (size_t i = lo + 1; i < hi; ++i) {
    size_t j = i;
    while (j > lo && after(items[j - 1], items[i])) --j;
    if (j == i) continue;
    Value moving = std::move(items[i]);
    for (size_t k = i; k > j; --k) items[k] = std::move(items[k - 1]);
    items[j] = std::move(moving);
  }
}

template <class After>
void mergeRuns(Array& from, Array& to, size_t lo, size_t mid, size_t hi, After& after) {
  size_t i = lo, j = mid, out = lo;
  while (i < mid && j < hi) {
    if (after(from[i], from[j])) to[out++] = std::move(from[j++]);
    else to[out++] = std::move(from[i++]);
  }
  while (i < mid) to[out++] = std::move(from[i++]);
  while (j < hi) to[out++] = std::move(from[j++]);
}

template <class After>
void stableSort(Array& items, After after) {
  constexpr size_t kRun = 16;
  const size_t n = items.size();
  if (n < 2) return;
  for (size_t lo = 0; lo < n; lo += kRun) insertionSortRun(items, lo, std::min(n, lo + kRun), after);
  if (n <= kRun) return;
  Array buffer(n);
  Array* from = &items;
  Array* to = &buffer;
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      mergeRuns(*from, *to, lo, mid, hi, after);
    }
    std::swap(from, to);
  }
  if (from != &items) items = std::move(*from);
}

// Arrays of only numbers (without NaN under the default order) or only
// strings are the common case; their orders are strict weak orders, so the
// library sort may take them.
enum class Homogeneous { No, Integers, Numbers, Strings };

Homogeneous homogeneity(const Array& items, bool nanAllowed) {
  bool integers = true, numbers = true, strings = true;
  for (const Value& v : items) {
    integers = integers && v.isInteger();
    numbers = numbers && v.isNumber() && (nanAllowed || !isNaN(v));
    strings = strings && v.isString();
    if (!numbers && !strings) return Homogeneous::No;
  }
  if (integers) return Homogeneous::Integers;
  return numbers ? Homogeneous::Numbers : Homogeneous::Strings;
}

// Sorts by the first four code units packed into an integer, then by the
// whole text, touching each string's heap block only on ties.
void sortStrings(Array& items) {
  struct Entry {
    uint64_t prefix;
    StringView text;
    uint32_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    StringView text = items[i].asString();
    uint64_t prefix = 0;
    for (size_t k = 0; k < 4; ++k)
      prefix = (prefix << 16) | (k < text.size() ? uint64_t(text[k]) : 0);
    entries.push_back({prefix, text, uint32_t(i)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.text < b.text;
  });
  Array sorted;
  sorted.reserve(items.size());
  for (const Entry& e : entries) sorted.push_back(std::move(items[e.index]));
  items = std::move(sorted);
}

// Sorts with `after`, or with `numberLess` when every item is a number and
// with the code-unit order when every item is a string.
template <class After, class NumberLess>
void sortItems(Array& items, bool nanAllowed, After after, NumberLess numberLess) {
  if (items.size() < 2) return;
  switch (homogeneity(items, nanAllowed)) {
    case Homogeneous::Integers: {
      // Equal integers are indistinguishable, so plain numbers sort fastest.
      std::vector<int64_t> numbers;
      numbers.reserve(items.size());
      for (const Value& v : items) numbers.push_back(v.asInteger());
      std::sort(numbers.begin(), numbers.end());
      for (size_t i = 0; i < items.size(); ++i) items[i] = Value::integer(numbers[i]);
      break;
    }
    case Homogeneous::Numbers: std::stable_sort(items.begin(), items.end(), numberLess); break;
    case Homogeneous::Strings: sortStrings(items); break;
    case Homogeneous::No: stableSort(items, after); break;
  }
}

// The order of the one-argument form: numbers by value, strings by code
// units, every other pair (NaN included) equal.
bool defaultAfter(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber())
    return !isNaN(a) && !isNaN(b) && compareNumbers(a, b) > 0;
  if (a.isString() && b.isString()) return a.asString() > b.asString();
  return false;
}

// The natural order used when a sort is given an argument that is not a
// function: NaN after every other number, -0.0 before 0.0, and only pairs of
// two numbers or two strings can be compared.
bool naturalAfter(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (isNaN(a) || isNaN(b)) return isNaN(a) && !isNaN(b);
    int c = compareNumbers(a, b);
    if (c != 0) return c > 0;
    return !isNegativeZero(a) && isNegativeZero(b);
  }
  if (a.isString() && b.isString()) return a.asString() > b.asString();
  throw PlainError("Type error: $sort can only compare two numbers or two strings");
}

bool defaultNumberLess(const Value& a, const Value& b) { return compareNumbers(a, b) < 0; }
bool naturalNumberLess(const Value& a, const Value& b) { return naturalAfter(b, a); }

// ---- distinct: a hash set of item indexes ----

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return x;
}

// Equal numbers hash alike whatever their kind: an integral real hashes as
// the integer it equals.
uint64_t distinctHash(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Integer: return mix(uint64_t(v.asInteger()));
    case ValueKind::Real: {
      double d = v.asReal();
      if (std::isnan(d)) return 0x7FF8;
      if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return mix(uint64_t(static_cast<int64_t>(d)));
      return mix(std::bit_cast<uint64_t>(d));
    }
    case ValueKind::String: return v.asKey().hash();
    case ValueKind::Boolean: return v.asBoolean() ? 3 : 2;
    case ValueKind::Null: return 1;
    case ValueKind::Undefined: return 0;
    case ValueKind::Array: return mix(reinterpret_cast<uintptr_t>(&v.asArray()));
    case ValueKind::Object: return mix(reinterpret_cast<uintptr_t>(&v.asObject()));
    default: return mix(reinterpret_cast<uintptr_t>(v.asHeap()));
  }
}

bool distinctEqual(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (isNaN(a) || isNaN(b)) return isNaN(a) && isNaN(b);
    return compareNumbers(a, b) == 0;
  }
  return a.sameInstance(b);
}

// A non-array value as the one-item array that several functions make of it.
Value asArray(const Value& v) { return v.isArray() ? v : Value::array(Array{v}); }

void flattenInto(const Value& v, Array& out) {
  // An explicit stack: arrays built by expressions can nest deeper than the
  // C++ stack allows.
  std::vector<std::pair<const Array*, size_t>> stack{{&v.asArray(), 0}};
  while (!stack.empty()) {
    auto& [items, next] = stack.back();
    if (next == items->size()) {
      stack.pop_back();
      continue;
    }
    const Value& item = (*items)[next++];
    if (item.isArray()) {
      stack.push_back({&item.asArray(), 0});
    } else {
      reserveItems(out, 1);
      out.push_back(item);
    }
  }
}

std::mt19937_64& shuffleGenerator() {
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

}  // namespace

void ArrayFunctions::registerFunctions(Environment& env) {
  env.registerFunction(u"$count", &_count);
  env.registerFunction(u"$append", &_append);
  env.registerFunction(u"$sort", &_sort);
  env.registerFunction(u"$reverse", &_reverse);
  env.registerFunction(u"$shuffle", &_shuffle);
  env.registerFunction(u"$distinct", &_distinct);
  env.registerFunction(u"$zip", &_zip);
  env.registerFunction(u"$flatten", &_flatten);
}

Value ArrayFunctions::_count(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isUndefined()) return Value::integer(0);
  return Value::integer(v.isArray() ? int64_t(v.asArray().size()) : 1);
}

Value ArrayFunctions::_append(Args args, const Value&, Environment&) {
  if (args.size() < 2) return Value();
  Array out;
  size_t count = 0;
  for (const Value& v : args.first(2)) count += v.isArray() ? v.asArray().size() : 1;
  reserveItems(out, count);
  out.reserve(count);
  for (const Value& v : args.first(2)) {
    if (v.isArray()) out.insert(out.end(), v.asArray().begin(), v.asArray().end());
    else if (!v.isUndefined()) out.push_back(v);
  }
  return Value::array(std::move(out));
}

Value ArrayFunctions::_sort(Args args, const Value& context, Environment& env) {
  const Value& v = argumentOrContext(args, context);
  if (v.isUndefined()) return Value();
  if (v.isArray()) reserveMemory(v.asArray().size() * sizeof(Value));
  Array items = v.isArray() ? v.asArray() : Array{v};
  if (args.size() < 2) {
    sortItems(items, false, defaultAfter, defaultNumberLess);
  } else if (args[1].isFunction()) {
    const Value& comparator = args[1];
    StopCheck stop(env);
    stableSort(items, [&](const Value& a, const Value& b) {
      stop();
      const Value pair[] = {a, b};
      return isTruthy(invokeFunction(comparator, pair, context, env));
    });
  } else {
    sortItems(items, true, naturalAfter, naturalNumberLess);
  }
  return Value::array(std::move(items));
}

Value ArrayFunctions::_reverse(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isUndefined()) return Value();
  if (!v.isArray()) return Value::array(Array{v});
  reserveMemory(v.asArray().size() * sizeof(Value));
  return Value::array(Array(v.asArray().rbegin(), v.asArray().rend()));
}

Value ArrayFunctions::_shuffle(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isUndefined()) return Value();
  if (v.isArray()) reserveMemory(v.asArray().size() * sizeof(Value));
  Array items = v.isArray() ? v.asArray() : Array{v};
  auto& generator = shuffleGenerator();
  for (size_t i = items.size(); i > 1; --i) {
    std::uniform_int_distribution<size_t> pick(0, i - 1);
    std::swap(items[i - 1], items[pick(generator)]);
  }
  return Value::array(std::move(items));
}

Value ArrayFunctions::_distinct(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (v.isUndefined()) return Value();
  if (!v.isArray()) return Value::array(Array{v});
  const Array& items = v.asArray();
  size_t capacity = 16;
  while (capacity < items.size() * 2) capacity *= 2;
  std::vector<uint32_t> slots(capacity, 0);  // index into `out` + 1; 0 = empty
  Array out;
  for (const Value& item : items) {
    size_t mask = capacity - 1;
    size_t s = distinctHash(item) & mask;
    bool seen = false;
    for (; slots[s] != 0; s = (s + 1) & mask) {
      if (distinctEqual(out[slots[s] - 1], item)) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    reserveItems(out, 1);
    out.push_back(item);
    slots[s] = uint32_t(out.size());
  }
  return Value::array(std::move(out));
}

Value ArrayFunctions::_zip(Args args, const Value&, Environment&) {
  std::vector<Value> columns;
  for (const Value& v : args)
    if (!v.isUndefined()) columns.push_back(asArray(v));
  if (columns.empty()) return Value();
  size_t rows = SIZE_MAX;
  for (const Value& c : columns) rows = std::min(rows, c.asArray().size());
  reserveMemory(rows * (sizeof(Value) + columns.size() * sizeof(Value)));
  Array out;
  out.reserve(rows);
  for (size_t i = 0; i < rows; ++i) {
    Array row;
    row.reserve(columns.size());
    for (const Value& c : columns) row.push_back(c.asArray()[i]);
    out.push_back(Value::array(std::move(row)));
  }
  return Value::array(std::move(out));
}

Value ArrayFunctions::_flatten(Args args, const Value& context, Environment&) {
  const Value& v = argumentOrContext(args, context);
  if (!v.isArray()) return v;
  Array out;
  flattenInto(v, out);
  return Value::array(std::move(out));
}

}  // namespace orvane
