// The cost of listing every process: "number of processes" evaluated through a compiled
// expression, beside `ps -e | wc -l` on the same machine in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "relevance/engine/compiled_guard.h"
#include "relevance/types/value_text.h"

namespace {

void BM_NumberOfProcesses(benchmark::State& state) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("number of processes"));
  guard->EndParse();
  std::string count;
  for (auto _ : state) {
    const void* value = guard->First();
    count = ValueText(guard->ResultType(), value);
    guard->Next();
  }
  state.SetLabel(count + " processes");
}
BENCHMARK(BM_NumberOfProcesses)->Unit(benchmark::kMillisecond);

void BM_PsCountsProcesses(benchmark::State& state) {
  std::string count;
  for (auto _ : state) {
    FILE* pipe = ::popen("ps -e | wc -l", "r");
    char line[64] = {};
    if (pipe && std::fgets(line, sizeof line, pipe)) count = line;
    if (pipe) ::pclose(pipe);
  }
  state.SetLabel(count.substr(0, count.find('\n')) + " lines");
}
BENCHMARK(BM_PsCountsProcesses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
