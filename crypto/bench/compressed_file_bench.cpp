// Reading a large "##SC001" container through CompressedFileReader, timed beside python3's
// zlib.decompress of the same file (read whole, then inflated from byte 12) in the same run.
// The "ratio" counter is our rate over python's; both read from the page cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "crypto/compressed_file.h"
#include "platform/files/computer_files.h"

namespace {

constexpr std::size_t kDataSize = std::size_t{128} << 20;

// Half random bytes, half a repeated text: about what archives of site files compress like.
class BigContainer {
 public:
  BigContainer() {
    char name[] = "/var/tmp/tvk_sc001_bench_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    std::remove(path_.c_str());
    CompressedFileWriter writer;
    writer.SetFileTarget(FileLocation(path_));
    writer.Begin();
    std::string block(1 << 16, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t written = 0; written < kDataSize; written += block.size()) {
      const bool random = (written / block.size()) % 2 == 0;
      for (std::size_t i = 0; i < block.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        block[i] = random ? static_cast<char>(x) : "Q: names of files of folder \"/etc\"\n"[i % 35];
      }
      writer.Receive(UText(block));
    }
    writer.End();
  }
  ~BigContainer() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const BigContainer& Container() {
  static BigContainer container;
  return container;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::size_t ReadOurs(const std::string& file) {
  UnixPlatform::FileReadingPath path;
  ComputerFiles::OpenRegular(FileLocation(file), path);
  CompressedFileReader reader(path);
  static char buffer[1 << 16];
  std::size_t total = 0;
  while (!reader.AtEnd()) {
    MutableUText room(buffer, sizeof buffer);
    reader.ReadSome(room);
    total += static_cast<std::size_t>(room.begin - buffer);
  }
  return total;
}

// python3's own seconds for reading and inflating, and the size it got.
double PythonSeconds(const std::string& file, std::size_t& size) {
  const std::string command = "python3 -c \"import sys,time,zlib\nt=time.perf_counter()\nd=open(sys.argv[1],'rb').read()\n"
                              "o=zlib.decompress(d[12:])\nprint(time.perf_counter()-t, len(o))\" '" + file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  double seconds = 0;
  unsigned long long length = 0;
  if (pipe && std::fscanf(pipe, "%lf %llu", &seconds, &length) != 2) seconds = 0;
  if (pipe) ::pclose(pipe);
  size = static_cast<std::size_t>(length);
  return seconds;
}

void BM_ReadContainerAgainstPythonZlib(benchmark::State& state) {
  const std::string& file = Container().Path();
  std::size_t ours = ReadOurs(file), theirs = 0;  // warm the page cache
  double ourSeconds = 0, theirSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ours = ReadOurs(file);
    ourSeconds += Seconds(start);
    theirSeconds += PythonSeconds(file, theirs);
  }
  if (ours != kDataSize || theirs != kDataSize) state.SkipWithError("a reader lost bytes");
  const double megabytes = static_cast<double>(kDataSize) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["ours_MiB_per_s"] = megabytes / ourSeconds;
  state.counters["python_MiB_per_s"] = megabytes / theirSeconds;
  state.counters["ratio"] = theirSeconds / ourSeconds;
}
BENCHMARK(BM_ReadContainerAgainstPythonZlib)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
