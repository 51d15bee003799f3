// A settings file of 50,000 settings, as years of signed `setting` commands leave it: the agent
// reads it, gathers and answers from it within seconds, heeds a stop at once while it starts, and
// a start after SIGTERM or kill -9 finds every setting still there; a signed `setting` command
// adds one and saves them all; evalq walks all of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "agent/tests/end_to_end_support.h"
#include "settings/ini_dictionary.h"

namespace {

using namespace AgentTests;

constexpr int kManySettings = 50000;

// Read setting by setting, a file of this size kept the agent from its first gather for many
// minutes of work; these leave room for a sanitizer's slower run, and stay far below that. They
// bound the agent's own processor time, which a loaded machine (the suites run side by side)
// does not stretch as it does the wall clock; the wait for the gather is only to see it come.
#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kFirstGatherBound{300};
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::seconds kFirstGatherBound{120};
#else
constexpr std::chrono::seconds kFirstGatherBound{60};
#endif
constexpr std::chrono::seconds kFirstGatherWait = 3 * kFirstGatherBound;

// The processor time the process has used so far, all its threads together.
std::chrono::milliseconds ProcessorTimeOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return std::chrono::milliseconds(-1);
  // From the state (the third field) on: user time is the 14th field, system time the 15th.
  std::istringstream fields(stat.substr(name + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
}

std::string ManySettingName(int i) { return "_Test_Many_" + std::to_string(i); }

std::string ManySettings() {
  std::string lines;
  for (int i = 0; i < kManySettings; ++i)
    lines += SettingLine(ManySettingName(i), "v" + std::to_string(i)) +
             "effective date = Fri,%2001%20Mar%202024%2010:00:00%20+0100\n";
  return lines;
}

// Answers only a file read whole gives: its last setting and its first.
const std::vector<Property> kQuestions = {
    {1, "value of setting \"" + ManySettingName(kManySettings - 1) + "\" of client"},
    {2, "value of setting \"" + ManySettingName(0) + "\" of client"},
};

void ExpectAnswersFromTheWholeFile(const std::string& report) {
  EXPECT_EQ(AnswerOf(report, 1), "v" + std::to_string(kManySettings - 1)) << report;
  EXPECT_EQ(AnswerOf(report, 2), "v0") << report;
}

// How many of the many settings the file at `path` holds with their values.
int ManySettingsHeldIn(const std::string& path) {
  const IniDictionaryPtr file(IniDictionary::Load(path.c_str()));
  int held = 0;
  for (int i = 0; i < kManySettings; ++i) {
    const char* value = IniDictionary::GetString(file.get(), (kSettingsKey + ManySettingName(i) + ":value").c_str());
    held += value && value == "v" + std::to_string(i);
  }
  return held;
}

int ManySettingsHeld(const AgentRoot& root) { return ManySettingsHeldIn(SettingsFilePath(root)); }

// Stopped before it made its settings file from the template, the agent leaves the template to
// the next start, which makes the file from it.
int ManySettingsHeldOrToBeMade(const AgentRoot& root) {
  if (std::filesystem::exists(std::filesystem::symlink_status(SettingsFilePath(root)))) return ManySettingsHeld(root);
  return ManySettingsHeldIn(SettingsFilePath(root) + ".default");
}

// Whether the process has put in its handler of SIGTERM: from then on SIGTERM is a stop request.
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

class ManySettingsEndToEnd : public AgentEndToEndBase {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    AddDefaultSettings(ManySettings());
    // A signed `setting` command, run once the last of the many settings reads as it should,
    // adds one to them and saves the file.
    const std::string last = std::to_string(kManySettings - 1);
    std::string content = ScriptActionsFile(
        deployment, {SettingWritingAction(root.Path(), 61,
                                          "value of setting \"" + ManySettingName(kManySettings - 1) +
                                              "\" of client = \"v" + last + "\"")});
    content.insert(content.rfind("--b--"), QuestionAnalysis(77, kQuestions));
    relay.SetScript(StandardRelayScript(deployment, Base(), content));
  }

  // The action ran once, and its setting stands in the file beside every one of the many.
  void ExpectTheSettingCommandRanOnce() {
    EXPECT_EQ(CountOf(root.LogText(), "(action:61) starting action"), 1u) << root.LogText();
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction61", "done"));
    EXPECT_EQ(ManySettingsHeld(root), kManySettings);
  }
};

TEST_F(ManySettingsEndToEnd, AStartReachesItsFirstGatherWithinSecondsAndAnswersFromTheWholeFile) {
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'", kFirstGatherWait))
      << root.LogText();
  const std::chrono::milliseconds worked = ProcessorTimeOf(agent.Pid());
  EXPECT_GE(worked.count(), 0);
  EXPECT_LT(worked, kFirstGatherBound) << "processor time up to the first gather";
  const std::string report = ReportAnswering({1, 2}, std::chrono::seconds(60));
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  ExpectAnswersFromTheWholeFile(report);
  ASSERT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(60))) << root.LogText();
  // A wait as long as a start's may be, for an agent that holds the many settings.
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(kFirstGatherBound), 0) << agent.StandardError();
  ExpectTheSettingCommandRanOnce();
  // The query tool walks them all.
  const std::string answers =
      EvalqOutput(root, {"number of settings whose (name of it starts with \"_Test_Many_\") of client"});
  EXPECT_NE(answers.find("A: " + std::to_string(kManySettings) + "\n"), std::string::npos) << answers;
}

class ManySettingsStop : public ManySettingsEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// Stopped as soon as it takes stop requests, while it reads its settings: it ends within seconds,
// and its next start finds every setting and answers from them.
TEST_P(ManySettingsStop, WhileTheAgentReadsItsSettingsEndsItAtOnceAndLosesNone) {
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CatchesSigterm(agent.Pid()); }, std::chrono::seconds(20)));
    agent.Signal(GetParam().signal);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(5)), GetParam().signal == SIGTERM ? 0 : 128 + SIGKILL)
        << agent.StandardError();
  }
  EXPECT_EQ(ManySettingsHeldOrToBeMade(root), kManySettings);

  AgentProcess again(root, LocalAgent());
  const std::string report = ReportAnswering({1, 2}, kFirstGatherWait + std::chrono::seconds(60));
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  ExpectAnswersFromTheWholeFile(report);
  ASSERT_TRUE(again.WaitForLog("(action:61) ending action", std::chrono::seconds(60))) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(kFirstGatherBound), 0) << again.StandardError();
  ExpectTheSettingCommandRanOnce();
  EXPECT_FALSE(std::filesystem::exists(SettingsFilePath(root) + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Stops, ManySettingsStop,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
