// Download actions that wait, run by the real agent process against the fake relay: for servers
// too old to fetch their files, and past their end time while the relay has not got their files.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

const std::string kPayload = "the payload\n";

TestPeer::FakeRelayOptions WithVersions(const std::string& versions) {
  TestPeer::FakeRelayOptions options;
  options.versions = versions;
  return options;
}

std::vector<std::string> PathsStartingWith(const std::vector<std::string>& paths, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& path : paths)
    if (path.rfind(start, 0) == 0) found.push_back(path);
  return found;
}

struct VersionCase {
  const char* name;
  // "server,relay" as the registration answers report them.
  const char* versions;
  bool runs;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class DownloadVersionGate : public AgentEndToEndBase, public ::testing::WithParamInterface<VersionCase> {
 protected:
  DownloadVersionGate() : AgentEndToEndBase(WithVersions(GetParam().versions)) {}
};

// A download whose file is still to be fetched waits with status 209 while the registration
// server or the relay predates 7.2: no download is asked of the relay and the action does not
// start. A current relay and server fetch it and the action runs.
TEST_P(DownloadVersionGate, PendingDownloadsWaitForServersOf72) {
  const VersionCase& c = GetParam();
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {61, "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" + std::to_string(kPayload.size()) +
               " " + Base() + "/files/payload.bin\r\ncopy __Download/good.bin \"" + r + "/prefetched\""},
      // Fetches nothing: it runs whatever the versions.
      {62, "folder create \"" + r + "/plain\""}};
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, actions),
      {PrefixRoute("/DownloadRequest", "", "1\naid=61,index=1,sha1=null,state=Available\n"),
       PrefixRoute("/qxmirror/downloads/", "", kPayload), PrefixRoute("/files/payload.bin", "", kPayload)}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("(action:62) ending action", std::chrono::seconds(60))) << root.LogText();
  std::vector<std::string> reports;
  if (c.runs) {
    EXPECT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(90))) << root.LogText();
    EXPECT_EQ(ReadFile(r + "/prefetched"), kPayload);
    EXPECT_FALSE(PathsStartingWith(RequestedPaths(), "/DownloadRequest").empty());
    EXPECT_TRUE(PollUntil([&] {
      reports = Reports();
      return LastResultLine(reports, 61).find(":fac=1:") != std::string::npos;
    }, std::chrono::seconds(60))) << LastResultLine(reports, 61);
  } else {
    // The relay hears of the waiting action; passes go by, and still nothing is fetched.
    EXPECT_TRUE(PollUntil([&] {
      reports = Reports();
      return LastResultLine(reports, 61).find(":s=Waiting:") != std::string::npos;
    }, std::chrono::seconds(60))) << LastResultLine(reports, 61);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    reports = Reports();
    const std::string line = LastResultLine(reports, 61);
    for (const char* part : {":constrained=1:", ":fac=0:", ":act=0:", ":s=Waiting:"})
      EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
    EXPECT_NE(root.LogText().find("(action:61) Non-Distributed - DownloadsAvailable"), std::string::npos);
    EXPECT_TRUE(PathsStartingWith(RequestedPaths(), "/DownloadRequest").empty());
    EXPECT_TRUE(PathsStartingWith(RequestedPaths(), "/qxmirror/downloads/").empty());
    EXPECT_FALSE(std::filesystem::exists(r + "/prefetched"));
    EXPECT_EQ(root.LogText().find("(action:61) ending action"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_directory(r + "/plain"));
  if (HasFailure()) {
    std::cout << LastResultLine(reports, 61) << "\n" << root.LogText() << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, DownloadVersionGate,
                         ::testing::Values(VersionCase{"Current", TestPeer::kCurrentVersions, true},
                                           VersionCase{"OldRelay", "11.0.5.203,7.1.1.0", false},
                                           VersionCase{"OldServer", "7.1.0.0,11.0.5.203", false},
                                           VersionCase{"Unknown", "", false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

class ActionExpiryEndToEnd : public AgentEndToEndBase {
 protected:
  ActionExpiryEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
};

// An action whose end time passes while it waits for the relay to get its files stops being
// relevant: it leaves the pending list, the relay is told it expired, and it never runs.
TEST_F(ActionExpiryEndToEnd, AnActionThatExpiresWhileItWaitsIsReportedToTheRelay) {
  const std::string r = root.Path();
  const std::string end =
      TestPeer::TrimTrailingNewlines(TestPeer::Run("date -d '40 seconds' '+%a, %d %b %Y %H:%M:%S'"));
  const std::vector<ScriptAction> actions = {
      {71,
       "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" + std::to_string(kPayload.size()) + " " +
           Base() + "/files/payload.bin\r\ncopy __Download/good.bin \"" + r + "/expired\"",
       "action-end-time: " + end + "\r\n"}};
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, actions),
      {PrefixRoute("/DownloadRequest", "", "1\naid=71,index=1,sha1=null,state=InProcess\n"),
       PrefixRoute("/qxmirror/downloads/71/expired", "\"x-vantor-zozureva-status\": \"1\"", ""),
       PrefixRoute("/files/payload.bin", "", kPayload)}));
  AgentProcess agent(root, LocalAgent());
  // Each wait is for its event, with room for a loaded machine; only the action's end time is
  // a clock, and it passes whatever the load.
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
  // It waits for the relay first.
  ASSERT_TRUE(PollUntil([&] { return !PathsStartingWith(RequestedPaths(), "/DownloadRequest").empty(); },
                        std::chrono::seconds(120)))
      << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("NotifyActionExpiration: Notification sent for action id 71", std::chrono::seconds(300)))
      << root.LogText();
  EXPECT_EQ(PathsStartingWith(RequestedPaths(), "/qxmirror/downloads/71/expired"),
            std::vector<std::string>{"/qxmirror/downloads/71/expired"});
  EXPECT_TRUE(EventLogged("removed from pending list (no longer relevant)", std::chrono::seconds(120)))
      << ReadFile(EventLog());
  // No longer relevant, it is reported so and asked of the relay no more.
  std::vector<std::string> reports;
  EXPECT_TRUE(PollUntil([&] {
    reports = Reports();
    return LastResultLine(reports, 71).find(":s=Not Relevant:") != std::string::npos;
  }, std::chrono::seconds(180))) << LastResultLine(reports, 71);
  const std::size_t asked = PathsStartingWith(RequestedPaths(), "/DownloadRequest").size();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  EXPECT_EQ(PathsStartingWith(RequestedPaths(), "/DownloadRequest").size(), asked);
  EXPECT_FALSE(std::filesystem::exists(r + "/expired"));
  EXPECT_EQ(root.LogText().find("(action:71) ending action"), std::string::npos);
  if (HasFailure()) std::cout << LastResultLine(reports, 71) << "\n" << root.LogText() << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

}  // namespace
