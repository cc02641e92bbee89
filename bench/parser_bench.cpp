// Tokenizing and parsing long flat expressions of 1k, 10k and 100k terms;
// time per term stays constant (the reported complexity is O(N)).
//
//   ninja -C build parser_bench && build/bench/parser_bench
#include <benchmark/benchmark.h>

#include <string>

#include "parser/parser.h"
#include "parser/tokenizer.h"
#include "orvane/text.h"

namespace {

using orvane::String;

// "1+1+...+1" with n terms.
String sum(int64_t n) {
  std::string text = "1";
  for (int64_t i = 1; i < n; ++i) text += "+1";
  return orvane::fromUtf8(text);
}

// n terms of paths, predicates, calls, strings and variables joined by
// different operators, with one "%" every tenth term. (A conditional takes
// everything after it into its else-branch, so it stays in parentheses.)
String mixed(int64_t n) {
  static const char* kTerms[] = {
      "Account.Order[0].Price",
      "$sum(a.b, 2)",
      "'text'",
      "$x",
      "a.b{k: v}",
      "c[d > 1].e",
      "-f.g",
      "(h; i)",
      "(j ? k : l)",
      "m.n.%.o",
  };
  static const char* kOperators[] = {" + ", " & ", " * ", " = ", " and "};
  std::string text;
  for (int64_t i = 0; i < n; ++i) {
    if (i > 0) text += kOperators[i % 5];
    text += kTerms[i % 10];
  }
  return orvane::fromUtf8(text);
}

// One path of n steps followed by n - 1 steps of "%" ("a.a.%.%"): each "%"
// searches the steps before it, so resolving them is quadratic in n.
String parentChain(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += "a.";
  for (int64_t i = 1; i < n; ++i) text += "%.";
  return orvane::fromUtf8(text + "%");
}

void tokenize(benchmark::State& state, String (*make)(int64_t)) {
  String text = make(state.range(0));
  for (auto _ : state) {
    orvane::Tokenizer tokenizer(text);
    size_t tokens = 0;
    while (tokenizer.nextToken().type != orvane::TokenType::eof) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size() * sizeof(char16_t)));
}

void parse(benchmark::State& state, String (*make)(int64_t)) {
  String text = make(state.range(0));
  for (auto _ : state) {
    orvane::NodePtr root = orvane::parseExpression(text);
    benchmark::DoNotOptimize(root.get());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * int64_t(text.size() * sizeof(char16_t)));
}

void BM_TokenizeSum(benchmark::State& state) { tokenize(state, sum); }
void BM_ParseSum(benchmark::State& state) { parse(state, sum); }
void BM_TokenizeMixed(benchmark::State& state) { tokenize(state, mixed); }
void BM_ParseMixed(benchmark::State& state) { parse(state, mixed); }
void BM_ParseParentChain(benchmark::State& state) { parse(state, parentChain); }

#define TERMS RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN)
BENCHMARK(BM_TokenizeSum)->TERMS;
BENCHMARK(BM_ParseSum)->TERMS;
BENCHMARK(BM_TokenizeMixed)->TERMS;
BENCHMARK(BM_ParseMixed)->TERMS;
BENCHMARK(BM_ParseParentChain)->Arg(250)->Arg(500)->Arg(1000)->Complexity(benchmark::oNSquared);

}  // namespace

BENCHMARK_MAIN();
