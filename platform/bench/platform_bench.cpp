// Throughput of the hot platform primitives: the CRC-24 that keys evaluation caches, and
// 128-bit division, the slowest large-integer operation.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/memory/crc24.h"
#include "platform/numbers/large_integer.h"

static void Crc24OfKilobyte(benchmark::State& state) {
  const std::string bytes(1024, 'q');
  for (auto _ : state) {
    CRC24 crc;
    crc.Receive(UText(bytes));
    benchmark::DoNotOptimize(crc.Checksum());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(Crc24OfKilobyte);

static void LargeIntegerQuotient(benchmark::State& state) {
  LargeInteger a = LargeInteger::Maximum();
  const LargeInteger b = LargeInteger::FromInt64(-12345678901);
  for (auto _ : state) benchmark::DoNotOptimize(LargeInteger::Quotient(a, b));
}
BENCHMARK(LargeIntegerQuotient);

BENCHMARK_MAIN();
