// The real agent's action history and the computer restart an action asks for, across stops
// (SIGTERM and kill -9): an action that runs unprompted has its history row from its start,
// and a restart whose shutdown command left the computer up is not tried again by each later
// start. The system's shutdown command is a script under the root that notes its calls.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"
#include "testsupport/stored_setting.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class ActionHistoryAndRestart : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    StandInShutdownCommand(root.Path(), ShutdownCalls());
  }
  std::string ShutdownCalls() const { return root.Path() + "/shutdown-calls"; }
  std::string Settings() const { return root.StorageFolder() + "/tvkclient.config"; }
  std::string History(const std::string& query) const {
    // The agent writes the file meanwhile: a query waits for its lock.
    return TestPeer::Run("sqlite3 -cmd '.timeout 10000' '" + root.StorageFolder() +
                         "/__TVKData/__Global/ActionHistory.db' '" + query + "'");
  }
  // The agent started again reached its service loop.
  bool SecondLifeServes() const {
    return PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == 2; }, std::chrono::seconds(60));
  }
  // The global option `name` as the settings file holds it ("<absent>" without one).
  std::string GlobalOption(const std::string& name) const { return GlobalOptionOf(root, name); }
};

// An "action issue date" parameter of the action's script entity, `days` ago.
std::string IssuedDaysAgo(int days) {
  const std::string date =
      TestPeer::TrimTrailingNewlines(TestPeer::Run("date -u -R -d '" + std::to_string(days) + " days ago'"));
  return "action-parameter: \"action issue date\"=\"" + date + "\"\r\n";
}

// An action that ran without asking anyone is in the history from its start: the UI's history
// (the action's rows joined with its state rows) lists it, and its rows are purged with it once
// its issue date is past the days kept. The row survives the stop and is not written twice.
TEST_P(ActionHistoryAndRestart, AnUnpromptedActionIsInTheHistoryFromItsStart) {
  const std::string r = root.Path();
  const std::string named = "action-issuer-name: ann\r\naction-ui-name: Patch%20day\r\n";
  const std::vector<ScriptAction> actions = {
      {71, "folder create \"" + r + "/made71\"", "", "not exists folder \"" + r + "/made71\"",
       named + IssuedDaysAgo(1)},
      {72, "folder create \"" + r + "/made72\"", "", "not exists folder \"" + r + "/made72\"",
       "action-issuer-name: old\r\n" + IssuedDaysAgo(400)}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  const std::string listed =
      "select AH.ActionID, ASH.State from ACTION_HISTORY as AH, ACTION_STATE_HISTORY as ASH "
      "where AH.ActionID = ASH.ActionID order by AH.ActionID";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:71) ending action", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("(action:72) ending action", std::chrono::seconds(60))) << root.LogText();
    // The state rows come with the report that carries the actions' states.
    EXPECT_TRUE(PollUntil([&] { return CountOf(History(listed), "|") == 2; }, std::chrono::seconds(60)))
        << History(listed) << root.LogText();
    EXPECT_EQ(History("select ActionID, IssuerName, ActionName, length(Script) > 0, ScriptType, HadUserInterface, "
                      "IsOffer, IsGroup from ACTION_HISTORY order by ActionID"),
              "71|ann|Patch day|1|x-Tarnel-Windows-Shell|0|0|0\n72|old||1|x-Tarnel-Windows-Shell|0|0|0\n");
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(SecondLifeServes()) << root.LogText();
  // The start-up purge takes the action issued 400 days ago, its state rows with it.
  EXPECT_EQ(History("select ActionID from ACTION_HISTORY"), "71\n");
  EXPECT_EQ(History("select count(*) from ACTION_STATE_HISTORY where ActionID = 72"), "0\n");
  EXPECT_NE(History(listed).find("71|"), std::string::npos) << History(listed);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(CountOf(root.LogText(), "(action:71) ending action"), 1u) << root.LogText();
}

// A restart asked for by an action runs the system's shutdown command once; when the computer
// stays up, the next start of the agent sees the attempt in the global options and does not run
// the command again. What an earlier agent left as a client setting of that name goes.
TEST_P(ActionHistoryAndRestart, AShutdownCommandThatLeftTheComputerUpIsNotRunAgainAtTheNextStart) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {{61, "restart 60"}})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return !ReadFile(ShutdownCalls()).empty(); }, std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_EQ(GlobalOption("AttemptedRestart"), "1");
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  const std::string first = ReadFile(ShutdownCalls());
  EXPECT_EQ(first, "-r +1 Vantor Restart (Force count:1) from ActionID 61\n");
  // As an agent before this one wrote it.
  WriteFile(Settings(), ReadFile(Settings()) +
                            "\n[Software\\Vantor\\MastrelClient\\Settings\\Client\\AttemptedRestart]\nvalue = 1\n");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(SecondLifeServes()) << root.LogText();
  // Without the attempt seen the command ran again within a second of the start.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  EXPECT_EQ(ReadFile(ShutdownCalls()), first) << root.LogText();
  EXPECT_EQ(GlobalOption("AttemptedRestart"), "0");
  EXPECT_EQ(TestPeer::StoredSetting(Settings(), "Client", "AttemptedRestart"), "none\n");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, ActionHistoryAndRestart,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGKILL", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
