// The streaming substring search over a text fed one byte at a time, with a pattern of 4 KiB
// whose prefix keeps matching: the cost of carrying a partial match through tiny pieces.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "relevance/datetime/horspool_search.h"

namespace {

void SearchOneBytePieces(benchmark::State& state) {
  const std::string pattern = std::string(static_cast<std::size_t>(state.range(0)) - 1, 'a') + "b";
  const std::string text(64 * 1024, 'a');
  HorspoolPattern p;
  p.Build(UText(pattern));
  for (auto _ : state) {
    HorspoolSearch search(p);
    bool found = false;
    for (std::size_t at = 0; at < text.size() && !found; ++at) {
      found = search.SearchRange(UText(std::string_view(text.data() + at, 1)));
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(SearchOneBytePieces)->Arg(16)->Arg(4096);

}  // namespace
BENCHMARK_MAIN();
