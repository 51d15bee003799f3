// Case mapping and NFC normalisation of short texts, the common case (inline results, one ICU
// call, the quick-check copy), and UTF-8 validation throughput.
#include <benchmark/benchmark.h>

#include <string>

#include "data/unicode/icu_case_mapping.h"
#include "data/unicode/nfc_normalization.h"
#include "data/unicode/utf8_validation.h"

namespace {

const std::string kName = "Caf\xC3\xA9 Stra\xC3\x9F" "e Package-Name 1.2.3";

void Lower(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(UTF8ToLower(kName).Size());
}
BENCHMARK(Lower);

void NormalizeAlreadyNFC(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NormalizeUTF8(kName).Size());
}
BENCHMARK(NormalizeAlreadyNFC);

void NormalizeDecomposed(benchmark::State& state) {
  const std::string decomposed = "Cafe\xCC\x81 A\xCC\x8A o\xCC\x88 u\xCC\x88";
  for (auto _ : state) benchmark::DoNotOptimize(NormalizeUTF8(decomposed).Size());
}
BENCHMARK(NormalizeDecomposed);

void Validate(benchmark::State& state) {
  std::string text;
  while (text.size() < (1u << 20)) text += kName + " \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\n";
  for (auto _ : state) benchmark::DoNotOptimize(ValidateUTF8(text).Code());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Validate);

}  // namespace

BENCHMARK_MAIN();
