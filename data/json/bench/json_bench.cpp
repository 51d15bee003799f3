// Parse and write throughput over one 20 MiB document of records (nested objects, arrays,
// strings with escapes and UTF-8, integers, floats, literals): the events alone, the tree,
// writing the tree back and the parse-and-rewrite of NormalizeJSONText. `--write-input FILE`
// writes the document, so run_peers.py can time Python's json and jq on the same bytes, and
// `--input FILE` names the file that ParseFile parses from disk.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "data/json/json_parse.h"
#include "data/json/json_receiver_writer.h"
#include "data/json/json_writer.h"

namespace {

constexpr std::size_t kDocumentSize = 20u << 20;

std::uint32_t Next(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

const std::string& Document() {
  static const std::string text = [] {
    const char* const words[] = {"alpha", "b\\u00e9ta", "gamma \\\"quoted\\\"", "delta/epsilon", "\xce\xb6\xce\xb7",
                                 "line\\nbreak", "", "a longer description of a package with several words"};
    std::string out = "[\n";
    std::uint32_t x = 12345;
    for (std::uint32_t id = 0; out.size() < kDocumentSize; ++id) {
      if (id) out += ",\n";
      out += "  {\"id\": " + std::to_string(id) + ", \"name\": \"" + words[Next(x) % 8] + "\", \"size\": " +
             std::to_string(Next(x)) + ", \"ratio\": " + std::to_string(Next(x) % 100000) + "." +
             std::to_string(Next(x) % 1000) + ", \"ok\": " + (Next(x) % 2 ? "true" : "false") +
             ", \"parent\": null, \"tags\": [\"" + words[Next(x) % 8] + "\", \"" + words[Next(x) % 8] + "\", " +
             std::to_string(static_cast<std::int32_t>(Next(x))) + "], \"meta\": {\"created\": \"2026-12-21T17:0" +
             std::to_string(Next(x) % 10) + ":00Z\", \"owner\": \"user" + std::to_string(Next(x) % 1000) + "\"}}";
    }
    out += "\n]\n";
    return out;
  }();
  return text;
}

// Events only: the parser's own cost.
class NullReceiver : public JSONReceiver {
 public:
  void BeginDocument() override {}
  void EndDocument() override {}
  void BeginObject() override {}
  void EndObject() override {}
  void BeginArray() override {}
  void EndArray() override {}
  void BeginKey() override {}
  void EndKey() override {}
  void BeginString() override {}
  void EndString() override {}
  void ReceiveText(UText piece) override { benchmark::DoNotOptimize(piece); }
  void ReceiveInteger(std::int64_t value) override { benchmark::DoNotOptimize(value); }
  void ReceiveUnsignedInteger(std::uint64_t value) override { benchmark::DoNotOptimize(value); }
  void ReceiveFloat(const JSONQuad& value) override { benchmark::DoNotOptimize(value); }
  void ReceiveBool(bool value) override { benchmark::DoNotOptimize(value); }
  void ReceiveNull() override {}
};

void Events(benchmark::State& state) {
  const std::string& text = Document();
  NullReceiver receiver;
  JSONParser parser;
  parser.SetReceiver(&receiver);
  for (auto _ : state) {
    parser.Begin();
    parser.Receive(UText(text));
    parser.End();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Events)->Unit(benchmark::kMillisecond);

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// With the page faults of one parse, built and freed: the kernel's part of the cost.
void ParseTree(benchmark::State& state) {
  const std::string& text = Document();
  const long faults = MinorFaults();
  for (auto _ : state) benchmark::DoNotOptimize(ParseJSONText(UText(text)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["page_faults"] = static_cast<double>(MinorFaults() - faults) / static_cast<double>(state.iterations());
}
BENCHMARK(ParseTree)->Unit(benchmark::kMillisecond);

// A file given with `--input FILE`, parsed from disk as "json of file" parses it.
std::string& InputFile() {
  static std::string path;
  return path;
}

void ParseFile(benchmark::State& state) {
  if (InputFile().empty()) {
    state.SkipWithError("no --input FILE");
    return;
  }
  const FileLocation location(InputFile());
  for (auto _ : state) benchmark::DoNotOptimize(ParseJSONToTree(location));
  std::ifstream in(InputFile(), std::ios::binary | std::ios::ate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.tellg()));
}
BENCHMARK(ParseFile)->Unit(benchmark::kMillisecond);

// Bytes per second of the compact text written.
void WriteTree(benchmark::State& state) {
  const JSONValue::Ptr tree = ParseJSONText(UText(Document()));
  std::size_t written = 0;
  for (auto _ : state) {
    AutoUString<UTF8> out;
    UStringReceiver<AutoUString<UTF8>> collector(out);
    JSONWriter writer(&collector.AsReceiver());
    writer.Start();
    writer.WriteValue(tree);
    writer.Finish();
    written = out.Size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
  state.counters["written_bytes"] = static_cast<double>(written);
}
BENCHMARK(WriteTree)->Unit(benchmark::kMillisecond);

// Bytes per second of the input parsed and written back compact.
void Normalize(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) benchmark::DoNotOptimize(NormalizeJSONText(UText(text)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Normalize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-input") == 0) {
    std::ofstream(argv[2], std::ios::binary) << Document();
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--input") == 0) {
    InputFile() = argv[2];
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
