// The agent's measurement log of application usage: with "_TVKClient_UsageManager_EnableAppUsage"
// on, the running agent writes a start record for a program that runs and, when it stops, an
// end record for the run still open; with it off the log records nothing. A registration answer
// that acknowledges a report the agent has not yet sent starts the log anew.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    StartWatched();
  }
  void TearDown() override { StopWatched(); }

  void StartWatched() {
    watched = ::fork();
    if (watched == 0) {
      ::execl(program.c_str(), name.c_str(), "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void StopWatched() {
    if (watched <= 0) return;
    ::kill(watched, SIGKILL);
    ::waitpid(watched, nullptr, 0);
    watched = -1;
  }

  std::string MeasureLog() const { return ReadFile(root.StorageFolder() + "/measure.log"); }
  // The watched program's statistics file in the usage folder.
  std::string StatFile() const { return root.StorageFolder() + "/__TVKData/__Global/UsageData/" + name + ".stat"; }
  // The run count of its first record (big-endian, after the 8-byte header); -1 while it holds
  // no version-5 record.
  long RunCount() const {
    const std::string bytes = ReadFile(StatFile());
    if (bytes.size() < 8 + 88 || bytes.compare(0, 4, std::string("\0\0\0\5", 4)) != 0) return -1;
    return (static_cast<unsigned char>(bytes[8]) << 24) | (static_cast<unsigned char>(bytes[9]) << 16) |
           (static_cast<unsigned char>(bytes[10]) << 8) | static_cast<unsigned char>(bytes[11]);
  }
  // The start ("S") or end ("E") records of the watched program: its path is a record's last text.
  std::size_t Records(char kind) const {
    const std::string log = "\r\n" + MeasureLog();
    std::size_t count = 0;
    for (std::size_t at = log.find(std::string("\r\n") + kind + " "); at != std::string::npos;
         at = log.find(std::string("\r\n") + kind + " ", at + 1)) {
      const std::size_t end = std::min(log.find("\r\n", at + 2), log.size());
      if (end >= at + program.size() && log.compare(end - program.size(), program.size(), program) == 0) ++count;
    }
    return count;
  }

  // The agent watches every process of the computer: a name of this test's own keeps the runs
  // of tests beside it out of its counts.
  const std::string name = "usage" + std::to_string(::getpid());
  const std::string program = root.Path() + "/apps/" + name;
  pid_t watched = -1;
};

// The start-up's refresh tells the logger of the running program; the reset that the first
// registration brings starts the log anew, and the run still open when the agent stops is
// closed there.
TEST_F(AppUsageRecordingEndToEnd, ARunningProgramsRunIsClosedInTheLogWhenTheAgentStops) {
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsage", "1"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
  EXPECT_EQ(Records('E'), 0u) << MeasureLog();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(Records('E'), 1u) << MeasureLog();
}

// The "application usage" values of a program come from the log: after a restart, an action
// sees the earlier life's closed run (one instance, then none) and the run open now (one
// instance, up to the last refresh); a run is never counted twice, and after a kill -9 the
// run left unclosed is not counted as still running.
class ApplicationUsageValues : public AppUsageRecordingEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(ApplicationUsageValues, ComeFromTheLogAcrossARestart) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {61,
       "appendfile {concatenation \"|\" of (item 1 of it as string) of application usages \"" + name + "\"}\r\n"
       "copy __appendfile \"" + r + "/usages\"",
       "", "exists file \"" + r + "/go\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsage", "1"));
  {
    AgentProcess agent(root, LocalAgent());
    // The first registration starts the log anew; the run open then is closed at the stop.
    ASSERT_TRUE(agent.WaitForLog("Registration Server version")) << root.LogText() << agent.StandardError();
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
    // The log keeps whole seconds: the next life's run starts in a later one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    agent.Signal(GetParam());
    agent.Wait();
  }
  // And the run the stop closed ends a second before the next life's begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  AgentProcess agent(root, LocalAgent());
  if (GetParam() == SIGTERM) EXPECT_EQ(Records('E'), 1u) << MeasureLog();
  ASSERT_TRUE(PollUntil([&] { return Records('S') >= 1; }, std::chrono::seconds(60))) << MeasureLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  CoreTests::WriteFile(r + "/go", "");
  ASSERT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(90))) << root.LogText();
  const std::string usages = ReadFile(r + "/usages");
  // Intervals before the first run hold no instance.
  std::string counts = usages.substr(0, usages.find('\n'));
  while (counts.rfind("0|", 0) == 0) counts.erase(0, 2);
  if (GetParam() == SIGTERM)
    EXPECT_EQ(counts, "1|0|1") << usages << "\n" << MeasureLog();
  else
    EXPECT_EQ(counts, "1") << usages << "\n" << MeasureLog();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, ApplicationUsageValues, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("Term") : std::string("Kill");
                         });

TEST_F(AppUsageRecordingEndToEnd, WithApplicationUsageOffNothingIsRecorded) {
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(Records('S') + Records('E'), 0u) << MeasureLog();
}

