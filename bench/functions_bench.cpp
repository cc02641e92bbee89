// Built-in functions over a million items. Each benchmark evaluates one
// parsed query against a document built in memory (reading JSON is not
// timed); bench/functions_jq.sh times the jq equivalents on the same data.
//
//   build/bench/functions_bench --benchmark_filter=Sum
//
// Each group adds its benchmarks in a section of its own, above BENCHMARK_MAIN.

#include <benchmark/benchmark.h>

#include <string>

#include "orvane/jsonata.h"
#include "orvane/value.h"

namespace {

using namespace orvane;

constexpr int64_t kItems = 1'000'000;

// Takes the array by value and moves it on, so callers that move a million items in avoid copying
// them.
Value document(Array items) {
  Object o;
  o.set(Key(u"items"), Value::array(std::move(items)));
  return Value::object(std::move(o));
}

// {"items": [0, 1, ..., 999999]}, as `jq -n '{items: [range(1000000)]}'` writes it.
const Value& integerItems() {
  // Built on the first call and kept until exit. The benchmarks pass it as an argument to
  // evaluateQuery, so building ends before the timed loop starts, and a document that no selected
  // benchmark uses is never built.
  static const Value doc = [] {
    Array items;
    items.reserve(kItems);
    for (int64_t i = 0; i < kItems; ++i) items.push_back(Value::integer(i));
    return document(std::move(items));
  }();
  return doc;
}

// {"items": ["item0", "item1", ...]}.
const Value& stringItems() {
  static const Value doc = [] {
    Array items;
    items.reserve(kItems);
    for (int64_t i = 0; i < kItems; ++i) {
      // The text is ASCII, so widening it char by char into a String is enough; other text would
      // need decoding from UTF-8.
      std::string text = "item" + std::to_string(i);
      items.push_back(Value::string(String(text.begin(), text.end())));
    }
    return document(std::move(items));
  }();
  return doc;
}

// doc must hold kItems items, since the reported rate is computed from that constant and not from
// the document.
void evaluateQuery(benchmark::State& state, const char16_t* expression, const Value& doc) {
  Jsonata query(expression);
  for (auto _ : state) {
    // result is released at the end of each pass, so freeing a large result is part of the
    // measured time.
    Value result = runWithEvaluationStack([&] { return query.evaluate(doc); });
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// ---- String and numeric functions ----

void BM_SumMillion(benchmark::State& state) { evaluateQuery(state, u"$sum(items)", integerItems()); }
BENCHMARK(BM_SumMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountMillion(benchmark::State& state) {
  evaluateQuery(state, u"$count(items)", integerItems());
}
BENCHMARK(BM_CountMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The joined string has 10,888,889 characters: 4,000,000 for the "item" prefixes, 5,888,890 digits
// and 999,999 commas.
void BM_JoinMillion(benchmark::State& state) {
  evaluateQuery(state, u"$join(items, \",\")", stringItems());
}
BENCHMARK(BM_JoinMillion)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Array, object and higher-order functions ----

// Integers 0..1000002 in a scrambled order, as
// `jq -n '{items: [range(1000000) | (. * 2654435761) % 1000003]}'` writes them.
int64_t scrambled(int64_t i) { return (i * 2654435761ll) % 1000003; }

const Value& scrambledItems() {
  static const Value doc = [] {
    Array items;
    items.reserve(kItems);
    // The values start 0, 427799, 855598, 283394. The modulus is a prime above kItems that does
    // not divide the multiplier, so no value repeats, and the largest product, about 2.7e15, fits
    // in int64_t.
    for (int64_t i = 0; i < kItems; ++i) items.push_back(Value::integer(scrambled(i)));
    return document(std::move(items));
  }();
  return doc;
}

// 100,000 distinct integers, each ten times, scrambled.
const Value& repeatedItems() {
  static const Value doc = [] {
    Array items;
    items.reserve(kItems);
    // The second modulo creates the duplicates: 427799 becomes 27799, as does every other value
    // with the same last five digits.
    for (int64_t i = 0; i < kItems; ++i) items.push_back(Value::integer(scrambled(i) % 100000));
    return document(std::move(items));
  }();
  return doc;
}

// The same as strings "s<n>".
const Value& repeatedStrings() {
  static const Value doc = [] {
    Array items;
    items.reserve(kItems);
    for (int64_t i = 0; i < kItems; ++i) {
      std::string text = "s" + std::to_string(scrambled(i) % 100000);
      items.push_back(Value::string(String(text.begin(), text.end())));
    }
    return document(std::move(items));
  }();
  return doc;
}

// A million one-member objects {"k<i % 100000>": i} (keys shared, as the
// JSON reader shares them).
const Value& smallObjects() {
  static const Value doc = [] {
    // Items i and i + 100000 have the same key text, so interning leaves 100,000 distinct keys,
    // each used by ten objects.
    KeyInterner keys;
    Array items;
    items.reserve(kItems);
    for (int64_t i = 0; i < kItems; ++i) {
      std::string key = "k" + std::to_string(i % 100000);
      Object o;
      o.set(keys.intern(String(key.begin(), key.end())), Value::integer(i));
      items.push_back(Value::object(std::move(o)));
    }
    return document(std::move(items));
  }();
  return doc;
}

// {"items": {"k0": 0, ..., "k999999": 999999}}.
const Value& wideObject() {
  // Here "items" is itself an object, so document(), which wraps an array, does not fit and the
  // outer object is built by hand.
  static const Value doc = [] {
    Object members;
    members.reserve(kItems);
    for (int64_t i = 0; i < kItems; ++i) {
      std::string key = "k" + std::to_string(i);
      // No key occurs twice, so there is nothing for an interner to share.
      members.set(Key(String(key.begin(), key.end())), Value::integer(i));
    }
    Object o;
    o.set(Key(u"items"), Value::object(std::move(members)));
    return Value::object(std::move(o));
  }();
  return doc;
}

void BM_DistinctIntegers(benchmark::State& state) {
  evaluateQuery(state, u"$distinct(items)", repeatedItems());
}
BENCHMARK(BM_DistinctIntegers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DistinctStrings(benchmark::State& state) {
  evaluateQuery(state, u"$distinct(items)", repeatedStrings());
}
BENCHMARK(BM_DistinctStrings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortIntegers(benchmark::State& state) {
  evaluateQuery(state, u"$sort(items)", scrambledItems());
}
BENCHMARK(BM_SortIntegers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The numbers in the strings are not padded, so the order is by character: "s10" comes before
// "s9".
void BM_SortStrings(benchmark::State& state) {
  evaluateQuery(state, u"$sort(items)", repeatedStrings());
}
BENCHMARK(BM_SortStrings)->Unit(benchmark::kMillisecond)->UseRealTime();

// The comparator returns true when $a belongs after $b, so this sorts ascending like
// BM_SortIntegers on the same data; the difference in time is the cost of calling the lambda.
void BM_SortComparator(benchmark::State& state) {
  evaluateQuery(state, u"$sort(items, function($a, $b){ $a > $b })", scrambledItems());
}
BENCHMARK(BM_SortComparator)->Unit(benchmark::kMillisecond)->UseRealTime();

// A later object overrides an earlier one with the same key, so the result has 100,000 members and
// k5 ends as 900005.
void BM_MergeObjects(benchmark::State& state) {
  evaluateQuery(state, u"$merge(items)", smallObjects());
}
BENCHMARK(BM_MergeObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeysWideObject(benchmark::State& state) {
  evaluateQuery(state, u"$keys(items)", wideObject());
}
BENCHMARK(BM_KeysWideObject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapLambda(benchmark::State& state) {
  evaluateQuery(state, u"$map(items, function($v){ $v * 2 })", integerItems());
}
BENCHMARK(BM_MapLambda)->Unit(benchmark::kMillisecond)->UseRealTime();

// Passes the built-in itself as the function, so no lambda body is evaluated per item.
void BM_MapBuiltin(benchmark::State& state) {
  evaluateQuery(state, u"$map(items, $string)", integerItems());
}
BENCHMARK(BM_MapBuiltin)->Unit(benchmark::kMillisecond)->UseRealTime();

// Half the items, the 500,000 even numbers, are kept.
void BM_FilterLambda(benchmark::State& state) {
  evaluateQuery(state, u"$filter(items, function($v){ $v % 2 = 0 })", integerItems());
}
BENCHMARK(BM_FilterLambda)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without an initial value the first item becomes $acc, so the lambda runs 999,999 times and
// reaches the same total as $sum, 499999500000.
void BM_ReduceLambda(benchmark::State& state) {
  evaluateQuery(state, u"$reduce(items, function($acc, $v){ $acc + $v })", integerItems());
}
BENCHMARK(BM_ReduceLambda)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
