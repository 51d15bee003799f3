// Throughput of UTF-8 validation and of UTF-8 <-> UTF-16 transcoding, against the C library's
// iconv(3) on the same 16 MiB input: mostly ASCII text with Latin, Greek, CJK and
// supplementary characters mixed in, and pure ASCII.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/strings/binary_strings.h"
#include "text/strings/stream_transcoder.h"

namespace {

constexpr std::size_t kInputBytes = 16u << 20;

const std::string& Input(bool mixed) {
  static const std::array<std::string, 2> texts = [] {
    const std::string pieces[2] = {
        "The quick brown fox jumps over the lazy dog; 0123456789.\n",
        "Caf\xC3\xA9 na\xC3\xAFve \xCE\xB1\xCE\xB2\xCE\xB3 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
        "\xF0\x9D\x84\x9E the quick brown fox, r\xC3\xA9sum\xC3\xA9.\n"};
    std::string built[2];
    for (int i = 0; i < 2; ++i) {
      while (built[i].size() + pieces[i].size() <= kInputBytes) built[i] += pieces[i];
    }
    return std::array<std::string, 2>{built[0], built[1]};
  }();
  return texts[mixed ? 1 : 0];
}

const char* Utf16Name() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE"; }

// One whole conversion through iconv into a buffer of `outBytes`.
std::size_t ConvertWithIconv(iconv_t cd, const void* data, std::size_t size, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(static_cast<const char*>(data));
  char* o = out.data();
  std::size_t inLeft = size, outLeft = out.size();
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) std::abort();
  return out.size() - outLeft;
}

void ValidateUTF8(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(IsValidUTF8(input));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// iconv has no check alone; UTF-8 to UTF-8 decodes and re-encodes every character.
void ValidateUTF8Iconv(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  iconv_t cd = iconv_open("UTF-8", "UTF-8");
  std::string out(input.size(), '\0');
  for (auto _ : state) benchmark::DoNotOptimize(ConvertWithIconv(cd, input.data(), input.size(), out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void UTF8ToUTF16(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TranscodeUText<UTF16, UTF8>(input).Size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// Whole-text conversions include allocating (and first touching) the result.

// Into a sink that copies into storage made once, as the iconv cases do: the transcoder alone.
template <typename T>
class PreparedSink : UTextReceiver<T> {
 public:
  using Unit = typename T::Unit;
  explicit PreparedSink(std::size_t units) : storage_(units, Unit()) {}
  UTextReceiver<T>& AsReceiver() { return *this; }
  std::size_t Used() const { return used_; }

 private:
  void Begin(const T&) override { used_ = 0; }
  void Receive(UTextFor<T> piece) override {
    std::memcpy(storage_.data() + used_, piece.begin, piece.Length() * sizeof(Unit));
    used_ += piece.Length();
  }
  void End() override {}

  std::basic_string<Unit> storage_;
  std::size_t used_ = 0;
};

void UTF8ToUTF16Streamed(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  PreparedSink<UTF16> sink(input.size());
  StreamTranscoder<UTF16, UTF8> transcoder(sink.AsReceiver());
  for (auto _ : state) {
    transcoder.AsReceiver().Begin(UTF8());
    transcoder.AsReceiver().Receive(input);
    transcoder.AsReceiver().End();
    benchmark::DoNotOptimize(sink.Used());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void UTF8ToUTF16Iconv(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  iconv_t cd = iconv_open(Utf16Name(), "UTF-8");
  std::string out(input.size() * 2, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(ConvertWithIconv(cd, input.data(), input.size(), out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

const AutoUString<UTF16>& Wide(bool mixed) {
  static const AutoUString<UTF16> wide[2] = {TranscodeUText<UTF16, UTF8>(Input(false)),
                                             TranscodeUText<UTF16, UTF8>(Input(true))};
  return wide[mixed ? 1 : 0];
}

// Bytes processed count the UTF-8 side, so both directions compare on the same scale.
void UTF16ToUTF8(benchmark::State& state) {
  const AutoUString<UTF16>& wide = Wide(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TranscodeUText<UTF8, UTF16>(wide.AsUText()).Size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Input(state.range(0)).size()));
}

void UTF16ToUTF8Streamed(benchmark::State& state) {
  const AutoUString<UTF16>& wide = Wide(state.range(0));
  PreparedSink<UTF8> sink(wide.Size() * 3);
  StreamTranscoder<UTF8, UTF16> transcoder(sink.AsReceiver());
  for (auto _ : state) {
    transcoder.AsReceiver().Begin(UTF16());
    transcoder.AsReceiver().Receive(wide.AsUText());
    transcoder.AsReceiver().End();
    benchmark::DoNotOptimize(sink.Used());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Input(state.range(0)).size()));
}

void UTF16ToUTF8Iconv(benchmark::State& state) {
  const AutoUString<UTF16>& wide = Wide(state.range(0));
  iconv_t cd = iconv_open("UTF-8", Utf16Name());
  std::string out(wide.Size() * 3, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(ConvertWithIconv(cd, wide.begin(), wide.Size() * 2, out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Input(state.range(0)).size()));
}

}  // namespace

// Argument 0: ASCII only; 1: mixed scripts.
BENCHMARK(ValidateUTF8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ValidateUTF8Iconv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UTF8ToUTF16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UTF8ToUTF16Streamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UTF8ToUTF16Iconv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UTF16ToUTF8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UTF16ToUTF8Streamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UTF16ToUTF8Iconv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
