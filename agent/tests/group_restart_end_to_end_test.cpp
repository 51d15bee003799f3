// The computer restarts an action group and a forced restart ask for, run by the real agent
// against the fake relay, with the system's shutdown command a script under the root that notes
// its calls: a group whose end part holds the restart asks for it once its members are through,
// and only once across stops of the agent; a forced restart whose command leaves the computer up
// is given up after the option's number of attempts, and the other actions then run.
#include <gtest/gtest.h>
#include <signal.h>
#include <utmp.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class RestartEndToEnd : public AgentEndToEndBase {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    StandInShutdownCommand(root.Path(), Calls());
  }
  std::string Calls() const { return root.Path() + "/shutdown-calls"; }
  std::vector<std::string> CallLines() const {
    std::vector<std::string> lines;
    const std::string text = ReadFile(Calls());
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }
  std::string Runs(int id) const { return ReadFile(root.Path() + "/runs" + std::to_string(id)); }
  // A member that notes its run in <root>/runs<id>.
  ScriptAction Noting(int id, const std::string& headers = "", const std::string& relevance = "true") const {
    return {id, "wait /bin/sh -c \"echo ran >> " + root.Path() + "/runs" + std::to_string(id) + "\"", headers,
            relevance};
  }
  // Relay routes whose registration answer asks for a full report, so that a new start reports
  // every action's state.
  std::string FullReportScript(const std::string& content) const {
    return StandardRelayScript(deployment, Base(), content, {FullReportRegistrationRoute()});
  }
  // The computer restarted: the login records under the root name a boot after the agent's.
  void Reboot() const {
    struct utmp record = {};
    record.ut_type = BOOT_TIME;
    std::strncpy(record.ut_line, "~", sizeof record.ut_line);
    std::strncpy(record.ut_user, "reboot", sizeof record.ut_user);
    record.ut_tv.tv_sec = static_cast<std::int32_t>(std::time(nullptr));
    std::filesystem::create_directories(root.Path() + "/var/run");
    std::ofstream(root.Path() + _PATH_UTMP, std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
  }
  bool ServiceLoopsStarted(std::size_t lives) const {
    return PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == lives; },
                     std::chrono::seconds(60));
  }
};

