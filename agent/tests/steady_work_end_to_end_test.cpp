// A long-running agent on one kind of steady work, run as the real process against the fake
// relay: what it posts and stores stays bounded by what changed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

const std::string kPayload = "the payload\n";

// The reports from the `from`th on that carry the action's state line.
std::vector<std::string> ActionLinesFrom(const std::vector<std::string>& reports, std::size_t from, int id) {
  std::vector<std::string> lines;
  for (std::size_t i = from; i < reports.size(); ++i) {
    const std::string line = LastActionResultLine({reports[i]}, id);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class WaitingDownloadEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  WaitingDownloadEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  std::string Flip() const { return root.Path() + "/flip"; }
  // The shipped minimum time between reports (none in the tests' defaults) set to `seconds`.
  void SetMinimumReportInterval(int seconds) {
    const std::string defaults = root.StorageFolder() + "/tvkclient.config.default";
    std::string settings = ReadFile(defaults);
    const std::string none = SettingLine("_TVKClient_Report_MinimumInterval", "0");
    settings.replace(settings.find(none), none.size(),
                     SettingLine("_TVKClient_Report_MinimumInterval", std::to_string(seconds)));
    CoreTests::WriteFile(defaults, settings);
  }
  // Flips the fact `count` times, each time waiting for the report it brings: the passes of
  // several minimum intervals go by.
  void FlipFact(int count) {
    for (int flip = 0; flip < count; ++flip) {
      const std::size_t before = Reports().size();
      if (std::filesystem::exists(Flip()))
        std::filesystem::remove(Flip());
      else
        CoreTests::WriteFile(Flip(), "x");
      ASSERT_TRUE(PollUntil([&] { return Reports().size() > before; }, std::chrono::seconds(60))) << flip;
    }
  }
};

constexpr int kFlips = 6;

// An action whose download the relay never gets is reported once as waiting: the passes that
// find it still waiting change nothing the relay hears of, so no report is posted for it alone
// and those that other changes bring (a fact flipped from outside) carry no line of it. A stop
// while it waits changes none of that in the next life, and the action neither runs nor fetches.
TEST_P(WaitingDownloadEndToEnd, AWaitingDownloadIsReportedOnce) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {61, "prefetch good.bin sha1:" + GatherTests::Sha1Hex(kPayload) + " size:" + std::to_string(kPayload.size()) +
               " " + Base() + "/files/payload.bin\r\ncopy __Download/good.bin \"" + r + "/fetched\""}};
  std::string content = ScriptActionsFile(deployment, actions);
  content.insert(content.rfind("--b--"), PlainItem(41, "exists file \"" + Flip() + "\""));
  relay.SetScript(StandardRelayScript(
      deployment, Base(), content,
      {PrefixRoute("/DownloadRequest", "", "1\naid=61,index=1,sha1=null,state=InProcess\n")}));
  SetMinimumReportInterval(2);
  std::size_t lifeStart = 0;
  for (int life = 0; life < 2; ++life) {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
    std::vector<std::string> reports;
    if (life == 0) {
      ASSERT_TRUE(PollUntil([&] {
        reports = Reports();
        return LastResultLine(reports, 61).find(":s=Waiting:") != std::string::npos;
      }, std::chrono::seconds(90))) << root.LogText();
    } else {
      // The start's own report comes first.
      ASSERT_TRUE(PollUntil([&] { return Reports().size() > lifeStart; }, std::chrono::seconds(60)))
          << root.LogText();
    }
    const std::size_t waiting = Reports().size();
    FlipFact(kFlips);
    reports = Reports();
    // Each report after the action's waiting line is one a flip brought.
    EXPECT_LE(reports.size() - waiting, static_cast<std::size_t>(kFlips)) << life;
    const std::vector<std::string> later = ActionLinesFrom(reports, life == 0 ? waiting : lifeStart, 61);
    // The new life may tell the relay once more where the action stands; no more.
    EXPECT_LE(later.size(), life == 0 ? 0u : 1u) << life << ": " << later.size() << " of "
                                                 << reports.size() - waiting << ": " << later.front();
    EXPECT_NE(LastResultLine(reports, 61).find(":s=Waiting:"), std::string::npos) << LastResultLine(reports, 61);
    lifeStart = reports.size();
    agent.Signal(life == 0 ? GetParam().signal : SIGTERM);
    if (life == 0)
      agent.Wait();
    else
      EXPECT_EQ(agent.Wait(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(r + "/fetched"));
  EXPECT_EQ(root.LogText().find("(action:61) ending action"), std::string::npos);
  if (HasFailure()) std::cout << root.LogText() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Signals, WaitingDownloadEndToEnd,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

class HistoryPurgeEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string History(const std::string& query) const {
    // The agent writes the file meanwhile: a query waits for its lock.
    return TestPeer::Run("sqlite3 -cmd '.timeout 10000' '" + root.StorageFolder() +
                         "/__TVKData/__Global/ActionHistory.db' '" + query + "'");
  }
  std::string StateRows() const {
    // Each action's rows and the run each counts (0: reported before it ran).
    return History("select ActionID, ActiveCount from ACTION_STATE_HISTORY order by ActionID, TotalActiveCount");
  }
};

// An "action issue date" parameter of the action's script entity, `days` from now (real time).
std::string IssuedInDays(int days) {
  const std::string date =
      TestPeer::TrimTrailingNewlines(TestPeer::Run("date -u -R -d '" + std::to_string(days) + " days'"));
  return "action-parameter: \"action issue date\"=\"" + date + "\"\r\n";
}

// An agent that runs for days purges its action history once a day, as it does at its start:
// with one day kept, the clock moved two days on takes the rows of an action issued before, the
// agent still running; an action issued since keeps its rows, and a stop and start afterwards
// loses none of them and runs neither action again.
TEST_P(HistoryPurgeEndToEnd, TheHistoryIsPurgedOnceADayWhileTheAgentRuns) {
  ASSERT_TRUE(std::filesystem::exists(kFakeTimeLibrary)) << "libfaketime (scripts/packages.txt)";
  const std::string r = root.Path();
  AgentOptions options = LocalAgent();
  options.environment = FakeClockEnvironment(r);
  AddDefaultSettings(SettingLine("_TVKClient_ActionManager_HistoryKeepDays", "1"));
  const std::vector<ScriptAction> actions = {
      {71, "folder create \"" + r + "/made71\"", "", "not exists folder \"" + r + "/made71\"", IssuedInDays(0)},
      {72, "folder create \"" + r + "/made72\"", "",
       "exists file \"" + r + "/go72\" and not exists folder \"" + r + "/made72\"", IssuedInDays(2)}};
  const std::string script = StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions));
  relay.SetScript(script);
  {
    AgentProcess agent(root, options);
    ASSERT_TRUE(agent.WaitForLog("(action:71) ending action", std::chrono::seconds(60))) << root.LogText();
    // The state rows come with the report that carries the action's state.
    ASSERT_TRUE(PollUntil([&] { return StateRows() == "71|1\n72|0\n"; }, std::chrono::seconds(60)))
        << StateRows() << root.LogText();
    EXPECT_EQ(History("select ActionID from ACTION_HISTORY"), "71\n");
    // Two days on, for the computer and the server alike: the registration the local clock
    // makes due moves the agent's server time on. Action 72, issued then, runs.
    relay.SetScript("{\"dateOffset\": 172800, " + script.substr(1));
    CoreTests::WriteFile(r + "/clock", "+172800\n");
    EXPECT_TRUE(agent.WaitForLog("Increasing apparent server time by", std::chrono::seconds(90))) << root.LogText();
    CoreTests::WriteFile(r + "/go72", "");
    ASSERT_TRUE(agent.WaitForLog("(action:72) ending action", std::chrono::seconds(90))) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return StateRows() == "72|1\n"; }, std::chrono::seconds(60)))
        << StateRows() << root.LogText();
    EXPECT_EQ(History("select ActionID from ACTION_HISTORY"), "72\n");
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  AgentProcess agent(root, options);
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == 2; },
                        std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_EQ(History("select ActionID from ACTION_HISTORY"), "72\n");
  EXPECT_EQ(StateRows(), "72|1\n");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  const std::string log = root.LogText();
  for (const int id : {71, 72}) EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") ending action"), 1u) << id;
  EXPECT_EQ(log.find("Action history purge failed"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, HistoryPurgeEndToEnd,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
