// Throughput of the converter wrapper for the common cases: UTF-8 in and out, a single-byte set
// directly (Substitute), and a multibyte set through UTF-16 (Stop).
#include <benchmark/benchmark.h>

#include <string>

#include "text/charset/text_encoding.h"

// Times one converter over one prepared text: Convert goes out of UTF-8, Decode comes into it.
// Each BM_ function builds its input, picks the direction and settings, and hands over to one of
// the two. The converter and the output buffer are made before the timed loop and reused by all
// iterations, so their construction is not measured. Throughput counts input bytes, not output
// bytes.
static void Convert(benchmark::State& state, const char* name, InvalidCharacterAction action, const std::string& utf8) {
  TextEncoding encoding(name, action, true);
  ByteString bytes;
  for (auto _ : state) {
    CharacterSetResult result = encoding.FromUTF8(UText(utf8), bytes);
    // Using the result keeps the optimiser from dropping the conversion.
    benchmark::DoNotOptimize(result.Code());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8.size()));
}

static void BM_FromUTF8_UTF8(benchmark::State& state) {
  Convert(state, "UTF-8", InvalidCharacterAction::Stop, std::string(4096, 'a'));
}
static void BM_FromUTF8_Latin1Substitute(benchmark::State& state) {
  std::string text;
  // Two bytes each, so 2048 characters make 4096 bytes, as long as the ASCII input.
  for (int i = 0; i < 2048; ++i) text += "\xC3\xA9";
  Convert(state, "ISO-8859-1", InvalidCharacterAction::Substitute, text);
}
static void BM_FromUTF8_ShiftJISStop(benchmark::State& state) {
  std::string text;
  // Three bytes each: 1365 characters make 4095 bytes, the nearest whole character to 4096.
  for (int i = 0; i < 1365; ++i) text += "\xE6\x97\xA5";
  Convert(state, "Shift_JIS", InvalidCharacterAction::Stop, text);
}
// Text that comes in as UTF-8: ASCII, and mostly two- and three-byte characters.
static void Decode(benchmark::State& state, const std::string& bytes) {
  TextEncoding encoding("UTF-8", InvalidCharacterAction::Stop, true);
  UTF8String text;
  for (auto _ : state) {
    CharacterSetResult result = encoding.ToUTF8(UText(bytes), text);
    benchmark::DoNotOptimize(result.Code());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
static void BM_ToUTF8_UTF8Ascii(benchmark::State& state) { Decode(state, std::string(4096, 'a')); }
static void BM_ToUTF8_UTF8Mixed(benchmark::State& state) {
  std::string text;
  // Seven bytes a round (1+1+2+3), so 3584 bytes in all.
  for (int i = 0; i < 512; ++i) text += "ab\xC3\xA9\xE6\x97\xA5";
  Decode(state, text);
}

BENCHMARK(BM_FromUTF8_UTF8);
BENCHMARK(BM_FromUTF8_Latin1Substitute);
BENCHMARK(BM_FromUTF8_ShiftJISStop);
BENCHMARK(BM_ToUTF8_UTF8Ascii);
BENCHMARK(BM_ToUTF8_UTF8Mixed);

BENCHMARK_MAIN();
