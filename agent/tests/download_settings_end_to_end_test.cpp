// The download settings in the real agent process against the fake relay: a rate limit changed
// by an action while a download runs is asked of the relay for the next transfer of that
// download, the retry settings decide how often a failing download is tried again, the
// inactivity time-out ends a stalled transfer, and a relay selection cancels a direct download
// its subnet list no longer allows.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

// A paced answer of the relay: the rate the request asked for, and the rate it was sent at.
struct Transfer {
  std::uint64_t askedRate = 0;
  double bytes = 0, seconds = 0;
};

class DownloadSettingsEndToEnd : public AgentEndToEndBase {
 protected:
  DownloadSettingsEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  // The relay offers action `id`'s files 1 and 2 of these sizes to download.
  std::string Script(const std::string& content, int id, std::size_t first, std::size_t second,
                     const std::string& fileOptions) const {
    const std::string prefix = "/qxmirror/downloads/" + std::to_string(id) + "/";
    const std::string state = "aid=" + std::to_string(id) + ",index=";
    return StandardRelayScript(
        deployment, Base(), content,
        {PrefixRoute("/DownloadRequest", "",
                     "1\n" + state + "1,sha1=null,state=Available\n" + state + "2,sha1=null,state=Available\n"),
         "{\"prefix\": " + JsonText(prefix + "1") + ", \"bodySize\": " + std::to_string(first) + fileOptions + "}",
         "{\"prefix\": " + JsonText(prefix + "2") + ", \"bodySize\": " + std::to_string(second) + fileOptions + "}"});
  }
  std::string Download() const {
    const std::string files = Base() + "/files/";
    return "download " + files + "one.bin\r\ndownload " + files + "two.bin\r\n";
  }

  // The failure count of the action's job (its "retry" record), -1 while it has none.
  int RetryCount(int id) const {
    std::error_code error;
    for (const auto& site : std::filesystem::directory_iterator(root.StorageFolder() + "/__Download", error)) {
      const std::string bytes = ReadFile((site.path() / std::to_string(id) / "retry").string());
      if (bytes.size() == 16)
        return (static_cast<unsigned char>(bytes[4]) << 24) | (static_cast<unsigned char>(bytes[5]) << 16) |
               (static_cast<unsigned char>(bytes[6]) << 8) | static_cast<unsigned char>(bytes[7]);
    }
    return -1;
  }
  // The requests for a path starting so, in order.
  std::vector<std::string> RequestsFor(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : relay.Requests())
      if (line.find("\"path\": " + JsonText(prefix)) != std::string::npos) found.push_back(line);
    return found;
  }
  // The paced answer for a path starting so, with the rate its request asked for.
  Transfer Sent(const std::string& prefix) const {
    Transfer transfer;
    const std::regex asked("\"x-tvk-download-bytespersecond\": \"(\\d+)\"");
    const std::regex sent("\"bytes\": (\\d+), \"seconds\": ([0-9.e-]+)");
    for (const std::string& line : relay.Requests()) {
      std::smatch found;
      if (line.find("\"path\": " + JsonText(prefix)) != std::string::npos && std::regex_search(line, found, asked))
        transfer.askedRate = std::stoull(found[1]);
      if (line.find("\"sentPath\": " + JsonText(prefix)) != std::string::npos && std::regex_search(line, found, sent)) {
        transfer.bytes = std::stod(found[1]);
        transfer.seconds = std::stod(found[2]);
      }
    }
    return transfer;
  }
};

