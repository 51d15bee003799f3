// Costs of the system facts that inspectors call in loops: reading a text file line by
// line, summing a folder tree, and the locale name lookups.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/system/country_language_names.h"
#include "data/system/folder_sizes.h"
#include "data/system/text_file_line_reader.h"

namespace {

std::string MakeFolder() {
  char name[] = "/tmp/tvk_system_bench_XXXXXX";
  return mkdtemp(name) ? name : "";
}

void BM_TextFileLineReader(benchmark::State& state) {
  const std::string folder = MakeFolder();
  const std::string file = folder + "/lines.txt";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 20000; ++i) out << std::string(static_cast<std::size_t>(20 + i % 100), 'x') << "\r\n";
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (TextFileLineReader lines(FileLocation(file), IANANamedTextEncoding("UTF-8")); lines.HasLine();
         lines.Advance())
      bytes += lines.Line().Length();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(file)) * state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TextFileLineReader);

void BM_FolderSizeRecursive(benchmark::State& state) {
  const std::string folder = MakeFolder();
  for (int d = 0; d < 20; ++d) {
    std::filesystem::create_directories(folder + "/d" + std::to_string(d));
    for (int f = 0; f < 50; ++f)
      std::ofstream(folder + "/d" + std::to_string(d) + "/f" + std::to_string(f)) << "content";
  }
  for (auto _ : state) benchmark::DoNotOptimize(FolderSizeRecursive(FileLocation(folder)));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FolderSizeRecursive);

void BM_CountryAndLanguageNames(benchmark::State& state) {
  const UText codes[] = {UText("en_US"), UText("de"), UText("ZZ"), UText("gb")};
  for (auto _ : state) {
    for (UText code : codes) {
      benchmark::DoNotOptimize(CountryNameForCode(code));
      benchmark::DoNotOptimize(LanguageNameForCode(code));
    }
  }
}
BENCHMARK(BM_CountryAndLanguageNames);

}  // namespace

BENCHMARK_MAIN();
