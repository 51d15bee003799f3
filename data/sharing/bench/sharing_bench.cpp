// Costs of the shared handles themselves: copying and dropping a handle, making and freeing
// many one-owner objects, growing a vector of handles, and several threads sharing one object.
#include <benchmark/benchmark.h>

#include <vector>

#include "data/sharing/sharing_ptr.h"

namespace {

struct Item {
  int value = 1;
};

// One copy and one release of a handle whose object stays alive.
void CopyAndRelease(benchmark::State& state) {
  static SharingPtr<Item> shared(new Item);
  for (auto _ : state) {
    SharingPtr<Item> copy(shared);
    benchmark::DoNotOptimize(copy.Get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CopyAndRelease)->ThreadRange(1, 8)->UseRealTime();

// Handles made and dropped by one owner each, the shape of a freshly parsed tree.
void MakeAndFreeUnique(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<SharingPtr<Item>> handles;
    handles.reserve(count);
    for (std::size_t i = 0; i < count; ++i) handles.emplace_back(new Item);
    benchmark::DoNotOptimize(handles.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MakeAndFreeUnique)->Arg(1 << 16);

// Appending to a vector that grows: every growth relocates the handles it holds.
void GrowVector(benchmark::State& state) {
  const SharingPtr<Item> shared(new Item);
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<SharingPtr<Item>> handles;
    for (std::size_t i = 0; i < count; ++i) handles.push_back(shared);
    benchmark::DoNotOptimize(handles.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(GrowVector)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
