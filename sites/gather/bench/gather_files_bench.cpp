// Files a second of a site's file-by-file downloads into its staging folder, against curl
// fetching the same files from the same server in one process. 5000 files of 1 KiB, served by
// the fake relay, or from TVK_GATHER_BENCH_URL (a folder URL whose f<i>.txt files hold 1 KiB
// of 'x' each, as run_gather_bench.sh serves them from nginx).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent/core/tests/core_test_support.h"
#include "http/client/http_connection_settings.h"
#include "sites/gather/site_downloads.h"
#include "sites/gather/site_sync_state.h"
#include "platform/files/storage_locations.h"
#include "sites/site.h"
#include "testsupport/fake_relay.h"
#include "testsupport/peer.h"
#include "xml/mime/file_digests.h"

namespace {

constexpr int kFiles = 5000;
constexpr std::size_t kSize = 1024;

TestPeer::FakeRelay& Relay() {
  static std::unique_ptr<TestPeer::FakeRelay> relay = [] {
    const std::string folder = CoreTests::Root() + "/bench_relay";
    std::filesystem::create_directories(folder);
    auto made = std::make_unique<TestPeer::FakeRelay>(folder);
    made->SetScript("{\"routes\": [{\"prefix\": \"/files/\", \"bodySize\": " + std::to_string(kSize) + "}]}");
    return made;
  }();
  return *relay;
}

std::string FolderUrl() {
  static const std::string url = [] {
    const char* given = std::getenv("TVK_GATHER_BENCH_URL");
    if (given && *given) return std::string(given);
    return "http://127.0.0.1:" + std::to_string(Relay().HttpPort()) + "/files/";
  }();
  return url;
}

std::string FileUrl(int i) { return FolderUrl() + "f" + std::to_string(i) + ".txt"; }

std::vector<FileListEntry> Entries() {
  const std::string content(kSize, 'x');
  OpenSSLHashReceiver digest(EVP_sha256());
  DataReceiver::ReceiveWhole(digest, UText(content));
  std::vector<FileListEntry> entries;
  for (int i = 0; i < kFiles; ++i) {
    FileListEntry entry;
    entry.type = "FILE";
    entry.url = FileUrl(i);
    entry.SetName("f" + std::to_string(i) + ".txt");
    entry.modified = FileListTimeText(1766311200ll * 1000000);
    entry.size = kSize;
    entry.hashes.push_back(digest.GetHashValue());
    entries.push_back(entry);
  }
  return entries;
}

void BM_GatherFileByFile(benchmark::State& state) {
  StorageLocations::SetStorageLocation(FileLocation(UText(CoreTests::StorageFolder())));
  CoreTests::UseClientSettings({});
  std::filesystem::create_directories(CoreTests::DataFolder());
  // The agent's log folder exists, so every file's line is written as in the running agent.
  std::filesystem::create_directories(CoreTests::LogsFolder());
  Site* site = NewSite(SiteDescriptor(), UText("http://sites.example/bench"), UText("bench"), UText());
  std::vector<FileListEntry> entries = Entries();
  HttpConnectionSettings settings;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(site->GetFolder().NativePath());
    std::filesystem::create_directories(site->GetFolder().NativePath());
    SiteSyncState sync(*site, nullptr, DigestAlgorithmList{"sha256"});
    state.ResumeTiming();
    const TransferStatus status = SiteDownloads::GetFilesNotInStaging(sync, entries, UText("bench"), settings, false);
    if (!status.IsSuccess()) state.SkipWithError("download failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  Site::Delete(site);
}
BENCHMARK(BM_GatherFileByFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlSameFiles(benchmark::State& state) {
  const std::string folder = CoreTests::Root() + "/bench_curl";
  std::filesystem::create_directories(folder);
  {
    std::ofstream config(folder + "/urls.cfg");
    for (int i = 0; i < kFiles; ++i)
      config << "url = \"" << FileUrl(i) << "\"\noutput = \"" << folder << "/f" << i << ".txt\"\n";
  }
  for (auto _ : state) {
    int exit = -1;
    // Each file on a connection of its own, as the agent fetches them.
    TestPeer::Run("curl -s -H 'Connection: close' -K '" + folder + "/urls.cfg'", &exit);
    if (exit != 0) state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CurlSameFiles)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
