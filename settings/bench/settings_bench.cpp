// Costs of the settings reads that run on every pass: a cached option, an uncached setting
// lookup through the section view, and parsing a configuration file of 500 settings.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/client_option_table.h"
#include "settings/ini_dictionary.h"
#include "settings/settings_roots.h"

namespace {

const std::string& BenchRoot() {
  static const std::string root = [] {
    char name[] = "/tmp/tvk_settings_bench_XXXXXX";
    std::string path = ::mkdtemp(name) ? name : "/tmp";
    ::setenv("TVK_ROOT", path.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::getenv("TVK_ROOT"), ignored);
    });
    std::filesystem::create_directories(path + "/var/opt/TVKClient");
    std::ofstream file(path + "/var/opt/TVKClient/tvkclient.config");
    for (int i = 0; i < 500; ++i)
      file << "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Bench_" << i << "]\nvalue = " << i
           << "\neffective date = Fri,%2001%20Mar%202024%2010:00:00%20+0100\n";
    return path;
  }();
  return root;
}

void CachedUIntOption(benchmark::State& state) {
  BenchRoot();
  GetUIntClientOption(27);
  for (auto _ : state) benchmark::DoNotOptimize(GetUIntClientOption(27));
}
BENCHMARK(CachedUIntOption);

void SectionTextLookup(benchmark::State& state) {
  BenchRoot();
  bool exists = false;
  for (auto _ : state) benchmark::DoNotOptimize(ClientSettingsSection().GetText("_TVKClient_Bench_250", exists));
}
BENCHMARK(SectionTextLookup);

void LoadConfigurationFile(benchmark::State& state) {
  const std::string path = BenchRoot() + "/var/opt/TVKClient/tvkclient.config";
  for (auto _ : state) IniDictionaryPtr dictionary(IniDictionary::Load(path.c_str()));
}
BENCHMARK(LoadConfigurationFile);

}  // namespace

BENCHMARK_MAIN();
