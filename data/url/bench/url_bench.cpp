// The costs the URL code promises to keep low: parsing (no allocation), the comparison and
// order of URL texts that parse both sides, a URL-keyed map, percent-coding of a path, and
// reference resolution.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "data/url/url_info.h"
#include "data/url/url_resolution.h"

namespace {

// Has each component except user info, so a parse has to find nearly all the boundaries.
const std::string kURL = "http://relay.example:52311/cgi-bin/bfgather.exe/actionsite?Version=11.0&Site=a%20b#top";

void Parse(benchmark::State& state) {
  for (auto _ : state) {
    // Built anew in each round, so the parse is part of the measured time along with reading the
    // port.
    URLInfo url{UText(kURL)};
    benchmark::DoNotOptimize(url.Port());
  }
}
BENCHMARK(Parse);

// The two texts agree up to the last letter of the query, "b" against "%62", so an early mismatch
// cannot shorten the comparison.
void CompareEquivalentSpellings(benchmark::State& state) {
  const std::string other = "http://relay.example:52311/cgi-bin/bfgather.exe/actionsite?Version=11.0&Site=a%20%62#top";
  for (auto _ : state) benchmark::DoNotOptimize(URLInfo::Compare(kURL, other));
}
BENCHMARK(CompareEquivalentSpellings);

void MapOfSites(benchmark::State& state) {
  auto less = [](const std::string& a, const std::string& b) { return URLInfo::Less(a, b); };
  // The comparator gets two plain strings and parses both at each step of a search, about ten
  // steps for 1000 keys.
  std::map<std::string, int, decltype(less)> sites(less);
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back("http://site" + std::to_string(i) + ".example/cgi-bin/gather?s=" + std::to_string(i));
  for (int i = 0; i < 1000; ++i) sites[keys[i]] = i;
  std::size_t i = 0;
  // Cycles through the stored keys, so each lookup is a hit; filling the map stays outside the
  // timed loop.
  for (auto _ : state) benchmark::DoNotOptimize(sites.find(keys[i++ % keys.size()]));
}
BENCHMARK(MapOfSites);

void EncodeAndDecodePath(benchmark::State& state) {
  // Grows by whole pieces of 22 bytes until it reaches 1024, which gives 47 pieces or 1034 bytes.
  std::string path;
  while (path.size() < 1024) path += "/folder name/caf\xC3\xA9 #1/";
  for (auto _ : state) {
    AutoUString<UTF8> encoded = UrlEncodeBytes(path, URLPathCharacterSet());
    benchmark::DoNotOptimize(UrlDecodeBytes(encoded.AsUText()).Size());
  }
  // Counts the plain path once per round, though each round both encodes and decodes it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * path.size()));
}
BENCHMARK(EncodeAndDecodePath);

// The reference climbs two folders and holds a "." segment, so the removal of dot segments is part
// of the cost.
void Resolve(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(URLResolveTexts("../../g;x=1/./y?q#f", "http://a/b/c/d;p?q").Size());
}
BENCHMARK(Resolve);

}  // namespace

BENCHMARK_MAIN();
