// SIGHUP, as a log-rotation script sends it after moving the day's log aside: the agent neither
// ends nor takes it for a stop. It goes on writing its log at the day's name, runs an action the
// relay gives it afterwards, and SIGTERM then ends it through its shutdown, as ever.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

class HangupEndToEnd : public AgentEndToEndBase {};

TEST_F(HangupEndToEnd, IsIgnoredAndTheAgentGoesOnUntilSigterm) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {TriggeredAction(r)})));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Report posted successfully", std::chrono::seconds(60))) << root.LogText();

  // Rotated as logrotate does it: each log moved aside, then the signal, twice.
  for (int rotation = 1; rotation <= 2; ++rotation) {
    for (const auto& entry : fs::directory_iterator(root.LogsFolder()))
      if (entry.path().extension() == ".log")
        fs::rename(entry.path(), entry.path().string() + "." + std::to_string(rotation));
    agent.Signal(SIGHUP);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(agent.Wait(std::chrono::milliseconds(500)), -1) << agent.StandardError();

  const std::size_t reports = Reports().size();
  WriteFile(r + "/go61", "go");
  EXPECT_TRUE(ReportedAfter(reports, 61, ":s=")) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/runs61"), "ran\n");
  // The lines after the rotation went to a day's log made anew at its name.
  std::string fresh;
  for (const auto& entry : fs::directory_iterator(root.LogsFolder()))
    if (entry.path().extension() == ".log") fresh += ReadFile(entry.path().string());
  EXPECT_NE(fresh.find("(action:61) ending action"), std::string::npos) << fresh;

  const auto asked = std::chrono::steady_clock::now();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(20)), 0) << agent.StandardError();
  EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "Client shutdown ("), 1u) << log;
  EXPECT_EQ(CountOf(log, "Client shutdown (Service manager stop request)"), 1u) << log;
}

}  // namespace
