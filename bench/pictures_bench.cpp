// Picture formatting over many values: instants by a date/time picture (a
// compiled picture, and compiling per call as $fromMillis does), ISO 8601,
// numbers by a format-number picture and integers as words, and instants read
// back by a picture as $toMillis does. Each benchmark
// formats n values per iteration for n from 2^14 to 2^20 (about a million),
// and reports the fitted complexity, which should be O(N).
//
//   build/bench/pictures_bench --benchmark_filter=Instants

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/picture_datetime.h"
#include "functions/picture_number.h"

namespace {

using namespace orvane;

constexpr int64_t kStart = 1510067557121;  // 2017-11-07T15:12:37.121Z
constexpr int64_t kStep = 7919 * 1000 + 37;  // spreads instants over about 260 years for 2^20 values

void FormatInstantsCompiled(benchmark::State& state) {
  DateTimePicture picture(u"[FNn], [D1o] [MNn] [Y0001] [h]:[m01]:[s01].[f001] [P] [z]");
  size_t bytes = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::u16string s = picture.format(kStart + i * kStep, -300);
      bytes += s.size();
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetComplexityN(state.range(0));
  state.counters["chars/value"] = double(bytes) / double(state.iterations() * state.range(0));
}
BENCHMARK(FormatInstantsCompiled)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void FormatInstantsPerCall(benchmark::State& state) {
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::u16string s = formatDateTime(kStart + i * kStep, u"[Y0001]-[M01]-[D01] [H01]:[m01]:[s01]");
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(FormatInstantsPerCall)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void FormatInstantsIso(benchmark::State& state) {
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::u16string s = formatIsoDateTime(kStart + i * kStep);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(FormatInstantsIso)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void FormatNumbers(benchmark::State& state) {
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::u16string s = formatNumber(double(i) * 1.37 - 5000.5, u"#,##0.00;(#,##0.00)");
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(FormatNumbers)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void FormatIntegersAsWords(benchmark::State& state) {
  IntegerPresentation words = compileIntegerPresentation(u"w", false);
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::u16string s = formatInteger(i * 7919, words);
      benchmark::DoNotOptimize(s);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(FormatIntegersAsWords)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

// Reading by picture: the texts are formatted first (not timed), then each is
// read back by the same picture.
void ParseInstants(benchmark::State& state) {
  const char16_t* picture = u"[FNn], [D1o] [MNn] [Y0001] [h]:[m01]:[s01].[f001] [P] [z]";
  DateTimePicture compiled(picture);
  std::vector<std::u16string> texts;
  for (int64_t i = 0; i < state.range(0); ++i) texts.push_back(compiled.format(kStart + i * kStep, -300));
  for (auto _ : state) {
    for (const std::u16string& text : texts) {
      std::optional<int64_t> t = parseDateTime(text, picture, kStart);
      benchmark::DoNotOptimize(t);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ParseInstants)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
