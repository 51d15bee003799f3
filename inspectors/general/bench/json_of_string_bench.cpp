// "json of" a 20 MiB string, through the property the engine registered: the tree built from
// the string's bytes and released again, as an evaluation that drops its value does. The
// document is the JSON benchmark's (`data_json_bench --write-input FILE`), given with
// `--input FILE`, so run_peers.py can time Python's json.loads and jq on the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "inspectors/general/json_values.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/type_registry.h"

namespace {

std::string& Document() {
  static std::string text;
  return text;
}

void JSONOfString(benchmark::State& state) {
  TypeRegistry& registry = EngineContext::Default().Registry();
  const PropertyRecord& json = *registry.FindProperty(registry.StringType(), "json", registry.WorldType()).record;
  const inspector_string text{UText(Document())};
  alignas(JSONValue::Ptr) unsigned char result[sizeof(JSONValue::Ptr)];
  for (auto _ : state) {
    json.first(result, nullptr, const_cast<inspector_string*>(&text), nullptr, json.userData);
    std::destroy_at(reinterpret_cast<JSONValue::Ptr*>(result));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(JSONOfString)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--input") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    Document().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  if (Document().empty()) {
    std::fprintf(stderr, "usage: %s --input FILE [benchmark options]\n", argv[0]);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