TEST_F(DownloadSettingsEndToEnd, RateLimitSetWhileADownloadRunsTakesEffect) {
  const std::string go = root.Path() + "/go";
  AddDefaultSettings(SettingLine("_TVKClient_Download_LimitBytesPerSecond", "100000"));
  const std::string content = ScriptActionsFile(
      deployment, {{51, Download()},
                   {52, "setting \"_TVKClient_Download_LimitBytesPerSecond\"=\"50000\" on \"{now}\" for client", "",
                    "exists file \"" + go + "\""}});
  relay.SetScript(Script(content, 51, 800000, 250000, ", \"honourRateHeader\": true"));

  AgentProcess agent(root, LocalAgent());
  // Once the first file is under way, an action halves the limit.
  ASSERT_TRUE(PollUntil([&] { return !RequestsFor("/qxmirror/downloads/51/1").empty(); }, std::chrono::seconds(60)))
      << root.LogText();
  WriteFile(go, "");
  ASSERT_TRUE(EventLogged("(action:52) DoWork: Action completed.", std::chrono::seconds(30))) << ReadFile(EventLog());
  ASSERT_TRUE(agent.WaitForLog("(action:51) ending action", std::chrono::seconds(60))) << root.LogText();
  EXPECT_EQ(RequestsFor("/qxmirror/downloads/51/2").size(), 1u);
  // The relay records a paced answer after its last byte, which the agent may act on first.
  EXPECT_TRUE(PollUntil([&] { return Sent("/qxmirror/downloads/51/2").bytes > 0; }, std::chrono::seconds(10)));

  const Transfer first = Sent("/qxmirror/downloads/51/1");
  EXPECT_EQ(first.askedRate, 100000u);
  EXPECT_EQ(first.bytes, 800000);
  EXPECT_NEAR(first.bytes / first.seconds, 100000, 10000);
  const Transfer second = Sent("/qxmirror/downloads/51/2");
  EXPECT_EQ(second.askedRate, 50000u);
  EXPECT_EQ(second.bytes, 250000);
  EXPECT_NEAR(second.bytes / second.seconds, 50000, 5000);
  // The relay was asked which files it holds under the plain request paths' application name.
  const std::vector<std::string> asked = RequestsFor("/DownloadRequest");
  ASSERT_FALSE(asked.empty());
  for (const std::string& request : asked)
    EXPECT_NE(request.find("\"User-Agent\": \"Vantor GetPostHTTP\""), std::string::npos) << request;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// An agent stopped while a job is halfway through a file waits for the job to end before it
// exits, and the part it fetched is there for the next run.
TEST_F(DownloadSettingsEndToEnd, AStopDuringADownloadEndsTheJobFirst) {
  const std::string trace = root.Path() + "/job.trace";
  AddDefaultSettings(SettingLine("_TVKClient_JobThread_DebugOutPath", trace));
  relay.SetScript(Script(ScriptActionsFile(deployment, {{55, Download()}}), 55, 2000000, 1000,
                         ", \"bytesPerSecond\": 200000"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !RequestsFor("/qxmirror/downloads/55/1").empty(); }, std::chrono::seconds(60)))
      << root.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_NE(root.LogText().find("Client shutdown (Service manager stop request)"), std::string::npos) << root.LogText();
  // The job saw the stop and ended while the agent waited for it.
  EXPECT_NE(ReadFile(trace).find("HttpHandlerKilled"), std::string::npos) << ReadFile(trace);
}

// A download the relay never serves is tried once and then once per retry the limit allows, at
// once with no minutes between tries; then it fails for good.
class RetryLimitEndToEnd : public DownloadSettingsEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(RetryLimitEndToEnd, DecidesHowOftenAFailingDownloadIsTried) {
  const int limit = GetParam();
  AddDefaultSettings(SettingLine("_TVKClient_Download_RetryLimit", std::to_string(limit)) +
                     SettingLine("_TVKClient_Download_RetryMinutes", "0"));
  relay.SetScript(Script(ScriptActionsFile(deployment, {{61, Download()}}), 61, 1000, 1000,
                         ", \"status\": 503"));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:61) DownloadJobFailed", std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:61) Submitting download request"), static_cast<std::size_t>(limit + 1))
      << root.LogText();
  EXPECT_EQ(RequestsFor("/qxmirror/downloads/61/1").size(), static_cast<std::size_t>(limit + 1)) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Limits, RetryLimitEndToEnd, ::testing::Values(1, 3));

