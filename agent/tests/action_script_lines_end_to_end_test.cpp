// How the real agent carries out the lines of its action scripts, against the fake relay: a line
// that is no command refuses its action before any line runs, a waited process that its time-out
// ends gives its action the status of how it ended, and a stop during a long run of quick
// commands ends the agent between two of them, the action neither run twice nor lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
namespace fs = std::filesystem;

class ActionScriptLinesEndToEnd : public AgentEndToEndBase {
 protected:
  ActionScriptLinesEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
};

// Each action's end reaches the relay as its state line: the unknown line's action is refused
// with the parser's text before its first line could make anything, the two waits ended at their
// time-out are told apart, and an ordinary action beside them runs to its end.
TEST_F(ActionScriptLinesEndToEnd, EachActionEndsWithTheStatusOfHowItsLinesEnded) {
  const std::string r = root.Path();
  struct Expected {
    ScriptAction action;
    std::vector<std::string> parts;  // of its state line at the relay
    std::string logLine;
  };
  const std::vector<Expected> expected = {
      {{61, "folder create \"" + r + "/first61\"\r\nfrobnicate the widget\r\nfolder create \"" + r + "/after61\""},
       {":constrained=1:", ":sysconstraint=26:"},
       "ActionLogMessage: (action:61) Unknown action command."},
      // The override's time-out and disposition hold for the later waits of the action.
      {{64, "override wait\r\ntimeout_seconds=1\r\ndisposition=terminate\r\nwait /bin/true\r\nwait /bin/sleep 30"},
       {":constrained=1:", ":sysconstraint=38:"},
       "Command failed (process killed after timeout) wait /bin/sleep 30 (action:64)"},
      {{65, "override wait\r\ntimeout_seconds=1\r\nwait /bin/true\r\nwait /bin/sleep 5"},
       {":constrained=1:", ":sysconstraint=39:"},
       "Command failed (process abandoned after timeout) wait /bin/sleep 5 (action:65)"},
      {{66, "folder create \"" + r + "/made66\"", "", "not exists folder \"" + r + "/made66\""},
       {":s=Executed:", ":constrained=0:"},
       "Command succeeded folder create \"" + r + "/made66\" (action:66)"},
      // The gather interval's number is substituted like any command's argument.
      {{69, "site gather schedule seconds {1800+1800}\r\nfolder create \"" + r + "/made69\"", "",
        "not exists folder \"" + r + "/made69\""},
       {":s=Executed:", ":constrained=0:"},
       "Command succeeded site gather schedule seconds 3600 (action:69)"},
  };
  std::vector<ScriptAction> actions;
  for (const Expected& e : expected) actions.push_back(e.action);
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  AgentProcess agent(root, LocalAgent());
  for (const Expected& e : expected) {
    const int id = e.action.id;
    EXPECT_TRUE(agent.WaitForLog(e.logLine, std::chrono::seconds(90))) << id << "\n" << root.LogText();
    for (const std::string& part : e.parts)
      EXPECT_TRUE(ReportedAfter(0, id, part)) << id << " " << part << "\n" << LastResultLine(Reports(), id);
  }
  const std::string log = root.LogText();
  EXPECT_FALSE(fs::exists(r + "/first61"));
  EXPECT_FALSE(fs::exists(r + "/after61"));
  EXPECT_EQ(CountOf(log, "(action:61) starting action"), 0u) << log;
  for (const int id : {64, 65, 66, 69}) EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") starting action"), 1u) << id;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Action 67 is a long run of quick commands, each making one folder; the agent is stopped
// (SIGTERM, kill -9) while it runs. A SIGTERM ends the agent between two commands, well before
// the run's end; either way the next start ends the action once, as interrupted by the stop,
// reports it, and runs none of its lines again. Marker action 68 runs after the scan that would
// have taken 67 again.
class ActionScriptLinesStop : public ActionScriptLinesEndToEnd, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ActionScriptLinesStop, AStopDuringALongRunOfQuickCommandsEndsTheAgentAndTheActionRunsOnce) {
  const std::string r = root.Path();
  const std::string made = r + "/made";
  fs::create_directories(made);
  constexpr int kLines = 20000;
  std::string script;
  for (int line = 1; line <= kLines; ++line) script += "folder create \"" + made + "/" + std::to_string(line) + "\"\r\n";
  const std::string marker = r + "/marker68";
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {{67, script}, {68, "run /bin/true", "", "exists file \"" + marker + "\""}})));
  const auto folders = [&] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(made)) count += entry.is_directory() ? 1 : 0;
    return count;
  };
  std::size_t madeBeforeTheStop = 0;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return folders() >= 50; }, std::chrono::seconds(120))) << root.LogText();
    agent.Signal(GetParam().signal);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), GetParam().signal == SIGTERM ? 0 : 128 + SIGKILL)
        << agent.StandardError();
    madeBeforeTheStop = folders();
  }
  EXPECT_LT(madeBeforeTheStop, static_cast<std::size_t>(kLines)) << "the stop waited for the whole run";
  EXPECT_FALSE(fs::exists(made + "/" + std::to_string(kLines)));
  if (GetParam().signal == SIGTERM) {
    EXPECT_NE(root.LogText().find("Client shutdown (Service manager stop request)"), std::string::npos);
  }

  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(agent.WaitForLog("(action:67) ending action (client restarted)", std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(ReportedAfter(seen, 67, ":s=Failed:")) << LastResultLine(Reports(), 67);
  CoreTests::WriteFile(marker, "");
  EXPECT_TRUE(agent.WaitForLog("(action:68) ending action", std::chrono::seconds(60))) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "(action:67) starting action"), 1u);
  EXPECT_EQ(CountOf(log, "(action:67) ending action"), 1u);
  EXPECT_EQ(folders(), madeBeforeTheStop) << "a line ran again";
}

INSTANTIATE_TEST_SUITE_P(Signals, ActionScriptLinesStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