// A tracked program's statistics file is kept in the usage folder the query tool and the summary
// inspectors read; a run counted before a kill -9 stays counted, and the program still running
// when the agent starts again counts as one more run.
TEST_F(AppUsageRecordingEndToEnd, TrackedProgramsStatisticsSurviveAKill) {
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsageSummary", "1") +
                     SettingLine("_TVKClient_UsageManager_EnableAppUsageSummaryApps", "+:" + name + ":"));
  const auto runCount = [&] { return RunCount(); };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
    ASSERT_TRUE(PollUntil([&] { return runCount() == 1; }, std::chrono::seconds(30))) << runCount();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return runCount() == 2; }, std::chrono::seconds(60))) << runCount();
  EXPECT_FALSE(std::filesystem::exists(root.StorageFolder() + "/UsageData"));
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
  EXPECT_EQ(runCount(), 2);
}

// A tracked program's statistics file that fails its header check while the agent runs (written
// there by something else after the start-up's upgrade) fails the save of the program's start:
// the agent removes it with a line naming it and goes on with its pass, and the start, kept in
// the summary, is saved at the program's stop. After a kill -9 and a restart it is still there.
TEST_F(AppUsageRecordingEndToEnd, ADamagedStatisticsFileIsRemovedAndTheStatisticsSavedAtTheNextChange) {
  StopWatched();
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsageSummary", "1") +
                     SettingLine("_TVKClient_UsageManager_EnableAppUsageSummaryApps", "+:" + name + ":"));
  const std::string folder = root.StorageFolder() + "/__TVKData/__Global/UsageData";
  const std::string file = StatFile();
  const std::string removed = file + " is no application usage statistics file: removed.";
  const auto runCount = [&] { return RunCount(); };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
    std::filesystem::create_directories(folder);
    CoreTests::WriteFile(file, "not statistics");
    StartWatched();
    ASSERT_TRUE(agent.WaitForLog(removed, std::chrono::seconds(60))) << root.LogText() << agent.StandardError();
    StopWatched();
    ASSERT_TRUE(PollUntil([&] { return runCount() == 1; }, std::chrono::seconds(60)))
        << root.LogText() << agent.StandardError();
    EXPECT_EQ(root.LogText().find("Unexpected error"), std::string::npos) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") >= 2; },
                        std::chrono::seconds(60)))
      << root.LogText() << again.StandardError();
  EXPECT_EQ(runCount(), 1);
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
  EXPECT_EQ(runCount(), 1);
}

// The summary of a tracked program that ran once while the agent watched, the summary turned on
// by the shipped settings or by an action: an action reads its values, another reads them again
// after the agent was stopped and started, and evalq on the same root reads them from the
// statistics file. The run stopped before the restart, so it is counted once; its times lie
// between the program's start and the first reading's end.
struct SummaryCase {
  const char* name;
  bool turnedOnByAction;
  StopCase stop;
};
// The case's name, not its bytes, in the listed test name.
void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.name; }

