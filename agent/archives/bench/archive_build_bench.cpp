// Archive throughput in one run: building (copy, SHA-256, index, "##SC001" entries) of 40
// files of 1 MB beside `tar -c | gzip -6 | sha256sum` of the same folder, and extraction of
// the archive beside `tar xzf` of the tarball. Prints MB/s of each and our ratio over tar's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "agent/archives/archive_manager.h"
#include "agent/formats/archive_extraction.h"
#include "crypto/crypto_module.h"
#include "platform/files/storage_locations.h"
#include "settings/settings_roots.h"
#include "settings/tests/process_root.h"

namespace {

constexpr int kFiles = 40;
constexpr std::size_t kFileSize = std::size_t{1} << 20;

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Log-like text: compressible, but not trivially.
void WriteFiles(const std::string& folder) {
  std::uint32_t x = 2463534242u;
  static const char* const kWords[] = {"error", "request", "served", "client", "relay", "timeout", "GET", "POST",
                                       "200", "404", "cache", "miss", "hit", "upload", "archive", "report"};
  for (int i = 0; i < kFiles; ++i) {
    std::string text;
    text.reserve(kFileSize + 128);
    while (text.size() < kFileSize) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      text += std::to_string(x % 1000000) + " " + kWords[x % 16] + " " + kWords[(x >> 4) % 16] + " " +
              std::to_string(x >> 12) + "\n";
    }
    text.resize(kFileSize);
    std::ofstream(folder + "/file" + std::to_string(i) + ".log", std::ios::binary) << text;
  }
}

}  // namespace

int main() {
  const std::string root = ProcessRoot();
  StorageLocations::SetStorageLocation(FileLocation(root + "/var/opt/TVKClient"));
  ::setenv("TVK_LIBPATH", root.c_str(), 1);
  if (!InitializeCryptoModule(FileLocation(root + "/none.kvmh"), nullptr, 0)) return 1;
  ResetAgentConfiguration();
  const std::string data = root + "/data";
  Shell("mkdir -p '" + data + "' '" + root + "/out1' '" + root + "/out2'");
  WriteFiles(data);
  ClientSettingsSection().SetText(UText("_TVKClient_ArchiveManager_FileSet-logs"), UText(data));
  ClientSettingsSection().SetText(UText("_TVKClient_ArchiveManager_MaxArchiveSize"), UText("1000000000"));
  ArchiveManager::Initialize();
  const double megabytes = kFiles * static_cast<double>(kFileSize) / 1e6;

  auto start = std::chrono::steady_clock::now();
  ArchiveManager::BuildArchive(1000003, {"sha256"});
  const double build = Seconds(start);
  const std::string archive = ArchiveManager::NextFolder().NativePath() + "/Archive.dat";

  start = std::chrono::steady_clock::now();
  Shell("cd '" + root + "' && tar -cf - data | gzip -6 | tee data.tgz | sha256sum >/dev/null");
  const double tar = Seconds(start);

  start = std::chrono::steady_clock::now();
  ExtractArchiveFile(FileLocation(archive), FileLocation(root + "/out1"), 0);
  const double extract = Seconds(start);

  start = std::chrono::steady_clock::now();
  Shell("cd '" + root + "/out2' && tar xzf ../data.tgz");
  const double untar = Seconds(start);

  std::printf("build     %8.1f MB/s   tar -c | gzip -6 | sha256sum %8.1f MB/s   ratio %.2f\n", megabytes / build,
              megabytes / tar, tar / build);
  std::printf("extract   %8.1f MB/s   tar xzf                      %8.1f MB/s   ratio %.2f\n", megabytes / extract,
              megabytes / untar, untar / extract);
  std::printf("archive %ld bytes, tarball %ld bytes\n", static_cast<long>(std::ifstream(archive, std::ios::ate | std::ios::binary).tellg()),
              static_cast<long>(std::ifstream(root + "/data.tgz", std::ios::ate | std::ios::binary).tellg()));
  return 0;
}
