// The file inspectors against the programs a person would use instead, in one run: the SHA-256
// and the lines of a 512 MiB text file against openssl dgst and wc -l, and the regular files
// below /usr against find. Each pair reports the same work, so their times give the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "crypto/crypto_module.h"
#include "crypto/openssl_crypto_inspector_context.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/types/value_text.h"
#include "text/charset/client_transcode.h"

namespace {

// This is 536,870,912 bytes, a lower bound: TextFile writes whole blocks until the total reaches
// it.
constexpr std::uint64_t kFileBytes = std::uint64_t{512} << 20;

// Text lines of 20 to 119 bytes, made once for the whole run and removed at its end.
struct RemovedAtExit {
  std::string path;
  ~RemovedAtExit() { std::filesystem::remove(path); }
};

const std::string& TextFile() {
  // The static is built on the first call, and later calls return the same path. Its destructor
  // deletes the file at a normal exit; std::abort skips that and leaves the file behind.
  static const RemovedAtExit made{[] {
    char name[] = "/tmp/tvk_file_bench_XXXXXX";
    const int fd = ::mkstemp(name);
    // mkstemp has already created the file under a unique name, so the descriptor is not needed:
    // the stream opens the file again by that name.
    if (fd < 0) std::abort();
    ::close(fd);
    const std::string file = name;
    // The stream is closed when the lambda returns, so the data is flushed before a caller
    // measures or reads the file.
    std::ofstream out(file, std::ios::binary);
    std::string block;
    // Lengths cycle through 100 values, and one cycle with its newlines takes 7,050 bytes. The
    // loop stops after the line that reaches 1 MiB, so a block is 1,048,650 bytes in 14,884 whole
    // lines.
    for (int i = 0; block.size() < (1u << 20); ++i) block += std::string(static_cast<std::size_t>(20 + i % 100), 'x') + "\n";
    // 512 blocks are written, 536,908,800 bytes in all. The benchmarks therefore take the size
    // from the file and not from kFileBytes.
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size()) out << block;
    return file;
  }()};
  return made.path;
}

struct BenchContext : InspectorContext, OpenSSLCryptoInspectorContext {
  BenchContext() : OpenSSLCryptoInspectorContext(nullptr) {}
};

// Parsing is part of each call and so of the measured time. Only the first value is fetched, and
// an expression without one gives an empty text.
std::string EvaluateOnce(const std::string& relevance, InspectorContext* context = nullptr) {
  CompiledGuardPtr guard(CompiledGuard::Create(context));
  guard->Parse(UText(relevance));
  guard->EndParse();
  const void* value = guard->First();
  return value ? ValueText(guard->ResultType(), value) : "";
}

// The shell and the program are started anew on each call, and that cost is in the measured time.
void Run(const std::string& command) {
  if (std::system((command + " >/dev/null").c_str()) != 0) std::abort();
}

void BM_Sha256OfFile(benchmark::State& state) {
  SetFipsMode(false, nullptr);
  BenchContext context;
  // This first use of TextFile may write the whole file, so it stays outside the timed loop.
  const std::string relevance = "sha256 of file \"" + TextFile() + "\"";
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateOnce(relevance, &context));
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(TextFile())) * state.iterations());
}
BENCHMARK(BM_Sha256OfFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslDgstSha256(benchmark::State& state) {
  for (auto _ : state) Run("openssl dgst -sha256 " + TextFile());
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(TextFile())) * state.iterations());
}
// The work happens in a child process, whose CPU time this process's clock does not count; only
// real time compares the two.
BENCHMARK(BM_OpensslDgstSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NumberOfLinesOfFile(benchmark::State& state) {
  LocalTextEncoding() = IANANamedTextEncoding("UTF-8");
  const std::string relevance = "number of lines of file \"" + TextFile() + "\"";
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateOnce(relevance));
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(TextFile())) * state.iterations());
}
BENCHMARK(BM_NumberOfLinesOfFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WcLines(benchmark::State& state) {
  for (auto _ : state) Run("wc -l < " + TextFile());
  state.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(TextFile())) * state.iterations());
}
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NumberOfDescendantsOfUsr(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateOnce("number of descendants of folder \"/usr\""));
}
BENCHMARK(BM_NumberOfDescendantsOfUsr)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindUsrFiles(benchmark::State& state) {
  // The redirection Run appends applies to wc, and the pipeline's status is wc's as well, so a
  // directory find cannot read does not abort the run.
  for (auto _ : state) Run("find /usr -type f | wc -l");
}
BENCHMARK(BM_FindUsrFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