class TrackedProgramsSummary : public AppUsageRecordingEndToEnd, public ::testing::WithParamInterface<SummaryCase> {
 protected:
  static std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // One value a line: name, run count, first start, last start and last seen (seconds since
  // 1970), duration in seconds, running.
  std::vector<std::string> Questions() const {
    const std::string of = " of application usage summary \"" + name + "\"";
    const auto seconds = [&](const std::string& time) {
      return "(" + time + of + " - \"01 Jan 1970 00:00:00 +0000\" as time) / second";
    };
    return {"name" + of,          "total run count" + of,         seconds("first start time"),
            seconds("last start time"), seconds("last time seen"), "total duration" + of + " / second",
            "running" + of};
  }
  ScriptAction Reading(int id, const std::string& go) const {
    const std::string r = root.Path();
    std::string script;
    for (const std::string& q : Questions()) script += "appendfile {" + q + "}\r\n";
    script += "copy __appendfile \"" + r + "/values" + std::to_string(id) + "\"";
    // Relevant once the program's stop was seen and the test asks.
    return {id, script, "",
            "exists file \"" + r + "/" + go + "\" and not running of application usage summary \"" + name + "\""};
  }
  std::vector<std::string> Values(int id) const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(root.Path() + "/values" + std::to_string(id)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_P(TrackedProgramsSummary, IsAnsweredAndKeptAcrossAStop) {
  StopWatched();
  std::vector<ScriptAction> actions = {Reading(81, "go1"), Reading(82, "go2")};
  if (GetParam().turnedOnByAction) {
    const std::string on = "\" on \"{now}\" for client";
    actions.insert(actions.begin(),
                   ScriptAction(80, "setting \"_TVKClient_UsageManager_EnableAppUsageSummaryApps\"=\"+:" + name + ":" + on +
                                        "\r\nsetting \"_TVKClient_UsageManager_EnableAppUsageSummary\"=\"1" + on));
  } else {
    AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsageSummary", "1") +
                       SettingLine("_TVKClient_UsageManager_EnableAppUsageSummaryApps", "+:" + name + ":"));
  }
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  const std::string file = StatFile();
  std::vector<std::string> before;
  const std::int64_t started = NowSeconds();
  std::int64_t read = 0;
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
    if (GetParam().turnedOnByAction)
      ASSERT_TRUE(agent.WaitForLog("(action:80) ending action", std::chrono::seconds(90))) << root.LogText();
    StartWatched();
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(file); }, std::chrono::seconds(60))) << root.LogText();
    StopWatched();
    CoreTests::WriteFile(root.Path() + "/go1", "");
    ASSERT_TRUE(agent.WaitForLog("(action:81) ending action", std::chrono::seconds(90))) << root.LogText();
    read = NowSeconds();
    before = Values(81);
    agent.Signal(GetParam().stop.signal);
    agent.Wait();
  }
  ASSERT_EQ(before.size(), 7u) << ReadFile(root.Path() + "/values81");
  EXPECT_EQ(before[0], name);
  EXPECT_EQ(before[1], "1");
  for (int i : {2, 3, 4}) {
    EXPECT_GE(std::stoll(before[i]), started - 1) << i;
    EXPECT_LE(std::stoll(before[i]), read + 1) << i;
  }
  EXPECT_EQ(before[6], "False");

  AgentProcess again(root, LocalAgent());
  CoreTests::WriteFile(root.Path() + "/go2", "");
  ASSERT_TRUE(again.WaitForLog("(action:82) ending action", std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(Values(82), before) << ReadFile(root.Path() + "/values82");
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();

  std::string expected;
  for (const std::string& value : before) expected += "A: " + value + "\n";
  std::string answers = EvalqOutput(root, Questions());
  std::string answered;
  std::istringstream in(answers);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("A: ", 0) == 0) answered += line + "\n";
  EXPECT_EQ(answered, expected) << answers;
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackedProgramsSummary,
                         ::testing::Values(SummaryCase{"SettingsTerm", false, {"Term", SIGTERM}},
                                           SummaryCase{"SettingsKill", false, {"Kill", SIGKILL}},
                                           SummaryCase{"ActionTerm", true, {"Term", SIGTERM}},
                                           SummaryCase{"ActionKill", true, {"Kill", SIGKILL}}),
                         [](const ::testing::TestParamInfo<SummaryCase>& info) {
                           return std::string(info.param.name);
                         });

// A report answers an analysis of the summary of the program that runs while the agent starts:
// one start, running now.
TEST_F(AppUsageRecordingEndToEnd, AReportAnswersTheSummaryOfARunningProgram) {
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsageSummary", "1") +
                     SettingLine("_TVKClient_UsageManager_EnableAppUsageSummaryApps", "+:" + name + ":"));
  const std::string of = " of application usage summary \"" + name + "\"";
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      DigestContent(QuestionAnalysis(77, {{1, "name" + of}, {2, "total run count" + of}, {3, "running" + of}}))));
  AgentProcess agent(root, LocalAgent());
  const std::string report = ReportAnswering({1, 2, 3});
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  EXPECT_EQ(AnswerOf(report, 1), name) << report;
  EXPECT_EQ(AnswerOf(report, 2), "1") << report;
  EXPECT_EQ(AnswerOf(report, 3), "True") << report;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The registration answer's report acknowledgement reconciles the measurement log: a server
// that acknowledges report 1000, beyond any the agent sent, has the log reset at the start-up's
// registration, so a line the earlier run's log held is gone.
TEST_F(AppUsageRecordingEndToEnd, AnAcknowledgementBeyondTheSentReportsResetsTheLog) {
  AddDefaultSettings(SettingLine("_TVKClient_UsageManager_EnableAppUsage", "1"));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText() << agent.StandardError();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string earlier = "> 5,4242\r\n";
  std::ofstream(root.StorageFolder() + "/measure.log", std::ios::binary | std::ios::app) << earlier;
  ASSERT_NE(MeasureLog().find(earlier), std::string::npos);
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, {}),
      {PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe", "\"x-vantor-zozureva-computerid\": \"123,1,52311,1,1000\"", "")}));
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Registration Server version") >= 2; },
                        std::chrono::seconds(30)))
      << root.LogText() << agent.StandardError();
  EXPECT_EQ(MeasureLog().find(earlier), std::string::npos) << MeasureLog();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace

// An action that turns the usage summary on for a program sees it at once: the action's next
// line reads the program's summary, made from the program that runs now.
TEST_F(AppUsageRecordingEndToEnd, AnActionThatTurnsTheSummaryOnReadsItInItsNextLine) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {71,
       "setting \"_TVKClient_UsageManager_EnableAppUsageSummaryApps\"=\"+:" + name + ":\" on \"{now}\" for client\r\n"
       "setting \"_TVKClient_UsageManager_EnableAppUsageSummary\"=\"1\" on \"{now}\" for client\r\n"
       "appendfile {exists application usage summary \"" + name + "\"}\r\n"
       "copy __appendfile \"" + r + "/summary\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:71) ending action", std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/summary"), "True\n") << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}
