// The real agent stopped and started again against the fake relay: a clean stop keeps the
// stored action site with its actions' states, an action cut off by a stop is ended once as
// "client restarted" and not run again, and results whose post went unanswered are posted again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

class AgentRestartEndToEnd : public AgentEndToEndBase {
 protected:
  AgentRestartEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}

  std::size_t Requested(const std::string& start) const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths())
      if (path.rfind(start, 0) == 0) ++count;
    return count;
  }
  void Dump() const {
    std::cout << root.LogText() << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
};

// The part of an action's report line that says its state (":s=...:").
std::string StateOf(const std::string& line) {
  const std::size_t at = line.find(":s=");
  return at == std::string::npos ? std::string() : line.substr(at, line.find(':', at + 1) - at + 1);
}


// Runs two actions, stops cleanly and starts again twice: the stored site loads, nothing is
// gathered again, and the full report that the relay asks for after each restart carries the
// actions' states as they were; neither action runs again.
TEST_F(AgentRestartEndToEnd, ACleanRestartKeepsTheSiteItsActionsStatesAndTheirRunCounts) {
  const std::string r = root.Path();
  const std::string content = ScriptActionsFile(deployment, RunOnceActions(r));
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  std::string state91, state92;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:91) ending action", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("(action:92) ending action", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] {
      const std::vector<std::string> all = Reports();
      state91 = StateOf(LastResultLine(all, 91));
      state92 = StateOf(LastResultLine(all, 92));
      return state91 == ":s=Failed:" && state92 == ":s=Executed:";
    }, std::chrono::seconds(60))) << state91 << " " << state92 << "\n" << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0);
  }
  const std::size_t filesFetched = Requested("/files/actions.qvf");
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {FullReportRegistrationRoute()}));
  for (unsigned life = 0; life < 2; ++life) {
    const std::size_t seen = Reports().size();
    AgentProcess agent(root, LocalAgent());
    std::vector<std::string> after;
    EXPECT_TRUE(PollUntil([&] {
      const std::vector<std::string> all = Reports();
      after.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
      return !LastResultLine(after, 91).empty() && !LastResultLine(after, 92).empty();
    }, std::chrono::seconds(60))) << life;
    EXPECT_EQ(StateOf(LastResultLine(after, 91)), state91) << LastResultLine(after, 91);
    EXPECT_EQ(StateOf(LastResultLine(after, 92)), state92) << LastResultLine(after, 92);
    EXPECT_NE(root.LogText().find("Full Report posted successfully"), std::string::npos);
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0);
  }
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "Initializing Site: vuzazuvede"), 3u);
  EXPECT_EQ(log.find("CRC mismatch"), std::string::npos);
  EXPECT_EQ(ReadFile(r + "/runs91"), "ran\n");
  EXPECT_EQ(CountOf(log, "(action:91) ending action"), 1u);
  EXPECT_EQ(CountOf(log, "(action:92) ending action"), 1u);
  EXPECT_EQ(Requested("/files/actions.qvf"), filesFetched);
  if (HasFailure()) Dump();
}

class AgentStopDuringWork : public AgentRestartEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// An action stopped in the middle of its "wait" is ended once, as "client restarted", at the
// next start, and its script does not run a second time. After kill -9 what the site holds is
// the save made when the action was taken.
TEST_P(AgentStopDuringWork, AnInterruptedActionEndsOnceAsClientRestartedAndDoesNotRunAgain) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {HeldAction(r, 95)};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(r + "/runs95"); }, std::chrono::seconds(60)))
        << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  // The script's process outlives the agent; it ends now.
  CoreTests::WriteFile(r + "/release95", "");
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(agent.WaitForLog("(action:95) ending action (client restarted)", std::chrono::seconds(60)))
      << root.LogText();
  // The relay hears that it ended.
  EXPECT_TRUE(ReportedAfter(seen, 95, ":s=Failed:")) << LastResultLine(Reports(), 95);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "(action:95) ending action"), 1u);
  EXPECT_EQ(ReadFile(r + "/runs95"), "started\n");
  EXPECT_EQ(log.find("CRC mismatch"), std::string::npos);
  if (HasFailure()) Dump();
}

// Results whose post the relay never answered, because the agent was stopped, are posted
// again after the restart.
TEST_P(AgentStopDuringWork, ResultsOfAPostLeftUnansweredAreSentAgainAfterTheRestart) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {97, "folder create \"" + r + "/made97\"", "", "not exists folder \"" + r + "/made97\""}};
  const std::string content = ScriptActionsFile(deployment, actions);
  // Posts get their answer's head and then nothing.
  relay.SetScript(StandardRelayScript(
      deployment, Base(), content,
      {"{\"prefix\": \"/cgi-bin/post.exe\", \"stall\": true, \"stallAfter\": 0, \"stallSeconds\": 60, "
       "\"contentLength\": 10}"}));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:97) ending action", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(ReportedAfter(0, 97, ":s=Executed:")) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  // The result sent and not acknowledged is still there for the next report.
  EXPECT_TRUE(std::filesystem::exists(ActionSiteFolder() + "/__" + std::to_string(0x80000000u + 97) + ".qtp"));
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(ReportedAfter(seen, 97, ":s=Executed:")) << LastResultLine(Reports(), 97);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
  EXPECT_EQ(CountOf(root.LogText(), "(action:97) ending action"), 1u);
  if (HasFailure()) Dump();
}

// Actions still relevant after their run, each killed (kill -9) the moment its end is logged,
// one per life of the agent, and so also the moment a start-up ends one cut off by the kill
// before: whatever instant of an end the kill lands on, the next life sees that the action was
// taken, and no script runs a second time.
TEST_F(AgentRestartEndToEnd, AnActionKilledAsItEndsDoesNotRunAgain) {
  const std::string r = root.Path();
  std::vector<ScriptAction> actions;
  for (int id = 81; id <= 88; ++id)
    actions.push_back({id, "wait /bin/sh -c \"echo ran >> " + r + "/runs" + std::to_string(id) + "\""});
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  // The reports before each action's life: its end is reported from that life on, in a later
  // life, or by its own when the kill lands after the report went out (the relay has it then,
  // and a later report says only what changed since).
  std::vector<std::size_t> before;
  for (const ScriptAction& action : actions) {
    before.push_back(Reports().size());
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(action.id) + ") ending action", std::chrono::seconds(60)))
        << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  {
    // A last life by which every action has its state reported, then a clean stop.
    AgentProcess agent(root, LocalAgent());
    for (std::size_t i = 0; i < actions.size(); ++i)
      EXPECT_TRUE(ReportedAfter(before[i], actions[i].id, ":s=Failed:")) << LastResultLine(Reports(), actions[i].id);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
  }
  const std::string log = root.LogText();
  for (const ScriptAction& action : actions) {
    const std::string n = std::to_string(action.id);
    // A kill before its script started leaves it ended without a run, or, before it was
    // recorded as the active action, taken again: either way its script runs at most once.
    const std::string runs = ReadFile(r + "/runs" + n);
    EXPECT_TRUE(runs == "ran\n" || runs.empty()) << n << ": " << runs;
    EXPECT_LE(CountOf(log, "Command started - wait /bin/sh -c \"echo ran >> " + r + "/runs" + n + "\""), 1u) << n;
  }
  if (HasFailure()) Dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, AgentStopDuringWork,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
