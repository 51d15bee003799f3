// Splitting a 16 MiB comma-separated text with "substrings separated by", counted by the
// engine, against tr and awk splitting the same text from a file (one pass each).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "relevance/engine/compiled_guard.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/static_registrations.h"

namespace {

constexpr std::size_t kTextBytes = std::size_t{16} << 20;

// Pieces of 1 to 15 letters, some with a two-byte character, separated by commas.
const inspector_string& BenchText() {
  // The text is built on the first call and kept for the whole run, so the engine, tr and awk all
  // split the same bytes.
  static const inspector_string text = [] {
    std::string t;
    // The last round starts below kTextBytes and adds at most 15 letters, a two-byte character and
    // a comma, 18 bytes in all, so 32 spare bytes keep the string from growing.
    t.reserve(kTextBytes + 32);
    std::uint32_t seed = 12345;
    while (t.size() < kTextBytes) {
      seed = seed * 1103515245u + 12345u;
      // The remainder is 0 to 14, so a piece has at least one letter and no two commas ever meet.
      const std::uint32_t n = 1 + (seed >> 16) % 15;
      for (std::uint32_t i = 0; i < n; ++i) t += static_cast<char>('a' + (seed >> (i % 16)) % 26);
      if (seed & 0x100) t += "é";
      t += ',';
    }
    // Cuts off what the last round added past the limit, so the byte counts reported below are
    // exact.
    t.resize(kTextBytes);
    return inspector_string(UText(t));
  }();
  return text;
}

int BenchTextProperty(void* result, void*, void*, void*, void*) {
  new (result) inspector_string(BenchText());
  return 1;
}

struct BenchFile {
  StaticRegistrations<0, 1> r;
  BenchFile() { r.Property("bench text", "bench texts", "", "", "string", BenchTextProperty); }
};
// Constructed before main runs, so "bench text" is registered by the time EngineSplit parses it.
const BenchFile benchFile;

// Writes the text on the first call and gives the same path afterwards. The process id in the name
// keeps two runs at the same time apart.
const std::string& TextFile() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("tvk-split-bench-" + std::to_string(getpid()))).string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a peer command can open it.
    std::ofstream(p, std::ios::binary).write(BenchText().View().begin, BenchText().View().Length());
    return p;
  }();
  return path;
}

void EngineSplit(benchmark::State& state) {
  // Builds the text outside the timed loop; otherwise the first evaluation would pay for it.
  BenchText();
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Restart();
  guard->Parse(UText("number of substrings separated by \",\" of bench text"));
  guard->EndParse();
  std::int64_t pieces = 0;
  for (auto _ : state) {
    // The count is read through the returned pointer before Next is called on the guard.
    pieces = *static_cast<const std::int64_t*>(guard->First());
    guard->Next();
  }
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(EngineSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass starts a shell and the command in it, so process start and file reading are part of
// the time. The work happens in child processes, which is why the benchmarks are registered with
// real time rather than this process's CPU time.
void Peer(benchmark::State& state, const std::string& command) {
  const std::string full = command + " " + TextFile();
  std::string answer;
  for (auto _ : state) {
    // Emptied on each pass, so the counter shows the last pass's output and not several joined
    // together.
    answer.clear();
    if (FILE* pipe = popen(full.c_str(), "r")) {
      char buffer[64];
      while (std::fgets(buffer, sizeof buffer, pipe)) answer += buffer;
      pclose(pipe);
    }
  }
  state.counters["pieces"] = std::atof(answer.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTextBytes));
}

// Peer appends the path, which becomes $0 of the inner shell. wc counts line ends, hence commas:
// "a,b" gives 1.
void TrSplit(benchmark::State& state) { Peer(state, "sh -c 'tr , \"\\n\" < \"$0\" | wc -l'"); }
// awk counts records, including a last one with no comma after it: "a,b" gives 2, where the tr
// pipeline gives 1.
void AwkSplit(benchmark::State& state) { Peer(state, "awk 'BEGIN { RS = \",\" } END { print NR }'"); }
BENCHMARK(TrSplit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AwkSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Runs after all benchmarks, since the peers read the file on every pass.
  std::filesystem::remove(TextFile());
  return 0;
}
