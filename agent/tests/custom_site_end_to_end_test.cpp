// A custom-site subscription takes effect in the running agent: an action of the action site
// subscribes, and the agent loads the custom site and gathers it from the relay in the same
// run; a later action unsubscribes and the site goes, again without a restart.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// One action-script action, item `id`, relevant when `relevance` holds.
std::string ScriptAction(const LocalDeployment& deployment, int id, const std::string& relevance,
                         const std::string& script) {
  return "--b\r\nContent-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=rel\r\n"
         "x-tarnel-id: " + std::to_string(id) + "\r\nx-relevant-when: " + relevance +
         "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n"
         "--rel\r\nContent-Type: text/plain\r\nSubject: Subscription\r\n\r\nChanges a subscription\r\n"
         "--rel\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
         deployment.Sign("Content-Type: application/x-Tarnel-Windows-Shell\r\n\r\n" + script + "\r\n") +
         "\r\n--rel--\r\n";
}

// The relay's routes of the custom site "CustomSite_Lab" holding one file, lab.qvf.
std::vector<std::string> LabRoutes(const LocalDeployment& deployment, const std::string& base, const std::string& lab) {
  return {PrefixRoute("/cgi-bin/gather.exe/CustomSite_Lab", "", deployment.Sign(FileList(base, "lab.qvf", lab))),
          PrefixRoute("/files/lab.qvf", "", lab)};
}

class AgentCustomSites : public AgentEndToEndBase {};

TEST_F(AgentCustomSites, ASubscriptionIsGatheredAndAnUnsubscriptionRemovesItInTheSameRun) {
  const std::string trigger = root.Path() + "/unsubscribe-now";
  const std::string actions =
      "Content-Type: multipart/digest; boundary=b\r\n\r\n" +
      ScriptAction(deployment, 51, "true",
                   "custom site subscribe CustomSite_Lab as Lab on \"Sun, 27 Dec 2026 10:00:00 +0000\"") +
      ScriptAction(deployment, 52, "exists file \"" + trigger + "\"",
                   "custom site unsubscribe CustomSite_Lab on \"Mon, 28 Dec 2026 10:00:00 +0000\"") +
      "--b--\r\n";
  // The custom site holds one item.
  const std::string lab =
      "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\nx-tarnel-id: 7\r\nx-relevant-when: true\r\nSubject: Lab fact\r\n\r\n"
      "A fact of the lab.\r\n--b--\r\n";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), actions,
      LabRoutes(deployment, Base(), lab)));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'", std::chrono::seconds(60)))
      << root.LogText();
  // The new site is due at its first schedule, a minute on.
  // The subscribing action runs once the site is evaluated: a loaded machine takes its time.
  ASSERT_TRUE(agent.WaitForLog("Adding custom site (" + Base() + "/cgi-bin/gather.exe/CustomSite_Lab)",
                               std::chrono::seconds(60)))
      << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'CustomSite_Lab'", std::chrono::seconds(120)))
      << root.LogText();
  const std::vector<std::string> paths = RequestedPaths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/files/lab.qvf"), paths.end());
  const std::string siteFolder = root.StorageFolder() + "/__TVKData/CustomSite_Lab";
  EXPECT_TRUE(std::filesystem::exists(siteFolder + "/lab.qvf")) << root.LogText();

  WriteFile(trigger, "now\n");
  ASSERT_TRUE(agent.WaitForLog("Removing custom site.  Site no longer subscribed.", std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists(siteFolder); }, std::chrono::seconds(60)))
      << root.LogText();
  // The server hears that the site's fact is no longer relevant on this computer.
  const auto reportsLab7Gone = [&] {
    for (const std::string& report : Reports())
      if (CountOf(report, "\r\n-7\r\n") + CountOf(report, "\r\n!7\r\n") != 0) return true;
    return false;
  };
  EXPECT_TRUE(PollUntil(reportsLab7Gone, std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Client version "), 1u) << "no restart\n" << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace

namespace {

using namespace AgentTests;

// An action in a subscribed custom site, as the real agent takes it: a custom site is no action
// site, so the action is never run; its relevance reaches the relay once and later reports come
// at their own pace, also after a stop of the agent.
class AgentCustomSiteAction : public InNetworkNamespace,
                              public AgentEndToEndBase,
                              public ::testing::WithParamInterface<StopCase> {
 protected:
  AgentCustomSiteAction() : AgentEndToEndBase(CurrentRelayOptions()) {}
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  std::size_t ReportPosts() const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths()) count += path.rfind("/cgi-bin/post.exe", 0) == 0 ? 1 : 0;
    return count;
  }
  std::size_t ReportsCarrying(const std::string& line) const {
    std::size_t count = 0;
    for (const std::string& report : Reports()) count += CountOf(report, "\r\n" + line + "\r\n") != 0 ? 1 : 0;
    return count;
  }
  // Report posts over a window of `seconds` in which nothing changes: an idle agent has no
  // report due, whatever the report interval.
  std::size_t PostsOver(int seconds) const {
    const std::size_t before = ReportPosts();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return ReportPosts() - before;
  }
  std::string Runs() const { return root.Path() + "/runs95"; }
};

TEST_P(AgentCustomSiteAction, IsNeverRunAndItsRelevanceIsReportedOnce) {
  const std::string actions = ScriptActionsFile(
      deployment,
      {AgentTests::ScriptAction(51, "custom site subscribe CustomSite_Lab as Lab on \"Sun, 27 Dec 2026 10:00:00 +0000\"")});
  const std::string lab = ScriptActionsFile(deployment, {HeldAction(root.Path(), 95)});
  relay.SetScript(StandardRelayScript(
      deployment, Base(), actions,
      LabRoutes(deployment, Base(), lab)));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'CustomSite_Lab'", std::chrono::seconds(150)))
        << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Relevant -  (tarnel:95)", std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return ReportsCarrying("+95") != 0; }, std::chrono::seconds(90))) << root.LogText();
    EXPECT_LE(PostsOver(20), 1u) << root.LogText();
    EXPECT_EQ(ReportsCarrying("+95"), 1u);
    agent.Signal(GetParam().signal);
    EXPECT_EQ(agent.Wait(), GetParam().signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
  }
  const std::size_t postsBefore = ReportPosts();
  AgentProcess agent(root, LocalAgent());
  // The restarted agent reports once it has evaluated its sites again.
  ASSERT_TRUE(PollUntil([&] { return ReportPosts() > postsBefore; }, std::chrono::seconds(90))) << root.LogText();
  EXPECT_LE(PostsOver(20), 1u) << root.LogText();
  // A kill may come before the acknowledged change was stored: the change then goes once more.
  EXPECT_LE(ReportsCarrying("+95"), GetParam().signal == SIGKILL ? 2u : 1u);
  EXPECT_EQ(CountOf(root.LogText(), "(action:95)"), 0u) << root.LogText();
  EXPECT_FALSE(std::filesystem::exists(Runs()));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, AgentCustomSiteAction,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
