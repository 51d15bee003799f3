// How often the real agent runs an action that stays relevant, against the fake relay: without
// reapplication settings it runs once, whether it succeeded or failed, within one life of the
// agent and across its restarts (a clean stop and kill -9).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

class ActionRunsEndToEnd : public AgentEndToEndBase {
 protected:
  ActionRunsEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}

  std::size_t Starts(int id) const {
    return CountOf(root.LogText(), "ActionLogMessage: (action:" + std::to_string(id) + ") starting action");
  }
  // Waits until the agent's service loop has started so often, in all its lives.
  bool StartedTimes(std::size_t times) const {
    return PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") >= times; },
                     std::chrono::seconds(60));
  }
  // Evaluation cycles the agent has ended so far.
  std::size_t Cycles() const { return CountOf(ReadFile(EventLog()), "EvaluationManager::UpdateProcessingAction (off)"); }
  // Waits until the agent has gone through `more` further evaluation cycles.
  bool PassCycles(std::size_t more) const {
    const std::size_t from = Cycles();
    return PollUntil([&] { return Cycles() >= from + more; }, std::chrono::seconds(60));
  }
};

// Each stays relevant after its run: one succeeds, one ends on a failing "continue if", one on
// a failing line after it changed something.
TEST_F(ActionRunsEndToEnd, AnActionThatStaysRelevantRunsOnceAlsoAfterFailingAndAcrossRestarts) {
  const std::string ran = root.Path() + "/ran";
  const std::vector<ScriptAction> actions = {
      {91, "run /bin/sh -c \"echo 91 >> " + ran + "\""},
      {92, "run /bin/sh -c \"echo 92 >> " + ran + "\"\r\ncontinue if {false}"},
      {93, "run /bin/sh -c \"echo 93 >> " + ran + "\"\r\ncopy \"" + root.Path() + "/missing\" \"" + root.Path() +
               "/copied\""},
  };
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));

  {
    AgentProcess agent(root, LocalAgent());
    for (const int id : {91, 92, 93})
      ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                                   std::chrono::seconds(60)))
          << root.LogText();
    ASSERT_TRUE(PassCycles(3)) << ReadFile(EventLog());
    for (const int id : {91, 92, 93}) EXPECT_EQ(Starts(id), 1u) << id << "\n" << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(StartedTimes(2)) << root.LogText();
    ASSERT_TRUE(PassCycles(3)) << ReadFile(EventLog());
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(StartedTimes(3)) << root.LogText();
    ASSERT_TRUE(PassCycles(3)) << ReadFile(EventLog());
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  for (const int id : {91, 92, 93}) EXPECT_EQ(Starts(id), 1u) << id << "\n" << root.LogText();
  EXPECT_EQ(ReadFile(ran), "91\n92\n93\n");
}

}  // namespace
