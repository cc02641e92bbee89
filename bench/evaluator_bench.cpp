// The evaluator over a document of ~1M order lines: paths, filters,
// aggregates, grouping, order-by and per-item constructors, plus the cost of
// one small evaluation (the fast path a.b.c allocates no scope).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "evaluator/environment.h"
#include "evaluator/evaluator.h"
#include "functions/array_functions.h"
#include "functions/hof_functions.h"
#include "functions/numeric_functions.h"
#include "orvane/jsonata.h"
#include "parser/parser.h"
#include "orvane/json.h"

namespace orvane {
namespace {

// n orders with three products each.
const Value& orders(size_t n) {
  // One document is cached at a time: a call with another n rebuilds doc in place, so references
  // handed out earlier then see the new contents.
  static size_t made = 0;
  static Value doc;
  if (made == n) return doc;
  // A fixed seed gives every run of the same build the same orders, which keeps timings
  // comparable.
  std::mt19937 random(42);
  std::string text = "{\"orders\": [";
  for (size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    // Totals run from 0 to 199.99 (a draw of 12345 is written as 123.450000), so the filter total
    // > 100 keeps about half the orders.
    text += "{\"id\": " + std::to_string(i) + ", \"customer\": \"c" +
            std::to_string(random() % 1000) + "\", \"total\": " +
            std::to_string(random() % 20000 / 100.0) + ", \"products\": [";
    for (int p = 0; p < 3; ++p) {
      if (p) text += ',';
      // Prices run from 0 to 99.99, so about one product in ten passes price > 90, and about 27%
      // of orders (1 - 0.9^3) have at least one such product.
      text += "{\"name\": \"p" + std::to_string(random() % 500) + "\", \"price\": " +
              std::to_string(random() % 10000 / 100.0) +
              ", \"qty\": " + std::to_string(1 + random() % 5) + "}";
    }
    text += "]}";
  }
  text += "]}";
  doc = parseJson(text);
  made = n;
  return doc;
}

constexpr size_t kOrders = 333334;  // ~1M products

void runQuery(benchmark::State& state, const char16_t* expression) {
  const Value& doc = orders(kOrders);
  Jsonata query(expression);
  for (auto _ : state) {
    Value r = runWithEvaluationStack([&] { return query.evaluate(doc); });
    benchmark::DoNotOptimize(r);
  }
  // The rate counts orders, not products: DeepPath collects 1,000,002 prices but still reports
  // 333,334 items per iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kOrders));
}

void DeepPath(benchmark::State& s) { runQuery(s, u"orders.products.price"); }
void Filter(benchmark::State& s) { runQuery(s, u"orders[total > 100].id"); }
void Aggregate(benchmark::State& s) { runQuery(s, u"$sum(orders.products.(price * qty))"); }
// There are at most 1000 customers, so each group sums roughly 333 totals.
void Grouping(benchmark::State& s) { runQuery(s, u"orders{customer: $sum(total)}"); }
void OrderBy(benchmark::State& s) { runQuery(s, u"orders^(>total).id"); }
void ConstructorPerItem(benchmark::State& s) {
  runQuery(s, u"orders.{\"id\": id, \"n\": $count(products)}");
}
void LambdaPerItem(benchmark::State& s) {
  runQuery(s, u"$map(orders, function($o){ $o.total * 2 })");
}
void BlockPerItem(benchmark::State& s) { runQuery(s, u"orders.($t := total; $t * 2)"); }
void NestedPredicate(benchmark::State& s) {
  runQuery(s, u"orders[products[price > 90]].id");
}

// Measured by wall clock, because the CPU time of the calling thread would miss work done on
// another thread.
BENCHMARK(DeepPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Filter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Aggregate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Grouping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OrderBy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConstructorPerItem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LambdaPerItem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BlockPerItem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NestedPredicate)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small evaluation straight on the evaluator (no facade, no thread).
void runSmall(benchmark::State& state, const char16_t* expression, const char* input) {
  // Declared before root, which is given a pointer to it, so that it is destroyed after root.
  Evaluator evaluator;
  Ref<Environment> root = Environment::makeRoot(&evaluator);
  // An expression can call only built-ins registered here; one that uses another group needs that
  // group added.
  NumericFunctions::registerFunctions(*root);
  ArrayFunctions::registerFunctions(*root);
  HofFunctions::registerFunctions(*root);
  NodePtr tree = Parser(expression).parse();
  Value doc = parseJson(input);
  root->setInput(doc);
  // One start covers all iterations, so the loop times bare evaluation of an already parsed tree.
  evaluator.start({});
  for (auto _ : state) {
    Value r = evaluator.evaluate(tree, doc, *root);
    benchmark::DoNotOptimize(r);
  }
  root->breakCycles();
}

void SmallSimplePath(benchmark::State& s) {
  runSmall(s, u"a.b.c", R"({"a": {"b": {"c": 1}}})");
}
// Indexes count from zero, so b[1].c yields 2.
void SmallIndexPath(benchmark::State& s) {
  runSmall(s, u"a.b[1].c", R"({"a": {"b": [{"c": 1}, {"c": 2}]}})");
}
void SmallArithmetic(benchmark::State& s) { runSmall(s, u"a.b * 2 + 1", R"({"a": {"b": 3}})"); }
void SmallBuiltinCall(benchmark::State& s) {
  runSmall(s, u"$sum(a)", R"({"a": [1, 2, 3]})");
}
// The function expression is part of the tree, so each iteration creates the lambda as well as
// calling it.
void SmallLambdaCall(benchmark::State& s) {
  runSmall(s, u"function($x){ $x + 1 }(a)", R"({"a": 1})");
}

BENCHMARK(SmallSimplePath);
BENCHMARK(SmallIndexPath);
BENCHMARK(SmallArithmetic);
BENCHMARK(SmallBuiltinCall);
BENCHMARK(SmallLambdaCall);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
