// Costs of the file layer that callers meet in loops: wildcard matching of folder entries
// (also against patterns with many stars) and building child locations.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/files/file_location.h"
#include "platform/files/wildcard.h"

namespace {

void BM_WildcardExtension(benchmark::State& state) {
  std::string name = "20240131-some-long-report-name.log";
  for (auto _ : state) benchmark::DoNotOptimize(Wildcard::Matches(UText("*.log"), UText(name)));
}
BENCHMARK(BM_WildcardExtension);

// A pattern of many stars against a name that almost matches: the cost grows with the name,
// not exponentially with the number of stars.
void BM_WildcardManyStars(benchmark::State& state) {
  std::string pattern;
  for (int i = 0; i < state.range(0); ++i) pattern += "*a";
  pattern += "*c*";
  std::string name(4096, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(Wildcard::Matches(UText(pattern), UText(name)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WildcardManyStars)->RangeMultiplier(4)->Range(4, 256)->Complexity();

void BM_ChildLocation(benchmark::State& state) {
  FileLocation folder("/var/opt/TVKClient/__TVKData/__Global/Logs");
  for (auto _ : state) benchmark::DoNotOptimize(FileLocation(folder, UText("20240131.log")));
}
BENCHMARK(BM_ChildLocation);

}  // namespace

BENCHMARK_MAIN();
