// The settings file at the sizes signed `setting` commands make it reach: reading it, writing it,
// and one setting stored through the chain (a reload of the changed file and a save), each at
// 5,000 and 50,000 settings. Every step is linear: the larger costs about ten times the smaller.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/ini_dictionary.h"
#include "settings/settings_file.h"

namespace {

const std::string& BenchRoot() {
  static const std::string root = [] {
    char name[] = "/tmp/tvk_settings_scale_XXXXXX";
    std::string path = ::mkdtemp(name) ? name : "/tmp";
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(BenchRoot(), ignored);
    });
    return path;
  }();
  return root;
}

// A settings file of `count` client settings, each a section with its value and effective date,
// under its own root; its path.
std::string SettingsFileOf(int count) {
  const std::string folder = BenchRoot() + "/" + std::to_string(count) + "/var/opt/TVKClient";
  const std::string path = folder + "/tvkclient.config";
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(folder);
  std::ofstream file(path);
  for (int i = 0; i < count; ++i)
    file << "\n[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Bench_" << i << "]\nvalue = " << i
         << "\neffective date = Fri,%2001%20Mar%202024%2010:00:00%20+0100\n";
  return path;
}

void LoadSettingsFile(benchmark::State& state) {
  const std::string path = SettingsFileOf(static_cast<int>(state.range(0)));
  for (auto _ : state) IniDictionaryPtr dictionary(IniDictionary::Load(path.c_str()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(LoadSettingsFile)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void RenderSettingsFile(benchmark::State& state) {
  const IniDictionaryPtr dictionary(IniDictionary::Load(SettingsFileOf(static_cast<int>(state.range(0))).c_str()));
  std::string text;
  for (auto _ : state) {
    IniDictionary::Render(dictionary.get(), text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(RenderSettingsFile)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// What a signed `setting` command costs the agent: the file its last save changed is read
// again, then the new value stored and the whole file saved.
void StoreOneSetting(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SettingsFileOf(count);
  SettingsFileChain chain(BenchRoot() + "/" + std::to_string(count));
  chain.EnsureLoaded();
  int value = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        chain.SetValue(UText("Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Bench_1"), UText("value"),
                       UText(std::to_string(++value))));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(StoreOneSetting)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
