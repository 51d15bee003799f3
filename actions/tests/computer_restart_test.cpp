// The restart-only state over the real restart marker (its boot time read from a /proc fixture),
// the client settings and the UI session's answers; the shutdown command goes to a recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "actions/action_manager_state.h"
#include "actions/computer_restart.h"
#include "actions/tests/client_settings_root.h"
#include "agent/core/service_run_state.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/file_location.h"
#include "platform/sys/process_facts.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/messages/ui_session_calls.h"
#include "xml/content/pending_restart_list.h"

namespace {

struct Recorder : ShutdownCommandLayer {
  void Run(const ShutdownCommand& command) override { lines.push_back(command.CommandLine()); }
  std::vector<std::string> lines;
};

struct MemoryBootTime : BootTimeOption {
  std::string Get() const override { return text; }
  void Set(const std::string& value) override { text = value; }
  std::string text;
};

// The settings files of this binary's tests sit under one of two roots, whichever the first
// test to read settings fixed: both get the settings.
void UseSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
  CoreTests::UseClientSettings(settings);
  client_settings_root::UseClientSettings(settings);
}

std::vector<std::string> logged;
std::vector<std::string> LoggedLines() { return logged; }

std::int64_t clockNow = 0;
bool userPresent = false;
int reportsRun = 0;
std::vector<std::uint64_t> askedAgain;

class ComputerRestart : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseSettings({});
    facts = CoreTests::Root() + "/restart-facts";
    std::filesystem::create_directories(facts + "/proc");
    Boot(1000);
    marker = std::make_unique<PendingRestartList>(FileLocation(CoreTests::StorageFolder()), bootTime, processFacts);
    PendingRestartList::SetInstance(marker.get());
    SetShutdownCommandLayer(&recorder);
    TheRestartRequest() = ComputerRestartRequest();
    ActionManager::State().restartOnly = false;
    clockNow = 1'000'000'000'000;
    userPresent = false;
    reportsRun = 0;
    askedAgain.clear();
    logged.clear();
    TheRestartHooks().echo = [](const std::string& line) { logged.push_back(line); };
    TheRestartHooks().now = [] { return clockNow; };
    TheRestartHooks().runReport = [](ServiceRunState&) { ++reportsRun; };
    TheRestartHooks().askAgain = [](std::uint64_t id, std::int32_t) { askedAgain.push_back(id); };
    TheUISessionHooks().isConnected = [] { return userPresent; };
  }
  void TearDown() override {
    PendingRestartList::SetInstance(nullptr);
    SetShutdownCommandLayer(nullptr);
    TheRestartHooks() = RestartHooks();
    TheUISessionHooks().isConnected = nullptr;
    ActionManager::SetRestartOnly(false);
  }
  void Boot(std::int64_t seconds) { CoreTests::WriteFile(facts + "/proc/stat", "btime " + std::to_string(seconds) + "\n"); }
  bool RestartOnly() const { return ActionManager::State().restartOnly; }
  void Step() { RunRestartOnlyStep(state); }

  std::string facts;
  LinuxProcessFacts processFacts{CoreTests::Root() + "/restart-facts"};
  MemoryBootTime bootTime;
  std::unique_ptr<PendingRestartList> marker;
  Recorder recorder;
  ServiceRunState state;
};

TEST_F(ComputerRestart, TheGracePeriodIsAtLeastAMinute) {
  const struct {
    bool delayGiven;
    std::uint32_t delay;
    const char* grace;
  } cases[] = {{false, 0, "-g60"}, {true, 30, "-g60"}, {true, 300, "-g300"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grace);
    recorder.lines.clear();
    RegisterCompletedActionRestart(RestartCommand::kRestart, 123, false);
    TheRestartRequest().restartDelayGiven = c.delayGiven;
    TheRestartRequest().restartDelaySeconds = c.delay;
    EXPECT_TRUE(RestartOnly());
    Step();
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_EQ(recorder.lines[0],
              std::string("/usr/sbin/shutdown -y ") + c.grace + " -i 6 \"Vantor Restart from ActionID 123\"");
    EXPECT_FALSE(TheRestartRequest().restartDelayGiven);
    TheRestartRequest().lastRestartAttempt = 0;
  }
}

