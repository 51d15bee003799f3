// The file digest of the cryptography facet: SHA-256 of a 512 MiB file through HashFile,
// timed beside `openssl dgst -sha256` on the same file in the same run (both from the page
// cache after a first warm-up read). The "ratio" counter is our rate over openssl's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "crypto/crypto_module.h"
#include "crypto/openssl_crypto_inspector_context.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{512} << 20;

class BigFile {
 public:
  BigFile() {
    char name[] = "/var/tmp/tvk_hash_bench_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    std::ofstream out(path_, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t written = 0; written < kFileSize; written += block.size()) {
      for (char& c : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ~BigFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const BigFile& File() {
  static BigFile file;
  return file;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string OpenSSLDigest(const std::string& path) {
  std::string output;
  FILE* pipe = ::popen(("openssl dgst -sha256 -r '" + path + "'").c_str(), "r");
  char line[256] = {};
  if (pipe && std::fgets(line, sizeof line, pipe)) output = line;
  if (pipe) ::pclose(pipe);
  return output.substr(0, output.find(' '));
}

void BM_HashFileAgainstOpenSSL(benchmark::State& state) {
  SetFipsMode(false, nullptr);
  OpenSSLCryptoInspectorContext context(nullptr);
  const FileLocation location(File().Path());
  std::string ours = context.HashFile(location, HashDigestAlgorithm::SHA256);  // warm the page cache
  std::string theirs;
  double ourSeconds = 0, theirSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ours = context.HashFile(location, HashDigestAlgorithm::SHA256);
    ourSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    theirs = OpenSSLDigest(File().Path());
    theirSeconds += Seconds(start);
  }
  if (ours != theirs) state.SkipWithError("the digests differ");
  const double megabytes = static_cast<double>(kFileSize) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["ours_MiB_per_s"] = megabytes / ourSeconds;
  state.counters["openssl_MiB_per_s"] = megabytes / theirSeconds;
  state.counters["ratio"] = theirSeconds / ourSeconds;
}
BENCHMARK(BM_HashFileAgainstOpenSSL)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
