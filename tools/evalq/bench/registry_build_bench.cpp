// Building the relevance registry with every inspector of the tree registered: the work the
// query tool does before it parses its first question.
#include <benchmark/benchmark.h>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/type_registry.h"

static void BM_RegistryBuild(benchmark::State& state) {
  TypeRegistry& registry = EngineContext::Current().Registry();
  for (auto _ : state) {
    registry.Build(nullptr);
    benchmark::DoNotOptimize(registry.IsBuilt());
  }
}
BENCHMARK(BM_RegistryBuild)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