TEST_F(ComputerRestart, WithoutAUserTheCommandRepeatsEveryNinetySeconds) {
  RegisterCompletedActionRestart(RestartCommand::kShutdown, 0, true);
  Step();
  clockNow += 89'000'000;
  Step();
  clockNow += 2'000'000;
  Step();
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                "/usr/sbin/shutdown -y -g60 -i 5 \"Vantor Shutdown (Force count:1)\"",
                                "/usr/sbin/shutdown -y -g60 -i 5 \"Vantor Shutdown (Force count:2)\""}));
  // A clock set back before the last attempt lets it run again at once.
  clockNow -= 3600'000'000;
  Step();
  EXPECT_EQ(recorder.lines.size(), 3u);
  EXPECT_EQ(state.moreWork, 1);
  // The final report went before the first command only (a shutdown is never skipped).
  EXPECT_EQ(reportsRun, 1);
}

TEST_F(ComputerRestart, APresentUserIsAskedAgainInsteadOfASecondCommand) {
  userPresent = true;
  RegisterCompletedActionRestart(RestartCommand::kRestart, 77, false);
  Step();
  clockNow += 60'000'000;
  Step();
  EXPECT_EQ(recorder.lines.size(), 1u);
  EXPECT_TRUE(askedAgain.empty());
  // An accepted restart holds the reports back while the state lasts, and no longer.
  TheUIMessageQueue().SetInterruptFlag(true);
  Step();
  EXPECT_TRUE(MainUIQueue::InterruptFlag());
  clockNow += 31'000'000;
  Step();
  EXPECT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(askedAgain, std::vector<std::uint64_t>{77});
  EXPECT_FALSE(RestartOnly());
  EXPECT_FALSE(MainUIQueue::InterruptFlag());
}

