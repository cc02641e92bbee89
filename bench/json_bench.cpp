// JSON reader and writer throughput on a generated ~100 MB document of
// orders (objects, arrays, strings with some non-ASCII, integers, reals),
// and the memory a read document takes.
//
//   build/release/bench/json_bench                       # ~100 MB
//   ORVANE_BENCH_MB=10 build/release/bench/json_bench    # smaller
//
// Counters: bytes_per_second is MB/s of JSON text; for the reads,
// peak_x is the peak resident memory added while reading (input copy,
// simdjson's index and the Value) and retained_x the memory the Value
// keeps afterwards, both as multiples of the text's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "orvane/json.h"
#include "orvane/value.h"

namespace {

using namespace orvane;

const char* const kFirst[] = {"Ann", "Björn", "Chloé", "Dmitri", "Eva", "François", "Grace",
                              "Hiroshi", "Ingrid", "José", "Kateřina", "Liam", "Mónica", "Noah",
                              "Øystein", "Priya", "Quentin", "Rosa", "Søren", "Zoë"};
const char* const kLast[] = {"Andersen", "Brown", "Castillo", "Dubois", "Eriksson", "García",
                             "Hoffmann", "Ivanov", "Jensen", "Kowalski", "Müller", "Nakamura",
                             "O'Brien", "Petrov", "Rossi", "Schäfer", "Tanaka", "Weiß"};
const char* const kProducts[] = {"Café crème mug", "Linen napkin set", "Espresso beans 1 kg",
                                 "Tea infuser", "Ceramic bowl", "Chef's knife", "Crêpe pan",
                                 "Cutting board", "Glass teapot", "Spice rack", "Olive oil 0.5 l",
                                 "Bread basket", "Wool throw", "Candle \\\"Forêt\\\"", "Notebook A5"};
const char* const kCities[] = {"Zürich", "München", "Kraków", "Lyon", "Göteborg", "Porto",
                               "København", "Wien", "Malmö", "Sevilla"};
const char* const kStatus[] = {"new", "paid", "shipped", "delivered", "returned"};

template <size_t N>
const char* pick(std::mt19937_64& rng, const char* const (&items)[N]) {
  return items[rng() % N];
}

std::string money(std::mt19937_64& rng, int maxCents) {
  int cents = int(rng() % maxCents) + 100;
  return std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) +
         std::to_string(cents % 10);
}

// The same shape as bench/gen_orders.py writes.
std::string generateOrders(size_t targetBytes) {
  std::mt19937_64 rng(20240501);
  std::string s = "{\"store\":\"Orvane Home & Kitchen\",\"currency\":\"EUR\",\"orders\":[";
  for (int id = 100000; s.size() < targetBytes; ++id) {
    if (id > 100000) s += ',';
    s += "{\"id\":" + std::to_string(id);
    s += ",\"date\":\"2024-" + std::to_string(1 + rng() % 12) + "-" + std::to_string(1 + rng() % 28) +
         "T" + std::to_string(rng() % 24) + ":" + std::to_string(rng() % 60) + ":00Z\"";
    s += std::string(",\"customer\":\"") + pick(rng, kFirst) + " " + pick(rng, kLast) + " " +
         std::to_string(rng() % 100) + "\"";
    s += std::string(",\"status\":\"") + pick(rng, kStatus) + "\"";
    s += ",\"products\":[";
    int n = 1 + int(rng() % 5);
    for (int i = 0; i < n; ++i) {
      if (i) s += ',';
      s += "{\"sku\":\"SKU-" + std::to_string(1000 + rng() % 9000) + "\"";
      s += std::string(",\"name\":\"") + pick(rng, kProducts) + "\"";
      s += ",\"price\":" + money(rng, 20000) + ",\"qty\":" + std::to_string(1 + rng() % 4);
      s += ",\"tags\":[\"kitchen\",\"gift\"]}";
    }
    s += "],\"total\":" + money(rng, 60000);
    s += std::string(",\"paid\":") + (rng() % 4 ? "true" : "false");
    s += std::string(",\"shipping\":{\"city\":\"") + pick(rng, kCities) + "\",\"express\":" +
         (rng() % 3 ? "false" : "true") + ",\"weight_kg\":" + money(rng, 3000) + "}";
    s += std::string(",\"note\":") + (rng() % 5 ? "null" : "\"Leave at the door\\nthank you\"");
    s += "}";
  }
  s += "]}";
  return s;
}

const std::string& documentText() {
  static const std::string text = [] {
    const char* mb = std::getenv("ORVANE_BENCH_MB");
    return generateOrders(size_t(mb ? std::atof(mb) : 100) * 1000 * 1000);
  }();
  return text;
}

const Value& document() {
  static const Value doc = parseJson(documentText());
  return doc;
}

// Resident and peak resident memory of this process, in bytes.
size_t statusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(name);
  while (std::getline(in, line))
    if (line.compare(0, n, name) == 0) return size_t(std::atoll(line.c_str() + n + 1)) * 1024;
  return 0;
}

void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Reads the document again and again with the given options. Memory is
// measured on the first read of each benchmark, while the heap holds only
// the text.
void readDocument(benchmark::State& state, const JsonReadOptions& options, double& peak,
                  double& retained) {
  const std::string& text = documentText();
  bool first = peak == 0;
  for (auto _ : state) {
    size_t before = 0;
    if (first) {
      state.PauseTiming();
      before = statusField("VmRSS:");
      resetPeak();
      state.ResumeTiming();
    }
    Value v = parseJson(text, options);
    state.PauseTiming();
    if (first) {
      peak = double(statusField("VmHWM:") - before);
      retained = double(statusField("VmRSS:") - before);
      first = false;
    }
    v = Value();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
  state.counters["peak_x"] = peak / double(text.size());
  state.counters["retained_x"] = retained / double(text.size());
}

// The default options: a large array is read in chunks on every core.
void BM_ReadJson(benchmark::State& state) {
  static double peak = 0, retained = 0;
  readDocument(state, JsonReadOptions{}, peak, retained);
}
BENCHMARK(BM_ReadJson)->Unit(benchmark::kMillisecond)->MinTime(2);

// The serial reader alone, what one core gives (run it under taskset -c N).
void BM_ReadJsonOneThread(benchmark::State& state) {
  static double peak = 0, retained = 0;
  JsonReadOptions options;
  options.threads = 1;
  readDocument(state, options, peak, retained);
}
BENCHMARK(BM_ReadJsonOneThread)->Unit(benchmark::kMillisecond)->MinTime(2);


void BM_WriteCompact(benchmark::State& state) {
  const Value& doc = document();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = writeJson(doc, JsonStyle::Compact);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_WritePretty(benchmark::State& state) {
  const Value& doc = document();
  size_t size = 0;
  for (auto _ : state) {
    std::string out = writeJson(doc, JsonStyle::Pretty);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
