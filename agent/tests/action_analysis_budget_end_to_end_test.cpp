// The action analyses of the real agent under its CPU budget: with a small share of the
// processor, the pass over a site of many actions yields after each analysed action, so the
// analyses' result files appear a few at a time; stopped in the middle, the agent started again
// analyses the rest and the relay hears of every action.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

constexpr int kFirstAction = 300;
constexpr int kActions = 24;

class ActionAnalysisBudget : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  // How many of the actions have a pending analysis result file.
  int Analysed() const {
    int count = 0;
    for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
      if (std::filesystem::exists(ActionSiteFolder() + "/__" + std::to_string(0x80000000u + id) + ".qtp")) ++count;
    return count;
  }
};

TEST_P(ActionAnalysisBudget, APassOverManyActionsYieldsBetweenThemAndARestartFinishesIt) {
  std::vector<ScriptAction> actions;
  for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
    actions.push_back({id, "folder create \"" + root.Path() + "/ran" + std::to_string(id) + "\"", "", "false"});
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  // A millisecond of work, then a pause of a second and a half.
  AddDefaultSettings(SettingLine("_TVKClient_Resource_WorkNormal", "1") + SettingLine("_TVKClient_Resource_SleepNormal", "1500") +
                     SettingLine("_TVKClient_Resource_WorkIdle", "1") + SettingLine("_TVKClient_Resource_SleepIdle", "1500"));
  std::set<int> seen;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    const bool partly = PollUntil([&] {
      const int now = Analysed();
      seen.insert(now);
      return now > 0 && now < kActions && seen.size() >= 3;
    }, std::chrono::seconds(40));
    std::string listing;
    for (const auto& e : std::filesystem::directory_iterator(ActionSiteFolder())) listing += e.path().filename().string() + " ";
    ASSERT_TRUE(partly) << "counts seen: " << seen.size() << "\n" << listing << "\n" << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  ASSERT_LT(Analysed(), kActions);
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(PollUntil([&] { return Analysed() == kActions; }, std::chrono::seconds(300))) << Analysed();
  std::vector<std::string> reports;
  EXPECT_TRUE(PollUntil([&] {
    reports = Reports();
    for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
      if (LastResultLine(reports, id).empty()) return false;
    return true;
  }, std::chrono::seconds(300)));
  for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/ran" + std::to_string(id))) << id;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, ActionAnalysisBudget,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
