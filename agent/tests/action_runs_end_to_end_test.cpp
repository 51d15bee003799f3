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

class ActionRunsEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<bool> {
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
  // Lets the agent go through its actions again: the marker action `id` becomes relevant and
  // is run after the others have been passed over.
  bool RunMarker(const AgentProcess& agent, int id) const {
    CoreTests::WriteFile(Marker(id), "");
    return agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                            std::chrono::seconds(60));
  }
  std::string Marker(int id) const { return root.Path() + "/marker" + std::to_string(id); }
};

// Each stays relevant after its run: one succeeds, one ends on a failing "continue if", one on
// a failing line after it changed something, one asks for an archive. With the parameter set
// the relay holds every report post unanswered for a while.
TEST_P(ActionRunsEndToEnd, AnActionThatStaysRelevantRunsOnceAlsoAfterFailingAndAcrossRestarts) {
  const std::string ran = root.Path() + "/ran";
  AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "2") +
                     SettingLine("_TVKClient_ArchiveManager_FileSet-ran", ran));
  std::vector<ScriptAction> actions = {
      {91, "run /bin/sh -c \"echo 91 >> " + ran + "\""},
      {92, "run /bin/sh -c \"echo 92 >> " + ran + "\"\r\ncontinue if {false}"},
      {93, "run /bin/sh -c \"echo 93 >> " + ran + "\"\r\ncopy \"" + root.Path() + "/missing\" \"" + root.Path() +
               "/copied\""},
      {94, "archive now"},
  };
  for (const int marker : {97, 98, 99})
    actions.emplace_back(marker, "run /bin/true", "", "exists file \"" + Marker(marker) + "\"");
  std::vector<std::string> held;
  if (GetParam()) held.push_back("{\"prefix\": \"/cgi-bin/post.exe\", \"stall\": true, \"stallSeconds\": 15}");
  // Action 90 is of the older form, without the client version that marks content of version 7.
  std::string content = ScriptActionsFile(deployment, actions);
  const std::string older = ScriptActionMessage(deployment, {90, "run /bin/sh -c \"echo 90 >> " + ran + "\""});
  const std::string version = "x-vantor-minimum-required-client-version: 7.0.0.0\r\n";
  std::string olderForm = older;
  olderForm.erase(olderForm.find(version), version.size());
  content.insert(content.find("--b\r\n"), "--b\r\n" + olderForm);
  relay.SetScript(StandardRelayScript(deployment, Base(), content, held));

  {
    AgentProcess agent(root, LocalAgent());
    for (const int id : {90, 91, 92, 93, 94})
      ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                                   std::chrono::seconds(60)))
          << root.LogText();
    ASSERT_TRUE(RunMarker(agent, 97)) << root.LogText();
    for (const int id : {90, 91, 92, 93, 94}) EXPECT_EQ(Starts(id), 1u) << id << "\n" << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(StartedTimes(2)) << root.LogText();
    ASSERT_TRUE(RunMarker(agent, 98)) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(StartedTimes(3)) << root.LogText();
    ASSERT_TRUE(RunMarker(agent, 99)) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  for (const int id : {90, 91, 92, 93, 94}) EXPECT_EQ(Starts(id), 1u) << id << "\n" << root.LogText();
  EXPECT_EQ(ReadFile(ran), "90\n91\n92\n93\n");
}

INSTANTIATE_TEST_SUITE_P(Posts, ActionRunsEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HeldByTheRelay") : std::string("Answered");
                         });

}  // namespace
