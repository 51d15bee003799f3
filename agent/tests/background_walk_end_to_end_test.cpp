// The background walk of the real agent. A custom site whose content arrives at the next start,
// while only the action site is evaluated, is evaluated once its turn comes, and the walk goes on
// evaluating every site after it: a fact of the custom site and an action of the action site that
// become relevant later are both seen. The evaluation time the agent stores for a site is the
// time its content took, without the throttle's pauses in between.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::WriteFile;

class BackgroundWalkEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BackgroundWalkEndToEnd, ACustomSiteGatheredWhileOnlyTheActionSiteIsEvaluatedKeepsTheWalkGoing) {
  const std::string r = root.Path();
  const std::string trigger = r + "/later";
  const std::string labURL = Base() + "/cgi-bin/gather.exe/CustomSite_Lab";
  const std::vector<ScriptAction> actions = {
      {51, "custom site subscribe CustomSite_Lab as Lab on \"Sun, 27 Dec 2026 10:00:00 +0000\""},
      {81, "folder create \"" + r + "/made81\"", "",
       "exists file \"" + trigger + "\" and not exists folder \"" + r + "/made81\""},
  };
  const std::string lab =
      "Content-Type: multipart/digest; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\nx-tarnel-id: 7\r\nx-relevant-when: true\r\nSubject: Lab fact\r\n\r\n"
      "A fact of the lab.\r\n"
      "--b\r\nContent-Type: text/plain\r\nx-tarnel-id: 8\r\nx-relevant-when: exists file \"" + trigger +
      "\"\r\nSubject: Later fact\r\n\r\nA fact that holds later.\r\n--b--\r\n";
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, actions),
      {PrefixRoute("/cgi-bin/gather.exe/CustomSite_Lab", "", deployment.Sign(FileList(Base(), "lab.qvf", lab))),
       PrefixRoute("/files/lab.qvf", "", lab)}));

  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Adding custom site (" + labURL + ")", std::chrono::seconds(90))) << root.LogText();
    // Stopped before the new site's first gather, due a minute on: the next start gathers it
    // while its actions are looked at first.
    agent.Signal(GetParam().signal);
    agent.Wait();
  }

  const std::size_t firstRun = root.LogText().size();
  const auto loggedAgain = [&](const std::string& text, std::chrono::seconds timeout) {
    return PollUntil([&] { return root.LogText().find(text, firstRun) != std::string::npos; }, timeout);
  };
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(loggedAgain("Successful Synchronization with site 'CustomSite_Lab'", std::chrono::seconds(150)))
      << root.LogText();
  ASSERT_TRUE(loggedAgain("Relevant - Lab fact (tarnel:7)", std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(root.LogText().find("Relevant - Later fact"), std::string::npos) << root.LogText();

  // What holds from now on is seen on both sites.
  WriteFile(trigger, "now\n");
  EXPECT_TRUE(loggedAgain("Relevant - Later fact (tarnel:8)", std::chrono::seconds(90))) << root.LogText();
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::is_directory(r + "/made81"); }, std::chrono::seconds(90)))
      << root.LogText();

  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

class BackgroundWalkTiming : public AgentEndToEndBase {};

// One fact of the action site takes about a tenth of a second of processor time; the idle
// throttle lets 10 ms of it run in every 490 ms, so its evaluation takes seconds. The total the
// agent stores for the site when it stops is the work alone.
TEST_F(BackgroundWalkTiming, TheStoredEvaluationTimeOfASiteLeavesOutTheThrottlesPauses) {
  // About the same processor time in every build: the sanitizers slow the walk down many times.
#if defined(__SANITIZE_THREAD__)
  const std::string integers = "1000000";
#elif defined(__SANITIZE_ADDRESS__)
  const std::string integers = "3000000";
#else
  const std::string integers = "20000000";
#endif
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      DigestContent(PlainItem(41, "(exists (integers in (1, " + integers + ")) whose (it = 0)) = false"))));
  const auto start = std::chrono::steady_clock::now();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Relevant - Fact 41 (tarnel:41)", std::chrono::seconds(300))) << root.LogText();
  const std::int64_t wall =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  agent.Signal(SIGTERM);
  ASSERT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << agent.StandardError();

  const std::string database = root.StorageFolder() + "/__TVKData/SiteData.db";
  ASSERT_TRUE(std::filesystem::exists(database));
  const std::string stored = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "sqlite3 -batch '" + database + "' \"SELECT Stats_TotalEvaluationTime FROM SITEDATA_INFO WHERE SiteName = 'ActionSite';\""));
  ASSERT_FALSE(stored.empty());
  const std::int64_t total = std::stoll(stored);
  // The pauses alone took most of the time until the fact was seen.
  EXPECT_GT(wall, 3000000) << root.LogText();
  EXPECT_GT(total, 0);
  EXPECT_LT(total, wall / 3) << "stored " << total << " microseconds of " << wall;
}

INSTANTIATE_TEST_SUITE_P(Stops, BackgroundWalkEndToEnd,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
