// Reading and writing the date-time and interval texts: one header date-time, one interval,
// and their renderings, each a complete call as the agent makes it.
#include <benchmark/benchmark.h>

#include "relevance/datetime/interval_parser.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"

namespace {

void ParseHeaderDateTime(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseTimeWithZone("Sun, 06 Nov 1994 08:49:37 GMT"));
}
BENCHMARK(ParseHeaderDateTime);

void ParseInterval(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseTimeInterval("-1 day, 02:03:04.000014"));
}
BENCHMARK(ParseInterval);

void WriteDateTime(benchmark::State& state) {
  std::int64_t t = 784111777000000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatMicrosecondsAsDateTimeText(t, ZoneOffset::FromSeconds(19800)));
    t += 86401000000;
  }
}
BENCHMARK(WriteDateTime);

void WriteInterval(benchmark::State& state) {
  std::int64_t t = 93784000014;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatTimeIntervalIntoShortText(t));
    t += 1000001;
  }
}
BENCHMARK(WriteInterval);

}  // namespace

BENCHMARK_MAIN();