class GroupRestartAcrossAStop : public RestartEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// Group 80 runs its members 81 and 82; its "Group EndAction" part 83 holds "restart 120", which
// no member's script does. Once 82 is through the group ends "completed" and the shutdown
// command runs once, forced with the two minutes' grace; the relay hears the group waiting for
// the restart (code 220). Stopped and started again on the same boot, the agent keeps the group
// waiting and runs neither the command nor a member again; after a reboot the wait ends, and
// still nothing runs again.
TEST_P(GroupRestartAcrossAStop, AGroupsOwnRestartRunsOnceItsMembersAreThroughAndOnlyOnce) {
  const std::string member = "x-action-component-type: Group SubAction\r\n";
  NestedDigest group{80,
                     {Noting(81, member), Noting(82, member),
                      {83, "restart 120", "x-action-component-type: Group EndAction\r\n"}},
                     "x-action-component-type: Group Header\r\n"};
  const std::string content = ScriptActionsFile(deployment, {}, {group});
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::string command = "-r +2 Vantor Restart (Force count:1) from ActionID 80";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return !CallLines().empty(); }, std::chrono::seconds(120)))
        << root.LogText();
    EXPECT_EQ(CallLines(), std::vector<std::string>{command});
    const std::string log = root.LogText();
    std::size_t at = 0;
    for (const std::string& line : {"(group:80,action81) ending sub action", "(group:80,action82) ending sub action",
                                    "(action:80) ending group action (completed)"}) {
      const std::size_t found = log.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << log;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(log.find("(group:80,action83)"), std::string::npos) << "the end part never runs as a member";
    EXPECT_TRUE(ReportedAfter(0, 80, ":sysconstraint=20:")) << LastResultLine(Reports(), 80);
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  for (int id : {81, 82}) EXPECT_EQ(Runs(id), "ran\n") << id;

  // The same boot: the group still waits for the restart, and nothing runs again.
  relay.SetScript(FullReportScript(content));
  std::size_t seen = Reports().size();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ServiceLoopsStarted(2)) << root.LogText();
    EXPECT_TRUE(ReportedAfter(seen, 80, ":sysconstraint=20:")) << LastResultLine(Reports(), 80) << root.LogText();
    EXPECT_NE(LastResultLine(Reports(), 80).find(":constrained=1:"), std::string::npos) << LastResultLine(Reports(), 80);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  EXPECT_EQ(CallLines(), std::vector<std::string>{command});

  // Rebooted: the wait ends, and neither the group nor the command runs again.
  Reboot();
  seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(ServiceLoopsStarted(3)) << root.LogText();
  EXPECT_TRUE(ReportedAfter(seen, 80, ":constrained=0:")) << LastResultLine(Reports(), 80) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(CallLines(), std::vector<std::string>{command});
  for (int id : {81, 82}) EXPECT_EQ(Runs(id), "ran\n") << id;
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "(group:80,action81) starting sub action"), 1u) << log;
  EXPECT_EQ(CountOf(log, "ending group action (completed)"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(Stops, GroupRestartAcrossAStop,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGKILL", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Action 71 asks for a forced restart ("restart 60"), and its shutdown command leaves the
// computer up; action 72 becomes relevant with 71's run and waits meanwhile. With the abandon
// option unset, the agent tries 60 times, 90 seconds apart on its clock (libfaketime, moved on
// by the test after each attempt), and gives up: 72 then runs, 71 still waits for the restart
// (code 220) and its command is not run again.
TEST_F(RestartEndToEnd, AForcedRestartThatLeavesTheComputerUpIsGivenUpAfterSixtyTriesAndOtherActionsRun) {
  ASSERT_TRUE(std::filesystem::exists(kFakeTimeLibrary)) << "libfaketime (scripts/packages.txt)";
  const std::string r = root.Path();
  const std::string clock = r + "/clock";
  AgentOptions options = LocalAgent();
  options.environment = FakeClockEnvironment(r);
  const ScriptAction restart{71, "wait /bin/sh -c \"echo ran >> " + r + "/runs71\"\r\nrestart 60"};
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, {restart, Noting(72, "", "exists file \"" + r + "/runs71\" and not exists file \"" + r + "/runs72\"")})));
  AgentProcess agent(root, options);

  for (int n = 1; n <= 60; ++n) {
    ASSERT_TRUE(PollUntil([&] { return CallLines().size() >= static_cast<std::size_t>(n); }, std::chrono::seconds(90)))
        << n << "\n" << root.LogText();
    ASSERT_EQ(CallLines().size(), static_cast<std::size_t>(n)) << root.LogText();
    EXPECT_EQ(CallLines().back(), "-r +1 Vantor Restart (Force count:" + std::to_string(n) + ") from ActionID 71");
    WriteFile(clock, "+" + std::to_string(91 * n) + "\n");
  }
  EXPECT_EQ(Runs(72), "") << "held back while the restart is tried";
  // Counted before the wait: action 72 may run and be reported before the wait sees the line.
  const std::size_t seen = Reports().size();
  ASSERT_TRUE(agent.WaitForLog("Exiting restart only state; forced attempts reached their limit of 60",
                               std::chrono::seconds(90)))
      << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return Runs(72) == "ran\n"; }, std::chrono::seconds(90)))
      << CallLines().size() << " calls\n" << root.LogText() << ReadFile(EventLog());
  EXPECT_TRUE(ReportedAfter(seen, 72, ":s=Executed:")) << LastResultLine(Reports(), 72);
  EXPECT_NE(LastResultLine(Reports(), 71).find(":sysconstraint=20:"), std::string::npos) << LastResultLine(Reports(), 71);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(CallLines().size(), 60u);
  EXPECT_EQ(Runs(71), "ran\n");
  const std::string events = ReadFile(EventLog());
  EXPECT_EQ(events.find("Set RestartOnly state on", events.find("forced attempts reached their limit")),
            std::string::npos)
      << events;
}

}  // namespace
