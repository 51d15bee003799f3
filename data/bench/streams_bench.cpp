// Throughput of the two stages most data passes through: line making over text lines and
// Base64 decoding of wrapped text, each over the same 64 MiB inputs that run_peers.sh gives
// to `wc -l` and `base64 -d`. `--write-inputs DIR` writes those inputs and exits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include "data/codecs/base64.h"
#include "data/streams/line_maker.h"
#include "platform/streams/data_filterer.h"

namespace {

constexpr std::size_t kInputSize = 64u << 20;
constexpr std::size_t kChunk = 64u << 10;  // the size of a typical read

std::uint32_t Next(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Lines of 0 to 119 printable bytes, ended by LF or (one in four) CR LF.
const std::string& TextInput() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kInputSize + 256);
    std::uint32_t x = 12345;
    while (s.size() < kInputSize) {
      std::size_t length = Next(x) % 120;
      for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(' ' + Next(x) % 95));
      if (Next(x) % 4 == 0) s.push_back('\r');
      s.push_back('\n');
    }
    return s;
  }();
  return text;
}

// Base64 of random bytes, wrapped at 76 characters with LF as `base64` writes it.
const std::string& Base64Input() {
  static const std::string text = [] {
    std::string bytes(kInputSize / 4 * 3, '\0');
    std::uint32_t x = 54321;
    for (auto& b : bytes) b = static_cast<char>(Next(x) >> 24);
    std::string flat = Base64EncodeBytes(bytes);
    std::string wrapped;
    wrapped.reserve(flat.size() + flat.size() / 76 + 1);
    for (std::size_t i = 0; i < flat.size(); i += 76) {
      wrapped.append(flat, i, 76);
      wrapped.push_back('\n');
    }
    return wrapped;
  }();
  return text;
}

struct CountingLines : LineReceiver {
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { bytes += piece.Length(); }
  void EndOfLine(OffsetRange) override { ++lines; }
  void End(StreamOffset) override {}
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
};

struct CountingBytes : DataReceiver {
  void Receive(UText bytes) override { count += bytes.Length(); }
  std::uint64_t count = 0;
};

void FeedInChunks(DataReceiver& receiver, const std::string& input) {
  receiver.Begin();
  for (std::size_t i = 0; i < input.size(); i += kChunk)
    receiver.Receive(UText(input.data() + i, std::min(kChunk, input.size() - i)));
  receiver.End();
}

void LineMaking(benchmark::State& state) {
  const std::string& input = TextInput();
  for (auto _ : state) {
    CountingLines lines;
    LineMaker maker(lines);
    FeedInChunks(maker, input);
    benchmark::DoNotOptimize(lines.lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(LineMaking)->Unit(benchmark::kMillisecond);

void Base64Decoding(benchmark::State& state) {
  const std::string& input = Base64Input();
  for (auto _ : state) {
    CountingBytes sink;
    Base64Decoder decoder;
    DataFilterer filterer(decoder, sink);
    FeedInChunks(filterer, input);
    benchmark::DoNotOptimize(sink.count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(Base64Decoding)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
    std::ofstream(std::string(argv[2]) + "/lines.txt", std::ios::binary) << TextInput();
    std::ofstream(std::string(argv[2]) + "/base64.txt", std::ios::binary) << Base64Input();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
