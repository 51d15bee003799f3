// The action analyses of the real agent under its CPU budget. Many actions run once; then, with
// the agent stopped, the file their relevance asks for goes, so that every analysis answers anew,
// and the agent starts again with a small share of the processor: the pass over the actions
// yields after each analysed action, so the analyses' result files appear a few at a time.
// Stopped in the middle, the agent started again reports every action, and none runs twice.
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
constexpr int kActions = 16;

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
  const std::string r = root.Path();
  const auto made = [&](int id) { return r + "/ran" + std::to_string(id); };
  std::vector<ScriptAction> actions;
  for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
    actions.push_back({id, "folder create \"" + made(id) + "\"", "", "exists file \"" + r + "/go\""});
  CoreTests::WriteFile(r + "/go", "go");
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  {
    AgentProcess agent(root, LocalAgent());
    for (int id = kFirstAction; id < kFirstAction + kActions; ++id) {
      ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(60)))
          << root.LogText();
      ASSERT_TRUE(ReportedAfter(0, id, "relevant=True")) << id << " " << LastResultLine(Reports(), id);
    }
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0);
  }
  ASSERT_EQ(Analysed(), 0) << "every answer was acknowledged";
  std::filesystem::remove(r + "/go");
  // A millisecond of work, then a pause of a quarter of a second.
  for (const char* name : {"_TVKClient_Resource_WorkNormal", "_TVKClient_Resource_WorkIdle"})
    AppendSettingByHand(root, name, "1");
  for (const char* name : {"_TVKClient_Resource_SleepNormal", "_TVKClient_Resource_SleepIdle"})
    AppendSettingByHand(root, name, "250");
  const std::size_t seen = Reports().size();
  {
    AgentProcess agent(root, LocalAgent());
    std::set<int> counts;
    const bool partly = PollUntil([&] {
      const int now = Analysed();
      if (now > 0 && now < kActions) counts.insert(now);
      return counts.size() >= 3;
    }, std::chrono::seconds(120));
    ASSERT_TRUE(partly) << "counts between none and all: " << counts.size() << "\n" << root.LogText();
    EXPECT_NE(root.LogText().find("WorkIdle: 1 SleepIdle: 250"), std::string::npos) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  ASSERT_LT(Analysed(), kActions);
  // Still under the small share: a slow build takes minutes to get through the start-up.
  AgentProcess agent(root, LocalAgent());
  for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
    EXPECT_TRUE(ReportedAfter(seen, id, ":s=", std::chrono::seconds(300))) << id;
  const std::string log = root.LogText();
  for (int id = kFirstAction; id < kFirstAction + kActions; ++id)
    EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") starting action"), 1u) << id;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, ActionAnalysisBudget,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
