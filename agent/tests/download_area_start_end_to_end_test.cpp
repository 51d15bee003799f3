// The download area the real agent keeps its actions' downloads in, against the fake relay: the
// start-up clean-up over what an earlier life left there (across SIGTERM and kill -9), and a
// group's setting that removes its members' pre-cached files finding them there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

const std::string kPayload = "the waiting action's file\n";

class DownloadAreaEndToEnd : public AgentEndToEndBase {
 protected:
  DownloadAreaEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    // With the pre-cache stage (on by default) only the folders of listed actions outlive a
    // start; a group goes on when disk space is short.
    AddDefaultSettings(SettingLine("_TVKClient_Download_PreCacheStageEnabled", "1") +
                       SettingLine("_TVKClient_Download_PreCacheStageContinueWhenDiskLimited", "1"));
  }
  std::string Area() const { return root.StorageFolder() + "/__Download"; }
  // The relay says `state` of action `id`'s one file, and serves it.
  std::string RelayScript(const std::string& content, int id, const std::string& state) const {
    const std::string aid = std::to_string(id);
    const std::string answer = "1\naid=" + aid + ",index=1,sha1=null,state=" + state + "\n";
    return StandardRelayScript(deployment, Base(), content,
                               {PrefixRoute("/DownloadRequest", "", answer),
                                PrefixRoute("/qxmirror/downloads/" + aid + "/", "", kPayload),
                                PrefixRoute("/files/payload.bin", "", kPayload)});
  }
  bool ServingLives(std::size_t lives) const {
    return PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == lives; },
                     std::chrono::seconds(90));
  }
};

class DownloadAreaAcrossLives : public DownloadAreaEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// An action waits for the relay, its folder in the area; beside it lie an id no action has, a
// folder whose name is no number, a stray file, and another site's leftovers. The next start
// takes them all and keeps the waiting action's folder, which then fetches its file and runs once.
TEST_P(DownloadAreaAcrossLives, AStartClearsWhatNoActionOwnsAndKeepsAListedActionsFolder) {
  const std::string r = root.Path();
  const std::string content = ScriptActionsFile(
      deployment, {{71, "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" +
                            std::to_string(kPayload.size()) + " " + Base() +
                            "/files/payload.bin\r\ncopy __Download/good.bin \"" + r +
                            "/fetched\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runs'\""}});
  relay.SetScript(RelayScript(content, 71, "InProcess"));
  const std::string own = Area() + "/ActionSite/71";
  const std::vector<std::string> stale = {Area() + "/ActionSite/999/part", Area() + "/ActionSite/notes/part",
                                          Area() + "/ActionSite/stray", Area() + "/OldSite/555/part"};
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("ItemizedDownloadsAvailable: false (action id 71)", std::chrono::seconds(120)))
        << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return fs::is_directory(own); }, std::chrono::seconds(30))) << root.LogText();
    // The relay hears of the waiting action: what the next start restores is on disk.
    std::vector<std::string> reports;
    ASSERT_TRUE(PollUntil([&] {
      reports = Reports();
      return LastResultLine(reports, 71).find(":s=Waiting:") != std::string::npos;
    }, std::chrono::seconds(90))) << LastResultLine(reports, 71);
    WriteFile(own + "/mine", "kept");
    for (const std::string& path : stale) WriteFile(path, "left behind");
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  relay.SetScript(RelayScript(content, 71, "Available"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(ServingLives(2)) << root.LogText();
  for (const char* gone : {"/ActionSite/999", "/ActionSite/notes", "/ActionSite/stray", "/OldSite/555"})
    EXPECT_FALSE(fs::exists(Area() + gone)) << gone;
  EXPECT_TRUE(fs::is_directory(Area() + "/OldSite")) << "a site's folder stays";
  EXPECT_EQ(ReadFile(own + "/mine"), "kept");
  EXPECT_TRUE(agent.WaitForLog("(action:71) ending action", std::chrono::seconds(180))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/fetched"), kPayload);
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs") == "run\n"; }, std::chrono::seconds(30)));
  EXPECT_EQ(CountOf(root.LogText(), "(action:71) ending action"), 1u);
  if (HasFailure()) std::cout << root.LogText() << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, DownloadAreaAcrossLives,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A content file of one item `id`: a "Group Header" digest holding one "Group SubAction"
// member, both relevant when `relevance` holds.
std::string GroupOfOne(const LocalDeployment& deployment, int id, int member, const std::string& script,
                       const std::string& relevance) {
  const std::string inner = "rel" + std::to_string(member);
  const std::string action =
      "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=" + inner +
      "\r\nx-tarnel-id: " + std::to_string(member) + "\r\nx-relevant-when: " + relevance +
      "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\nx-action-component-type: Group SubAction\r\n\r\n--" +
      inner + "\r\nContent-Type: text/plain\r\nSubject: Action " + std::to_string(member) + "\r\n\r\nDoes it\r\n--" +
      inner + "\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
      deployment.Sign("Content-Type: application/x-Tarnel-Windows-Shell\r\n\r\n" + script + "\r\n") + "\r\n--" + inner +
      "--\r\n";
  const std::string outer = "grp" + std::to_string(id);
  return "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\nContent-Type: multipart/digest; boundary=" + outer +
         "\r\nx-tarnel-id: " + std::to_string(id) + "\r\nx-relevant-when: " + relevance +
         "\r\nx-action-component-type: Group Header\r\nSubject: Group " + std::to_string(id) +
         "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n--" + outer + "\r\n" + action + "--" + outer +
         "--\r\n--b--\r\n";
}

// A group that goes on while disk space is short keeps no pre-cached files: its member waits for
// the relay to fetch its file, a purge meanwhile leaves a "removed" folder in the member's folder
// of the area, and as the member starts that folder goes, with its line.
TEST_F(DownloadAreaEndToEnd, AGroupsSettingRemovesItsMembersPreCachedFilesFromTheArea) {
  const std::string r = root.Path();
  AddDefaultSettings(SettingLine("_TVKClient_Download_CheckAvailabilitySeconds", "60"));
  const std::string content = GroupOfOne(
      deployment, 60, 61,
      "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" + std::to_string(kPayload.size()) + " " +
          Base() + "/files/payload.bin\r\ncopy __Download/good.bin \"" + r + "/fetched\"",
      "true");
  relay.SetScript(RelayScript(content, 61, "InProcess"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("ItemizedDownloadsAvailable: false (action id 61)", std::chrono::seconds(120)))
      << root.LogText();
  const std::string member = Area() + "/ActionSite/61";
  ASSERT_TRUE(PollUntil([&] { return fs::is_directory(member); }, std::chrono::seconds(30))) << root.LogText();
  WriteFile(member + "/removed/payload", "pre-cached");
  relay.SetScript(RelayScript(content, 61, "Available"));
  EXPECT_TRUE(
      agent.WaitForLog("(group:60,action61) Removed pre-cached files due to setting.", std::chrono::seconds(150)))
      << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:60) ending group action (completed)", std::chrono::seconds(120)))
      << root.LogText();
  EXPECT_EQ(ReadFile(r + "/fetched"), kPayload);
  EXPECT_FALSE(fs::exists(member + "/removed"));
  EXPECT_EQ(CountOf(root.LogText(), "Removed pre-cached files due to setting."), 1u);
  if (HasFailure()) std::cout << root.LogText() << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

}  // namespace
