// Compile-and-evaluate throughput of guard-sized expressions, evaluation alone of the same
// expressions once compiled, and evaluation of a whose over a long plural property.
// Allocations are counted by replacing operator new; a benchmark that allocates once warmed up
// reports an error.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/engine_context.h"
#include "relevance/types/bench/allocation_count.h"
#include "relevance/types/static_registrations.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// The replacement pair counts allocations; the compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// For the other benchmarks of this program.
std::size_t AllocationsSoFar() { return allocations.load(); }

namespace {

// "bench integers n": the integers 1 to n, one at a time.
int CountFirst(void* result, void* index, void*, void* state, void*) {
  auto& at = *static_cast<std::int64_t*>(state);
  at = 1;
  if (*static_cast<std::int64_t*>(index) < 1) return 0;
  *static_cast<std::int64_t*>(result) = at;
  return 1;
}
int CountNext(void* result, void* index, void*, void* state, void*) {
  auto& at = *static_cast<std::int64_t*>(state);
  if (at >= *static_cast<std::int64_t*>(index)) return 0;
  *static_cast<std::int64_t*>(result) = ++at;
  return 1;
}

struct BenchFile {
  StaticRegistrations<0, 1> r;
  BenchFile() { r.PluralProperty("bench integer", "bench integers", "integer", "", "integer", 8, CountFirst, CountNext); }
};
const BenchFile benchFile;

const char* const guards[] = {
    "true",
    "1 = 1",
    "not false",
    "3 + 4 * 5 = 23",
    "(1 + 2) * 3 > 8 and 4 < 5",
    "exists true whose (it)",
    "number of (1; 2; 3) = 3",
    "exists (1; 2; 3) whose (it = 2) or false",
    "if 1 < 2 then true else false",
    "greatest integer > 0",
    "-7 / 2 = -4",
    "-7 mod 2 = 1",
    "absolute value of (-5) = 5",
    "bit 0 of 5",
    "(1, 2) < (1, 3)",
    "item 1 of (1, 2, 3) = 2",
    "maximum of (5; -2; 7) = 7",
    "number of unique values of (3; 1; 3; 2; 3) = 3",
    "(null | 4) = 4",
    "exists (1; 2) whose (it mod 2 = 0)",
};

void Drain(CompiledGuard& guard) {
  for (const void* v = guard.First(); v; v = guard.Next()) benchmark::DoNotOptimize(v);
}

void Compile(CompiledGuard& guard, const char* text) {
  guard.Restart();
  guard.Parse(UText(text));
  guard.EndParse();
  guard.ConvertResultTo(UText("boolean"), UText("boolean"));
}

// Reports the allocations per item as a counter, and as an error when there were any.
void CheckAllocations(benchmark::State& state, std::size_t before, std::int64_t items, const char* counter) {
  const std::size_t made = allocations.load() - before;
  state.SetItemsProcessed(items);
  state.counters[counter] = static_cast<double>(made) / static_cast<double>(items ? items : 1);
  if (made) state.SkipWithError("heap allocation once warmed up");
}

void CompileAndEvaluate(benchmark::State& state) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  // One round first, so that the registry and the guard's buffers exist before counting.
  for (const char* text : guards) {
    Compile(*guard, text);
    Drain(*guard);
  }
  std::size_t before = allocations.load();
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    for (const char* text : guards) {
      Compile(*guard, text);
      Drain(*guard);
      ++evaluations;
    }
  }
  CheckAllocations(state, before, evaluations, "allocations per expression");
}
BENCHMARK(CompileAndEvaluate);

void EvaluateCompiled(benchmark::State& state) {
  std::vector<CompiledGuardPtr> compiled;
  for (const char* text : guards) {
    compiled.emplace_back(CompiledGuard::Create(nullptr));
    Compile(*compiled.back(), text);
    Drain(*compiled.back());
  }
  std::size_t before = allocations.load();
  std::int64_t evaluations = 0;
  for (auto _ : state) {
    for (CompiledGuardPtr& guard : compiled) {
      Drain(*guard);
      ++evaluations;
    }
  }
  CheckAllocations(state, before, evaluations, "allocations per evaluation");
}
BENCHMARK(EvaluateCompiled);

void WhoseOverLongCollection(benchmark::State& state) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("number of (bench integers 1000000) whose (it mod 7 = 0)"));
  guard->EndParse();
  guard->First();
  std::size_t before = allocations.load();
  std::int64_t runs = 0;
  for (auto _ : state) {
    const void* v = guard->First();
    if (*static_cast<const std::int64_t*>(v) != 142857) state.SkipWithError("wrong count");
    ++runs;
  }
  CheckAllocations(state, before, runs * 1000000, "allocations per element");
}
BENCHMARK(WhoseOverLongCollection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
