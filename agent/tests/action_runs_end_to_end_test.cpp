// How often the real agent runs an action that stays relevant, against the fake relay: without
// reapplication settings it runs once, whether it succeeded or failed, of version-7 content or
// older, within one life of the agent and across its restarts (a clean stop and kill -9).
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

  // The relay serves the actions, each relevant throughout: 90 of the older form (without the
  // client version that marks content of version 7), then one that succeeds, one that ends on a
  // failing "continue if", one on a failing line after it changed something, one that asks for
  // an archive (taken again, it would fail: the first archive still waits for its upload), and
  // the markers. `holdPosts`: the relay holds every report post unanswered for a while.
  void ServeActions(bool holdPosts) {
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
    std::string content = ScriptActionsFile(deployment, actions);
    std::string older = ScriptActionMessage(deployment, {90, "run /bin/sh -c \"echo 90 >> " + ran + "\""});
    const std::string version = "x-vantor-minimum-required-client-version: 7.0.0.0\r\n";
    older.erase(older.find(version), version.size());
    content.insert(content.find("--b\r\n"), "--b\r\n" + older);
    std::vector<std::string> held;
    if (holdPosts) held.push_back("{\"prefix\": \"/cgi-bin/post.exe\", \"stall\": true, \"stallSeconds\": 15}");
    relay.SetScript(StandardRelayScript(deployment, Base(), content, held));
  }
  // Waits until each action has run to its end.
  bool AllRan(const AgentProcess& agent) const {
    for (const int id : kActions)
      if (!agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                            std::chrono::seconds(60)))
        return false;
    return true;
  }
  void ExpectEachStartedOnce() const {
    for (const int id : kActions) EXPECT_EQ(Starts(id), 1u) << id << "\n" << root.LogText();
    EXPECT_EQ(ReadFile(ran), "90\n91\n92\n93\n");
  }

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

  static constexpr int kActions[] = {90, 91, 92, 93, 94};
  const std::string ran = root.Path() + "/ran";
};

class ActionRunsInOneLife : public ActionRunsEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(ActionRunsInOneLife, AnActionThatStaysRelevantRunsOnceAlsoAfterFailing) {
  ServeActions(GetParam());
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(AllRan(agent)) << root.LogText();
  ASSERT_TRUE(RunMarker(agent, 97)) << root.LogText();
  ASSERT_TRUE(RunMarker(agent, 98)) << root.LogText();
  ExpectEachStartedOnce();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Posts, ActionRunsInOneLife, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HeldByTheRelay") : std::string("Answered");
                         });

// A clean stop and kill -9 between lives: what has run stays run.
TEST_F(ActionRunsEndToEnd, RestartsDoNotRunAnActionAgain) {
  ServeActions(false);
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(AllRan(agent)) << root.LogText();
    ASSERT_TRUE(RunMarker(agent, 97)) << root.LogText();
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
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(StartedTimes(3)) << root.LogText();
  ASSERT_TRUE(RunMarker(agent, 99)) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  ExpectEachStartedOnce();
}

}  // namespace