// The limit counts forced attempts: unset it is the option's default of 60, and 0 never abandons.
TEST_F(ComputerRestart, ForcedAttemptsAbandonAtTheLimit) {
  const struct {
    const char* setting;  // nullptr: unset
    std::size_t attempts;  // before the state is left; 0: never within the steps run
  } cases[] = {{"2", 2}, {nullptr, 60}, {"0", 0}, {"1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    if (c.setting)
      UseSettings({{"_TVKClient_ActionManager_ForceShutdownAbandonMinutes", c.setting}});
    else
      UseSettings({});
    TheRestartRequest() = ComputerRestartRequest();
    recorder.lines.clear();
    logged.clear();
    RegisterCompletedActionRestart(RestartCommand::kRestart, 5, true);
    const std::size_t steps = c.attempts == 0 ? 200 : c.attempts + 1;
    for (std::size_t i = 0; i < steps && RestartOnly(); ++i) {
      Step();
      clockNow += 91'000'000;
    }
    if (c.attempts == 0) {
      EXPECT_EQ(recorder.lines.size(), steps);
      EXPECT_TRUE(RestartOnly());
      EXPECT_EQ(TheRestartRequest().forcedRestartCount, steps);
      ActionManager::SetRestartOnly(false);
      continue;
    }
    ASSERT_EQ(recorder.lines.size(), c.attempts);
    EXPECT_NE(recorder.lines.back().find("(Force count:" + std::to_string(c.attempts) + ")"), std::string::npos)
        << recorder.lines.back();
    EXPECT_FALSE(RestartOnly());
    EXPECT_EQ(TheRestartRequest().forcedRestartCount, 0u);
    EXPECT_TRUE(TheRestartRequest().finalReportPending);
    EXPECT_EQ(TheRestartRequest().lastRestartAttempt, 0);
    const std::string left = "Exiting restart only state; forced attempts reached their limit of " +
                             std::to_string(c.attempts);
    EXPECT_NE(std::find(logged.begin(), logged.end(), left), logged.end()) << left;
  }
}

// An unforced request without a user repeats its command without a limit.
TEST_F(ComputerRestart, AnUnforcedRequestIsNeverAbandoned) {
  UseSettings({{"_TVKClient_ActionManager_ForceShutdownAbandonMinutes", "1"}});
  RegisterCompletedActionRestart(RestartCommand::kShutdown, 6, false);
  for (int i = 0; i < 5; ++i) {
    Step();
    clockNow += 91'000'000;
  }
  EXPECT_EQ(recorder.lines.size(), 5u);
  EXPECT_TRUE(RestartOnly());
}

TEST_F(ComputerRestart, ANewBootTimeEndsTheState) {
  RegisterCompletedActionRestart(RestartCommand::kRestart, 9, false);
  Step();
  ASSERT_EQ(recorder.lines.size(), 1u);
  Boot(5000);
  clockNow += 91'000'000;
  Step();
  EXPECT_EQ(recorder.lines.size(), 1u);
  EXPECT_FALSE(RestartOnly());
  EXPECT_EQ(state.moreWork, 0);
  const auto entries = LoggedLines();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Exiting restart only state; no restart pending"), entries.end());
}

TEST_F(ComputerRestart, AnInvalidCommandOrActionEndsTheState) {
  TheRestartHooks().actionIdValid = [](std::uint64_t id) { return id != 404; };
  RegisterCompletedActionRestart(12, 8, false);
  Step();
  EXPECT_FALSE(RestartOnly());
  RegisterCompletedActionRestart(RestartCommand::kRestart, 404, false);
  Step();
  EXPECT_FALSE(RestartOnly());
  EXPECT_TRUE(recorder.lines.empty());
  const auto entries = LoggedLines();
  for (const char* line : {"Exiting restart only state; invalid command: 12 from ActionID 8",
                           "Exiting restart only state; invalid ActionID: 404"})
    EXPECT_NE(std::find(entries.begin(), entries.end(), line), entries.end()) << line;
}

TEST_F(ComputerRestart, TheFinalReportIsSkippedOnlyForARestart) {
  UseSettings({{"_TVKClient_ActionManager_SkipFinalRestartReport", "1"}});
  RegisterCompletedActionRestart(RestartCommand::kRestart, 1, false);
  Step();
  EXPECT_EQ(reportsRun, 0);
  TheRestartRequest() = ComputerRestartRequest();
  RegisterCompletedActionRestart(RestartCommand::kShutdown, 1, false);
  Step();
  EXPECT_EQ(reportsRun, 1);
}

TEST_F(ComputerRestart, AnsweredRequestsWaitForTheEndOfTheScan) {
  RegisterAnsweredRestart(RestartCommand::kShutdown, 3, false);
  // A restart replaces a requested shutdown; nothing replaces a requested restart.
  RegisterAnsweredRestart(RestartCommand::kRestart, 4, true);
  RegisterAnsweredRestart(RestartCommand::kShutdown, 5, false);
  // The user's OK to the restart holds the report steps back while it waits.
  TheUIMessageQueue().SetInterruptFlag(true);
  EXPECT_EQ(TheRestartRequest().restartCommand, RestartCommand::kRestart);
  EXPECT_EQ(TheRestartRequest().restartActionId, 4u);
  EXPECT_FALSE(EnterRestartOnlyAtScanEnd(true));
  EXPECT_TRUE(TheRestartRequest().restartRequested);
  EXPECT_FALSE(RestartOnly());
  EXPECT_TRUE(EnterRestartOnlyAtScanEnd(false));
  EXPECT_TRUE(RestartOnly());
  EXPECT_FALSE(TheRestartRequest().restartRequested);
  EXPECT_EQ(bootTime.text, BootTimeText(1000));
  EXPECT_TRUE(MainUIQueue::InterruptFlag());
  // Cleared for the report before the restart.
  Step();
  EXPECT_FALSE(MainUIQueue::InterruptFlag());
  EXPECT_EQ(recorder.lines,
            std::vector<std::string>{"/usr/sbin/shutdown -y -g60 -i 6 \"Vantor Restart (Force count:1) from ActionID 4\""});
}

// A completed action's restart registered while an answered one waits for the scan's end takes
// its place: once the state ends, the end of a scan does not enter it again.
TEST_F(ComputerRestart, ACompletedActionsRestartTakesThePlaceOfAnAnsweredOne) {
  RegisterAnsweredRestart(RestartCommand::kRestart, 4, false);
  RegisterCompletedActionRestart(RestartCommand::kRestart, 4, false);
  EXPECT_TRUE(RestartOnly());
  EXPECT_FALSE(TheRestartRequest().restartRequested);
  ActionManager::SetRestartOnly(false);
  EXPECT_FALSE(TheRestartRequest().restartRequested);
}

}  // namespace