// A relay that fails a download for a while does not fail the action: each failure waits for
// the retry schedule (a minute after the first, two after the second, doubling), and the try
// after the relay has recovered completes the action. The agent runs under a clock the test
// moves on, so that minutes of the schedule pass in seconds.
TEST_F(DownloadSettingsEndToEnd, ADownloadTheRelayFailsForAWhileIsRetriedOnItsScheduleAndCompletes) {
  ASSERT_TRUE(std::filesystem::exists(kFakeTimeLibrary)) << "libfaketime (scripts/packages.txt)";
  const std::string clock = root.Path() + "/clock";
  const std::string trace = root.Path() + "/job.trace";
  AgentOptions options = LocalAgent();
  options.environment = FakeClockEnvironment(root.Path());
  AddDefaultSettings(SettingLine("_TVKClient_JobThread_DebugOutPath", trace));
  const std::string content = ScriptActionsFile(deployment, {{65, Download()}});
  relay.SetScript(Script(content, 65, 1000, 1000, ", \"status\": 500"));

  AgentProcess agent(root, options);
  const std::string first = "/qxmirror/downloads/65/1";
  // Each failure is counted in the job's retry record, and the job is not tried again at once.
  ASSERT_TRUE(PollUntil([&] { return RetryCount(65) == 1; }, std::chrono::seconds(60))) << root.LogText();
  EXPECT_EQ(RequestsFor(first).size(), 1u);
  WriteFile(clock, "+90\n");
  ASSERT_TRUE(PollUntil([&] { return RetryCount(65) == 2; }, std::chrono::seconds(30))) << root.LogText();
  EXPECT_EQ(RequestsFor(first).size(), 2u);
  // The relay recovers; the second failure waits two minutes.
  relay.SetScript(Script(content, 65, 1000, 1000, ""));
  WriteFile(clock, "+240\n");
  ASSERT_TRUE(agent.WaitForLog("(action:65) ending action", std::chrono::seconds(30))) << root.LogText();
  EXPECT_EQ(RequestsFor(first).size(), 3u);
  EXPECT_EQ(RequestsFor("/qxmirror/downloads/65/2").size(), 1u);
  EXPECT_EQ(root.LogText().find("JobFailed"), std::string::npos) << root.LogText();
  EXPECT_EQ(CountOf(ReadFile(trace), "Retrying (action 65): HttpRestartableBadHttpStatus"), 2u) << ReadFile(trace);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A transfer that goes silent half-way is given up after the inactivity time-out set, not the
// default five minutes; the job is reaped, tried again from where it stopped, and the action
// ends with the whole file.
TEST_F(DownloadSettingsEndToEnd, StalledTransferIsStoppedAndTheDownloadGoesOn) {
  AddDefaultSettings(SettingLine("_TVKClient_Download_InactivityTimeout", "2") +
                     SettingLine("_TVKClient_Download_RetryMinutes", "0"));
  relay.SetScript(Script(ScriptActionsFile(deployment, {{71, Download()}}), 71, 300000, 1000,
                         ", \"stallRequests\": [1], \"stallAfter\": 100000, \"stallSeconds\": 120"));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:71) ending action", std::chrono::seconds(90))) << root.LogText();
  double waited = -1;
  const std::regex stalled("\"stalledPath\": \"/qxmirror/downloads/71/1[^\"]*\", \"seconds\": ([0-9.e-]+)");
  // The relay records the stall once it sees the agent's close, which may come after the agent goes on.
  PollUntil([&] {
    for (const std::string& line : relay.Requests()) {
      std::smatch found;
      if (std::regex_search(line, found, stalled)) waited = std::stod(found[1]);
    }
    return waited >= 0;
  }, std::chrono::seconds(10));
  EXPECT_GE(waited, 1.5);
  EXPECT_LT(waited, 60);
  const std::vector<std::string> requests = RequestsFor("/qxmirror/downloads/71/1");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(std::regex_search(requests.back(), std::regex("\"Range\": \"bytes=100000-\""))) << requests.back();
  EXPECT_EQ(RequestsFor("/qxmirror/downloads/71/2").size(), 1u);
  EXPECT_EQ(root.LogText().find("Fatal communication error"), std::string::npos) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace

namespace {

// A direct download under way when the agent selects its relay again (here because an address
// was added, in a network namespace of the test's own): a subnet list that no longer holds the
// address toward the relay cancels it; one that holds it leaves the download alone.
struct SubnetCase {
  const char* subnetList;
  bool cancelled;
};
void PrintTo(const SubnetCase& c, std::ostream* out) { *out << c.subnetList; }

class DirectDownloadAfterRelaySelect : public DownloadSettingsEndToEnd, public ::testing::WithParamInterface<SubnetCase> {
 public:
  // Before the fixture starts the relay, which has to share the namespace.
  static void SetUpTestSuite() { namespaceFailure_ = TestPeer::EnterNetworkNamespace(); }

 protected:
  static inline std::string namespaceFailure_;
};

TEST_P(DirectDownloadAfterRelaySelect, IsCancelledWhenTheSubnetListNoLongerAllowsIt) {
  ASSERT_EQ(namespaceFailure_, "");
  const SubnetCase& param = GetParam();
  const std::string go = root.Path() + "/go";
  AddDefaultSettings(SettingLine("_TVKClient_Download_Direct", "1") +
                     SettingLine("_TVKClient_RelaySelect_AlwaysOnIPListChange", "1") +
                     SettingLine("_TVKClient_RelaySelect_DelayOnIPChange", "0"));
  const std::string content = ScriptActionsFile(
      deployment, {{81, "download " + Base() + "/files/big.bin"},
                   {82,
                    std::string("setting \"_TVKClient_Download_Direct_SubnetList\"=\"") + param.subnetList +
                        "\" on \"{now}\" for client",
                    "", "exists file \"" + go + "\""}});
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {"{\"prefix\": \"/files/big.bin\", \"bodySize\": 6000000, \"bytesPerSecond\": 40000}"}));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return !RequestsFor("/files/big.bin").empty(); }, std::chrono::seconds(60)))
      << root.LogText();
  WriteFile(go, "");
  ASSERT_TRUE(EventLogged("(action:82) DoWork: Action completed.", std::chrono::seconds(30))) << ReadFile(EventLog());
  // A new address: within a minute the agent sees its address list changed and selects again.
  // Each test of the suite adds its own, should they share the namespace.
  static int added = 0;
  const std::string pair = std::to_string(++added);
  TestPeer::Run("ip link add a" + pair + " type veth peer name b" + pair + " && ip addr add 10.9." + pair +
                ".9/24 dev a" + pair + " && ip link set b" + pair + " up && ip link set a" + pair + " up");
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Relay selected:") >= 2; }, std::chrono::seconds(150)))
      << root.LogText();
  const std::string cancelled =
      "The direct download (Action 81) was canceled after Relay Select: the address connected to the relay is changed.";
  if (param.cancelled) {
    ASSERT_TRUE(agent.WaitForLog(cancelled, std::chrono::seconds(10))) << root.LogText();
    // The transfer ended before the relay sent the whole file.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Sent("/files/big.bin").bytes, 0) << "the whole file was sent";
  } else {
    // The first transfer goes on.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(root.LogText().find(cancelled), std::string::npos) << root.LogText();
    EXPECT_EQ(RequestsFor("/files/big.bin").size(), 1u);
  }
  EXPECT_EQ(root.LogText().find("The download from Relay (Action 81)"), std::string::npos) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(SubnetLists, DirectDownloadAfterRelaySelect,
                         ::testing::Values(SubnetCase{"10.0.0.0/8", true}, SubnetCase{"127.0.0.0/8", false}),
                         [](const ::testing::TestParamInfo<SubnetCase>& info) {
                           return info.param.cancelled ? std::string("OtherSubnet") : std::string("SameSubnet");
                         });

}  // namespace
