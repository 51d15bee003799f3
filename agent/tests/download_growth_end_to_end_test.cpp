// What many dropped actions leave behind, through the real agent against the fake relay: each
// new version of the action site holds one new action with a file of its own and drops the one
// before. An action's files leave the site's download folder once it has ended and left the
// content list, the download area keeps no folder of it, and the downloads cache keeps to its
// limit; so too across a SIGTERM or a kill -9 and the next start. Asserted on the files left.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
namespace fs = std::filesystem;

constexpr int kFirst = 301;
constexpr int kActions = 10;
// Each file is a third of the cache's limit of 1 MiB.
constexpr std::size_t kFileSize = 350 * 1024;
constexpr std::uint64_t kCacheLimit = 1024 * 1024;

std::string FileName(int id) { return "f" + std::to_string(id) + ".bin"; }
std::string FileBytes(int id) { return std::to_string(id) + std::string(kFileSize, static_cast<char>('a' + id % 26)); }

// The regular files below `folder` and their bytes.
struct Held {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> names;
};
Held HeldBelow(const std::string& folder) {
  Held held;
  std::error_code error;
  if (!fs::exists(folder, error)) return held;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    ++held.files;
    held.bytes += entry.file_size();
    held.names.push_back(entry.path().string());
  }
  return held;
}
std::string Listed(const Held& held) {
  std::string text;
  for (const std::string& name : held.names) text += "  " + name + "\n";
  return text;
}

class DownloadGrowth : public InNetworkNamespace,
                       public AgentEndToEndBase,
                       public ::testing::WithParamInterface<StopCase> {
 public:
  DownloadGrowth() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    AddDefaultSettings(SettingLine("_TVKClient_Download_DownloadsCacheLimitMB", "1"));
  }
  std::string Runs() const { return root.Path() + "/runs"; }
  ScriptAction Action(int id) const {
    const std::string bytes = FileBytes(id);
    return ScriptAction(id, "prefetch " + FileName(id) + " sha1:" + GatherTests::Sha1Hex(bytes) + " size:" +
                                std::to_string(bytes.size()) + " " + Base() + "/files/" + FileName(id) +
                                "\r\nwait /bin/sh -c \"echo " + std::to_string(id) + " >> " + Runs() + "\"");
  }
  // Version `version` of the action site: the one action `id`, or none for 0.
  void Serve(int version, int id) {
    const std::string content = id != 0 ? ScriptActionsFile(deployment, {Action(id)}) : DigestContent("");
    std::vector<std::string> routes = {PrefixRoute("/files/actions.qvf", "", content),
                                       PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                                                   deployment.Sign(VersionedFileList(Base(), version,
                                                                                     {{"actions.qvf", content}})))};
    std::string available = "1\n";
    for (int other = kFirst; other < kFirst + kActions; ++other) {
      const std::string bytes = FileBytes(other);
      for (const std::string& prefix : {"/qxmirror/downloads/" + std::to_string(other) + "/",
                                        "/qxmirror/downloads/sha1/" + GatherTests::Sha1Hex(bytes),
                                        "/files/" + FileName(other)})
        routes.push_back(PrefixRoute(prefix, "", bytes));
      available += "aid=" + std::to_string(other) + ",index=1,sha1=null,state=Available\n";
    }
    routes.push_back(PrefixRoute("/DownloadRequest", "", available));
    relay.SetScript(StandardRelayScript(deployment, Base(), content, routes));
  }
  // The relay's command to gather the action site, which names the version it serves.
  void Gather(int version) { SendDatagram(Tvk10(++command, 2, static_cast<std::uint32_t>(version))); }
  std::string SiteDownloads() const { return ActionSiteFolder() + "/__Download"; }
  std::string DownloadArea() const { return root.StorageFolder() + "/__Download"; }
  std::string Cache() const { return root.StorageFolder() + "/__Cache/Downloads"; }
  void ExpectWithinBounds(const std::string& log) {
    const Held site = HeldBelow(SiteDownloads());
    EXPECT_EQ(site.files, 0u) << "the site's download folder keeps ended actions' files:\n" << Listed(site) << log;
    const Held area = HeldBelow(DownloadArea());
    EXPECT_EQ(area.files, 0u) << "the download area keeps files:\n" << Listed(area);
    const Held cache = HeldBelow(Cache());
    EXPECT_LE(cache.bytes, kCacheLimit) << "the downloads cache passes its limit:\n" << Listed(cache);
    EXPECT_GE(cache.files, 1u) << "the downloads cache keeps nothing";
  }

  std::uint32_t command = 900;
};

TEST_P(DownloadGrowth, EndedActionsThatLeftTheContentLeaveNoFilesAndTheCacheKeepsItsLimit) {
  Serve(1, kFirst);
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(kFirst) + ") ending action", std::chrono::seconds(120)))
        << root.LogText();
    for (int n = 1; n < kActions; ++n) {
      Serve(n + 1, kFirst + n);
      Gather(n + 1);
      ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(kFirst + n) + ") ending action",
                                   std::chrono::seconds(120)))
          << root.LogText();
      // The action before left with the version that brought this one: its file is gone, and
      // the cache is within its limit after each run.
      const std::string previous = SiteDownloads() + "/" + FileName(kFirst + n - 1);
      EXPECT_TRUE(PollUntil([&] { return !fs::exists(previous); }, std::chrono::seconds(30))) << previous;
      EXPECT_LE(HeldBelow(SiteDownloads()).files, 1u) << Listed(HeldBelow(SiteDownloads()));
      EXPECT_LE(HeldBelow(Cache()).bytes, kCacheLimit) << Listed(HeldBelow(Cache()));
    }
    // The last one leaves the content too.
    Serve(kActions + 1, 0);
    Gather(kActions + 1);
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version " +
                                     std::to_string(kActions + 1) + ")",
                                 std::chrono::seconds(120)))
        << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return HeldBelow(SiteDownloads()).files == 0; }, std::chrono::seconds(30)));
    ExpectWithinBounds(root.LogText());
    agent.Signal(GetParam().signal);
    EXPECT_NE(agent.Wait(std::chrono::seconds(30)), -1);
  }
  const std::string before = root.LogText();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") >
                                       CountOf(before, "Successful Synchronization"); },
                          std::chrono::seconds(120)))
        << root.LogText();
    ExpectWithinBounds(root.LogText().substr(before.size()));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  // Each ran once.
  EXPECT_EQ(CountOf(ReadFile(Runs()), "\n"), static_cast<std::size_t>(kActions));
}

INSTANTIATE_TEST_SUITE_P(Stops, DownloadGrowth,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
