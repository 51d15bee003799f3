// Loading a 10 MB YAML document: yaml-cpp's bare load against the inspectors' load, which adds
// the tree check and the rebuilding of every map. The ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>

#include <string>

#include "inspectors/misc/yaml_document.h"

namespace {

// Block maps of maps with scalars and short sequences, the shape of configuration files.
const std::string& Document() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; out.size() < (10u << 20); ++i) {
      out += "host" + std::to_string(i) + ":\n";
      out += "  name: server-" + std::to_string(i) + ".example.com\n";
      out += "  port: " + std::to_string(1024 + i % 50000) + "\n";
      out += "  enabled: " + std::string(i % 3 ? "true" : "false") + "\n";
      out += "  weight: " + std::to_string(i % 100) + ".5\n";
      out += "  tags: [web, 'tier " + std::to_string(i % 7) + "', eu]\n";
      out += "  limits:\n    cpu: " + std::to_string(i % 16) + "\n    memory: " + std::to_string(i % 64) + "Gi\n";
      out += "  users:\n    - {id: " + std::to_string(i) + ", role: admin}\n    - {id: " + std::to_string(i + 1) +
             ", role: reader}\n";
    }
    return out;
  }();
  return text;
}

void BareLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(YAML::Load(Document()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}

void LoadCheckAndNormalize(benchmark::State& state) {
  for (auto _ : state) {
    YAMLDocument document;
    document.ParseText(UText(Document()));
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}

BENCHMARK(BareLoad)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(LoadCheckAndNormalize)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
