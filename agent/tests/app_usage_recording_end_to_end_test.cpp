// The agent's measurement log of application usage: with "_TVKClient_UsageManager_EnableAppUsage"
// on, the running agent writes a start record for a program that runs and, when it stops, an
// end record for the run still open; with it off the log records nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

class AppUsageRecordingEndToEnd : public AgentEndToEndBase {
 protected:
  AppUsageRecordingEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}

  void SetUp() override {
    AgentEndToEndBase::SetUp();
    relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {})));
    std::filesystem::create_directories(root.Path() + "/apps");
    std::filesystem::copy_file("/bin/sleep", program);
    watched = ::fork();
    if (watched == 0) {
      ::execl(program.c_str(), "usagewatched", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void TearDown() override {
    if (watched > 0) {
      ::kill(watched, SIGKILL);
      ::waitpid(watched, nullptr, 0);
    }
  }

  std::string MeasureLog() const { return ReadFile(root.StorageFolder() + "/measure.log"); }
  // A start ("S") or end ("E") record of the watched program: its path is the record's last text.
  bool HasRecord(char kind) const {
    const std::string log = MeasureLog();
    for (std::size_t at = log.find(std::string(1, kind) + " "); at != std::string::npos;
         at = log.find(std::string("\r\n") + kind + " ", at + 1)) {
      const std::size_t end = std::min(log.find("\r\n", at + 2), log.size());
      if (end >= at + program.size() && log.compare(end - program.size(), program.size(), program) == 0) return true;
    }
    return false;
  }

  const std::string program = root.Path() + "/apps/usagewatched";
  pid_t watched = -1;
};

TEST_F(AppUsageRecordingEndToEnd, ARunningProgramIsRecordedAndItsRunClosedWhenTheAgentStops) {
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsage", "1"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return HasRecord('S'); }, std::chrono::seconds(60)))
      << MeasureLog() << "\n" << root.LogText() << agent.StandardError();
  EXPECT_FALSE(HasRecord('E')) << MeasureLog();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  // The run still open when the agent stopped is closed in the log.
  EXPECT_TRUE(HasRecord('E')) << MeasureLog();
}

TEST_F(AppUsageRecordingEndToEnd, WithApplicationUsageOffNothingIsRecorded) {
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_FALSE(HasRecord('S')) << MeasureLog();
}

}  // namespace
