// "number of integers in (1, 10000000) whose (it mod 7 = 0)" compiled once and evaluated
// again and again: the progression walked one value at a time through a whose filter.
// run_progression_peers.py times the same count in Python and in jq for the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "relevance/engine/compiled_guard.h"

namespace {

constexpr std::int64_t Count = 10000000;

void CountMultiplesOfSeven(benchmark::State& state) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("number of integers in (1, 10000000) whose (it mod 7 = 0)"));
  guard->EndParse();
  for (auto _ : state) {
    const void* v = guard->First();
    if (!v || *static_cast<const std::int64_t*>(v) != Count / 7) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(CountMultiplesOfSeven)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
