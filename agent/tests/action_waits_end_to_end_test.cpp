// Download actions that wait, run by the real agent process against the fake relay: for servers
// too old to fetch their files, past their end time while the relay has not got their files,
// while the relay is still fetching them (asked again when the window ends or the relay pings),
// and over the download size limit (held until the limit changes).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

// How the relay first answers for an action's file, and what has the agent ask again.
struct FetchingCase {
  const char* name;
  // The relay's first word for the file: it is still fetching it, or has no room to.
  const char* firstState;
  // The relay's ping says it has the file; without one the agent asks when the window ends.
  bool ping;
};

void PrintTo(const FetchingCase& c, std::ostream* out) { *out << c.name; }

class RelayStillFetching : public InNetworkNamespace,
                           public AgentEndToEndBase,
                           public ::testing::WithParamInterface<FetchingCase> {
 protected:
  RelayStillFetching() : AgentEndToEndBase(CurrentRelayOptions()) {}
  std::string Script(const std::string& content, const std::string& state) const {
    const std::string answer = "1\naid=81,index=1,sha1=null,state=" + state + "\n";
    return StandardRelayScript(deployment, Base(), content,
                               {PrefixRoute("/DownloadRequest", "", answer),
                                PrefixRoute("/qxmirror/downloads/81/", "", kPayload),
                                PrefixRoute("/files/payload.bin", "", kPayload)});
  }
  std::size_t Asked() const { return PathsStartingWith(RequestedPaths(), "/DownloadRequest").size(); }
};

// An action whose file the relay is still fetching waits on the pending list, and is asked
// about again: at the end of its window (here the shortest, a minute) or at once when the relay
// pings. Once the relay has the file the action fetches it and runs, once, with the relay's bytes.
TEST_P(RelayStillFetching, TheActionIsAskedAgainAndRunsOnceWithTheRelaysFile) {
  ASSERT_EQ(failure, "");
  const FetchingCase& c = GetParam();
  const std::string r = root.Path();
  // With a ping the window is the longest: only the ping can have the agent ask again in time.
  AddDefaultSettings(SettingLine("_TVKClient_Download_CheckAvailabilitySeconds", c.ping ? "3600" : "60"));
  const std::string content = ScriptActionsFile(
      deployment, {{81, "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" +
                            std::to_string(kPayload.size()) + " " + Base() +
                            "/files/payload.bin\r\ncopy __Download/good.bin \"" + r +
                            "/fetched\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runs'\""}});
  relay.SetScript(Script(content, c.firstState));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("ItemizedDownloadsAvailable: false (action id 81)", std::chrono::seconds(120)))
      << root.LogText();
  ASSERT_EQ(Asked(), 1u) << root.LogText();
  if (std::string(c.firstState) == "ActiveDownloadsNoSpace") {
    EXPECT_TRUE(agent.WaitForLog("(action:81) ActiveDownloadsNoSpace - try again in 10 minutes")) << root.LogText();
  }
  relay.SetScript(Script(content, "Available"));
  if (c.ping) {
    // The ping is handled between passes, after the pass that put the action on the list.
    SendDatagram(Tvk11(1, 8, 81, 0));
    EXPECT_TRUE(agent.WaitForLog("DownloadPing command received (ID=81)")) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return Asked() == 2; }, std::chrono::seconds(60))) << root.LogText();
  } else {
    // Inside the window nothing is asked, pass after pass.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    EXPECT_EQ(Asked(), 1u) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return Asked() >= 2; }, std::chrono::seconds(150))) << root.LogText();
  }
  EXPECT_TRUE(agent.WaitForLog("(action:81) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/fetched"), kPayload);
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs") == "run\n"; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(r + "/runs"), "run\n");
  EXPECT_EQ(CountOf(root.LogText(), "(action:81) ending action"), 1u);
  EXPECT_EQ(PathsStartingWith(RequestedPaths(), "/qxmirror/downloads/81/").size(), 1u);
  if (HasFailure()) {
    std::cout << root.LogText() << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, RelayStillFetching,
                         ::testing::Values(FetchingCase{"InProcessOnce", "InProcess", false},
                                           FetchingCase{"NotAvailableOnce", "NotAvailable", false},
                                           FetchingCase{"ActiveDownloadsNoSpaceOnce", "ActiveDownloadsNoSpace", false},
                                           FetchingCase{"InProcessThenPing", "InProcess", true}),
                         [](const ::testing::TestParamInfo<FetchingCase>& info) {
                           return std::string(info.param.name);
                         });

class SizeLimitEndToEnd : public AgentEndToEndBase {
 protected:
  SizeLimitEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
};

// An action whose files are over the download size limit says so once and waits quietly: the
// log keeps what the other actions write beside it. An action that raises the limit lets it
// fetch its file and run, once.
TEST_F(SizeLimitEndToEnd, AnActionOverTheLimitWaitsQuietlyUntilTheLimitChanges) {
  const std::string r = root.Path();
  AddDefaultSettings(SettingLine("_TVKClient_Download_SizeLimitMB", "0"));
  const std::vector<ScriptAction> actions = {
      {91, "prefetch big.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" + std::to_string(kPayload.size()) +
               " " + Base() + "/files/payload.bin\r\ncopy __Download/big.bin \"" + r +
               "/fetched\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runs'\""},
      {92, "folder create \"" + r + "/ran92\""},
      {93, "setting \"_TVKClient_Download_SizeLimitMB\"=\"10\" on \"{now}\" for client", "",
       "exists file \"" + r + "/raise\""}};
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, actions),
      {PrefixRoute("/DownloadRequest", "", "1\naid=91,index=1,sha1=null,state=Available\n"),
       PrefixRoute("/qxmirror/downloads/91/", "", kPayload), PrefixRoute("/files/payload.bin", "", kPayload)}));
  AgentProcess agent(root, LocalAgent());
  const std::string limited = "(action:91) JobSizeLimited - try again when Download Limit changes";
  ASSERT_TRUE(agent.WaitForLog(limited, std::chrono::seconds(120))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:92) ending action", std::chrono::seconds(60))) << root.LogText();
  // A minute of passes: the line stays alone, and so does what action 92 wrote.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  EXPECT_EQ(CountOf(root.LogText(), limited), 1u);
  EXPECT_EQ(CountOf(root.LogText(), "(action:92) ending action"), 1u);
  EXPECT_FALSE(std::filesystem::exists(r + "/fetched"));
  EXPECT_TRUE(PathsStartingWith(RequestedPaths(), "/qxmirror/downloads/91/").empty());

  CoreTests::WriteFile(r + "/raise", "");
  EXPECT_TRUE(agent.WaitForLog("(action:93) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:91) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/fetched"), kPayload);
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs") == "run\n"; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(r + "/runs"), "run\n");
  EXPECT_EQ(CountOf(root.LogText(), limited), 1u);
  EXPECT_EQ(CountOf(root.LogText(), "(action:91) ending action"), 1u);
  if (HasFailure()) std::cout << root.LogText() << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

}  // namespace
