// Evaluation of a whose over a million values of a plural property with the filter shapes
// guards use: a longer pure computation of "it", a negation, a conjunction (not pure), and
// "exists", which stops at the first value that passes. Each run checks its answer, and a
// run that allocates once warmed up reports an error.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "relevance/engine/compiled_guard.h"
#include "relevance/types/bench/allocation_count.h"

namespace {

struct Shape {
  const char* text;
  std::int64_t answer;
  bool boolean;  // the answer is a boolean's, not an integer's
};

// "bench integers n" is registered by the evaluation benchmark of the same program.
const Shape shapes[] = {
    {"number of (bench integers 1000000) whose ((it * 3 + 1) mod 7 = 0)", 142857, false},
    {"number of (bench integers 1000000) whose (not (it mod 7 = 0))", 857143, false},
    {"number of (bench integers 1000000) whose (it > 500000 and it mod 3 = 0)", 166667, false},
    {"exists (bench integers 1000000) whose (it = 1000000)", 1, true},
};

void WhoseShapes(benchmark::State& state) {
  const Shape& shape = shapes[state.range(0)];
  state.SetLabel(shape.text);
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText(shape.text));
  guard->EndParse();
  guard->First();
  const std::size_t before = AllocationsSoFar();
  std::int64_t runs = 0;
  for (auto _ : state) {
    const void* v = guard->First();
    const std::int64_t got =
        shape.boolean ? *static_cast<const unsigned char*>(v) : *static_cast<const std::int64_t*>(v);
    if (got != shape.answer) state.SkipWithError("wrong answer");
    ++runs;
  }
  const std::size_t made = AllocationsSoFar() - before;
  state.SetItemsProcessed(runs * 1000000);
  state.counters["allocations per element"] = static_cast<double>(made) / static_cast<double>(runs * 1000000);
  if (made) state.SkipWithError("heap allocation once warmed up");
}
BENCHMARK(WhoseShapes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
