// Power save in the real agent: with nothing in hand the agent dozes for the minutes its
// settings give, and work it still has to do keeps it awake. Run against the fake relay.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

const std::string kDozing = "Entering Client Power save mode (1mins)";

class PowerSaveEndToEnd : public AgentEndToEndBase {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    AddDefaultSettings(SettingLine("_TVKClient_Resource_PowerSaveEnable", "1") +
                       SettingLine("_TVKClient_Resource_PowerSaveTimeout0", "1"));
  }
  // An action that runs once and is then done: its result is a report to post.
  std::string Content() const { return ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"); }
};

// The control case: once the action has run and its report is posted, the idle agent dozes.
TEST_F(PowerSaveEndToEnd, AnIdleAgentDozesOnceItsReportIsPosted) {
  relay.SetScript(StandardRelayScript(deployment, Base(), Content(), {}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog(kDozing, std::chrono::seconds(40))) << root.LogText();
  EXPECT_FALSE(ReportBody(0).empty());
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A report the relay has not taken is work in hand: the agent stays awake to post it again.
TEST_F(PowerSaveEndToEnd, AReportTheRelayRefusedKeepsTheAgentAwake) {
  const std::string refused = R"({"prefix": "/cgi-bin/post.exe", "status": 500, "headers": {}, "body": ""})";
  relay.SetScript(StandardRelayScript(deployment, Base(), Content(), {refused}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("ending action", std::chrono::seconds(40))) << root.LogText();
  const auto posted = [&] {
    const std::vector<std::string> paths = RequestedPaths();
    return std::any_of(paths.begin(), paths.end(),
                       [](const std::string& path) { return path.find("post.exe") != std::string::npos; });
  };
  ASSERT_TRUE(PollUntil(posted, std::chrono::seconds(20))) << root.LogText();
  // As long as the control case takes to doze, and more.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  EXPECT_EQ(root.LogText().find(kDozing), std::string::npos) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

class PowerSaveQueryEndToEnd : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    AddDefaultSettings(SettingLine("_TVKClient_Resource_PowerSaveEnable", "1") +
                       SettingLine("_TVKClient_Resource_PowerSaveTimeout0", "3"));
  }
};

// A query the relay announces during a doze, the agent not accelerating for pending messages,
// ends the doze at the end of the minute it came in rather than after the whole doze, and is
// answered.
TEST_F(PowerSaveQueryEndToEnd, AQueryEndsTheDozeAtTheMinutesEnd) {
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
      {RegisterRoute(), PrefixRoute("/retrieve-query-content?query-id=78", "\"x-vantor-zozureva-status\": \"1\"",
                                    SignedQuery(deployment, 78, "(6 * 7)"))}));
  AgentProcess agent(root, LocalAgent());
  // Each wait is for its event, with room for a loaded machine: none of them measures the doze.
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6", std::chrono::seconds(120))) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Entering Client Power save mode (3mins)", std::chrono::seconds(180))) << root.LogText();
  SendDatagram(Tvk11(301, 23, 78, 0));
  // However the doze ends, it says so.
  ASSERT_TRUE(PollUntil([&] {
    const std::string log = root.LogText();
    return log.find("Interrupted Client power save mode") != std::string::npos ||
           log.find("Exiting Client power save mode") != std::string::npos;
  }, std::chrono::seconds(240))) << root.LogText();
  EXPECT_NE(root.LogText().find("Interrupted Client power save mode"), std::string::npos) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("Successfully completed processing query with id 78", std::chrono::seconds(240)))
      << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
