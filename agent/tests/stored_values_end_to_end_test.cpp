// One value, file or folder the agent finds stored at its start that it cannot use: an encoding
// no converter opens or whose converter does not keep ASCII as ASCII (set by hand or by the
// signed `setting` command), a number or time out of its range or no number, a text outside its
// allowed values, a locale the system lacks, a computer id that is none, a data folder path that
// is not the start's, a file where the log folder belongs or a folder at the day's log. The agent
// sets it aside with one line naming it, and starts, registers and runs its actions; the action's
// report is posted and the agent takes no restart of its own. Stopped with SIGTERM and with
// kill -9, it starts as cleanly again.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// An action relevant once the file <root>/go<id> exists and until it made the folder
// <root>/made<id>; `first` lines run before the folder is made.
ScriptAction TriggeredAction(const std::string& root, int id, const std::string& first = "") {
  const std::string made = root + "/made" + std::to_string(id);
  return ScriptAction(id, first + "folder create " + Quoted(made), "",
                      "exists file " + Quoted(root + "/go" + std::to_string(id)) + " and not exists folder " +
                          Quoted(made));
}

// The client setting `name` given `value` by hand: its value line replaced where the file holds
// it, else its section added.
void SetClientSettingByHand(const AgentRoot& root, const std::string& name, const std::string& value) {
  std::string text = ReadFile(SettingsFilePath(root));
  const std::size_t section = text.find(std::string("[") + kSettingsKey + name + "]\n");
  if (section == std::string::npos) return AppendSettingByHand(root, name, value);
  const std::size_t line = text.find("\nvalue", section);
  ASSERT_NE(line, std::string::npos) << text;
  text.replace(line + 1, std::min(text.find('\n', line + 1), text.size()) - line - 1, "value = " + value);
  WriteFile(SettingsFilePath(root), text);
}

// The client log of the day the agent writes in now.
std::string TodaysLogPath(const AgentRoot& root) {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  char name[16];
  std::snprintf(name, sizeof name, "%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return root.LogsFolder() + "/" + name;
}

std::string UnusableLine(const std::string& name, const std::string& value, const std::string& wanted,
                         const std::string& outcome) {
  return "The setting " + name + " holds \"" + value + "\", which is not " + wanted + ": " + outcome + ".";
}

// The line of an encoding set aside as one whose converter does not keep ASCII as ASCII.
std::string NotASCIILine(const std::string& kind, const std::string& setting, const std::string& name) {
  return "The " + kind + " encoding \"" + name + "\" that " + setting + " names does not keep ASCII as ASCII: it is "
         "set aside and the " + kind + " encoding is UTF-8.";
}

std::string StoragePathLine(const AgentRoot& root, const std::string& stored, const std::string& problem) {
  return "StoragePath \"" + stored + "\" in GlobalOptions is not the data folder this start uses (" + problem +
         "): the agent uses " + root.StorageFolder() + " and records it.";
}

constexpr char kRestart[] = "Starting self imposed client restart.";

class StoredValuesEndToEnd : public AgentEndToEndBase {
 protected:
  // Actions 61 to 64, one for each life of a test, and `extra`.
  void ServeActions(const std::vector<ScriptAction>& extra = {}) {
    std::vector<ScriptAction> actions = extra;
    for (int id = 61; id <= 64; ++id) actions.push_back(TriggeredAction(root.Path(), id));
    relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  }

  std::vector<std::string> RegistrationPaths() const {
    std::vector<std::string> found;
    for (const std::string& path : RequestedPaths())
      if (path.find("clientregister.exe") != std::string::npos) found.push_back(path);
    return found;
  }
  std::size_t Registrations() const { return RegistrationPaths().size(); }

  // One life of the agent: it starts, registers, runs action `id` once its trigger is there and
  // posts the action's report, with no restart of its own; then `signal` ends it.
  void Life(int id, int signal) {
    const std::size_t reports = Reports().size();
    const std::size_t registrations = Registrations();
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Registrations() > registrations; }, std::chrono::seconds(60)))
        << root.LogText() << agent.StandardError();
    WriteFile(root.Path() + "/go" + std::to_string(id), "go");
    EXPECT_TRUE(ReportedAfter(reports, id, ":s=Executed:")) << root.LogText() << LastResultLine(Reports(), id);
    EXPECT_EQ(CountOf(root.LogText(), kRestart), 0u) << root.LogText();
    agent.Signal(signal);
    const int status = agent.Wait();
    if (signal == SIGTERM) EXPECT_EQ(status, 0) << root.LogText() << agent.StandardError();
  }
};

// ---------------------------------------------------------------------------------------------
// Damage left while the agent was stopped. Each line is told once in the life that finds the
// damage; one kept as stored (a setting the agent only sets aside) is told again at each start.

struct StoredValue {
  const char* name;
  void (*damage)(const AgentRoot& root);
  std::string (*line)(const AgentRoot& root);
  bool toldAtEachStart;
  bool registersAsNew = false;
};
void PrintTo(const StoredValue& c, std::ostream* out) { *out << c.name; }

class StoredValuesAtStart : public StoredValuesEndToEnd, public ::testing::WithParamInterface<StoredValue> {};

TEST_P(StoredValuesAtStart, IsSetAsideWithOneLineAndTheAgentRunsItsActions) {
  const StoredValue& c = GetParam();
  ServeActions();
  ASSERT_NO_FATAL_FAILURE(Life(61, SIGTERM));
  c.damage(root);
  const std::string line = c.line(root);
  const std::size_t registered = RegistrationPaths().size();
  ASSERT_NO_FATAL_FAILURE(Life(62, SIGTERM));
  if (c.registersAsNew) EXPECT_NE(RegistrationPaths().at(registered).find("&Body=0&"), std::string::npos);
  EXPECT_EQ(CountOf(root.LogText(), line), 1u) << line << "\n" << root.LogText();
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGKILL));
  ASSERT_NO_FATAL_FAILURE(Life(64, SIGTERM));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, line), c.toldAtEachStart ? 3u : 1u) << line << "\n" << log;
  EXPECT_EQ(CountOf(log, "Unhandled error"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Scheduling restart"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValuesAtStart,
    ::testing::Values(
        StoredValue{"ReportEncodingNoConverterOpens",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_ReportEncoding_IANAName", "NoSuchCharset");
                     },
                     [](const AgentRoot&) -> std::string {
                       return "The report encoding \"NoSuchCharset\" that _TVKClient_ReportEncoding_IANAName names "
                              "opens no converter: it is set aside and the report encoding is UTF-8.";
                     },
                     true},
        StoredValue{"ContentEncodingHoldingByteFF",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_QvfEncoding_IANAName", "\xFF");
                     },
                     [](const AgentRoot&) -> std::string {
                       return "The content encoding \"\\xff\" that _TVKClient_QvfEncoding_IANAName names opens no "
                              "converter: it is set aside and the content encoding is UTF-8.";
                     },
                     true},
        // Every action line would be read as UTF-16: none would be a command.
        StoredValue{"ContentEncodingUTF16",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_QvfEncoding_IANAName", "UTF-16");
                     },
                     [](const AgentRoot&) -> std::string {
                       return NotASCIILine("content", "_TVKClient_QvfEncoding_IANAName", "UTF-16");
                     },
                     true},
        StoredValue{"DeploymentEncodingUTF16",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_DeploymentEncoding_IANAName", "UTF-16");
                     },
                     [](const AgentRoot&) -> std::string {
                       return NotASCIILine("content", "_TVKClient_DeploymentEncoding_IANAName", "UTF-16");
                     },
                     true},
        // The option table's readers keep the value they take in the file: told once.
        StoredValue{"ResourceNumberNoNumber",
                     [](const AgentRoot& root) { AppendSettingByHand(root, "_TVKClient_Resource_WorkIdle", "lots"); },
                     [](const AgentRoot&) {
                       return UnusableLine("_TVKClient_Resource_WorkIdle", "lots", "a number from 1 to 500",
                                           "10 is kept");
                     },
                     false},
        StoredValue{"ComputerIdNoNumber",
                     [](const AgentRoot& root) { SetGlobalOptionByHand(root, "ComputerId", "abc"); },
                     [](const AgentRoot&) {
                       return UnusableLine("ComputerId", "abc", "a computer id",
                                           "the agent registers as a new computer");
                     },
                     false, true},
        StoredValue{"ComputerIdNegative",
                     [](const AgentRoot& root) { SetGlobalOptionByHand(root, "ComputerId", "-1"); },
                     [](const AgentRoot&) {
                       return UnusableLine("ComputerId", "-1", "a computer id", "the agent registers as a new computer");
                     },
                     false, true},
        StoredValue{"ProxyPortOutOfRange",
                     [](const AgentRoot& root) { SetGlobalOptionByHand(root, "AutoProxyPort", "70000"); },
                     [](const AgentRoot&) {
                       return UnusableLine("AutoProxyPort", "70000", "a number from 0 to 65535", "0 is kept");
                     },
                     true},
        StoredValue{"StoredTimeNoNumber",
                     [](const AgentRoot& root) { SetGlobalOptionByHand(root, "LastRelaySelectTime", "soon"); },
                     [](const AgentRoot&) {
                       return UnusableLine("LastRelaySelectTime", "soon", "a number", "0 is kept");
                     },
                     false},
        StoredValue{"LocaleThisSystemLacks",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_ActionManager_Locale", "xx_XX.NOPE");
                     },
                     [](const AgentRoot&) {
                       return UnusableLine("_TVKClient_ActionManager_Locale", "xx_XX.NOPE", "a locale this system has",
                                           "the environment's character type is used");
                     },
                     true},
        // Written at each start and never read back: a folder set by hand is replaced.
        StoredValue{"UploadFolderSetByHand",
                     [](const AgentRoot& root) {
                       SetClientSettingByHand(root, "_TVKClient_UploadManager_BufferDirectory",
                                              root.Path() + "/elsewhere");
                     },
                     [](const AgentRoot& root) {
                       return UnusableLine("_TVKClient_UploadManager_BufferDirectory", root.Path() + "/elsewhere",
                                           "the agent's own upload folder",
                                           root.StorageFolder() + "/__TVKData/__Global/Upload is used and written there");
                     },
                     false},
        // A text outside its allowed values is read as the reader always reads it: told at each
        // start with what that is.
        StoredValue{"ReportEncryptionNotAllowed",
                     [](const AgentRoot& root) { AppendSettingByHand(root, "_TVKClient_Report_Encryption", "bogus"); },
                     [](const AgentRoot&) {
                       return UnusableLine("_TVKClient_Report_Encryption", "bogus",
                                           "one of required, optional, none", "\"none\" is used");
                     },
                     true},
        StoredValue{"TechHistoryModeNotAllowed",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_ActionManager_HistoryModeTech", "bogus");
                     },
                     [](const AgentRoot&) {
                       return UnusableLine("_TVKClient_ActionManager_HistoryModeTech", "bogus",
                                           "one of UI, NonTrivial, All, None", "\"UI\" is used");
                     },
                     true},
        StoredValue{"OverrideDispositionNotAllowed",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_ActionManager_OverrideDisposition", "kill");
                     },
                     [](const AgentRoot&) {
                       return UnusableLine("_TVKClient_ActionManager_OverrideDisposition", "kill",
                                           "one of abandon, terminate", "the default \"abandon\" is used");
                     },
                     true},
        // Recorded as the start's folder once told: the reports and keys follow the start.
        StoredValue{"StoragePathAMissingFolder",
                     [](const AgentRoot& root) { SetGlobalOptionByHand(root, "StoragePath", root.Path() + "/moved"); },
                     [](const AgentRoot& root) {
                       return StoragePathLine(root, root.Path() + "/moved", "it is missing");
                     },
                     false},
        StoredValue{"StoragePathAFile",
                     [](const AgentRoot& root) {
                       WriteFile(root.Path() + "/afile", "not a folder\n");
                       SetGlobalOptionByHand(root, "StoragePath", root.Path() + "/afile");
                     },
                     [](const AgentRoot& root) {
                       return StoragePathLine(root, root.Path() + "/afile", "it is no folder");
                     },
                     false},
        StoredValue{"LogFolderAFile",
                     [](const AgentRoot& root) {
                       std::filesystem::remove_all(root.LogsFolder());
                       WriteFile(root.LogsFolder(), "not a folder");
                     },
                     [](const AgentRoot& root) {
                       return root.LogsFolder() + " was no folder: moved aside to " + root.LogsFolder() +
                              ".bak and the folder made.";
                     },
                     false},
        StoredValue{"DaysLogAFolder",
                     [](const AgentRoot& root) {
                       const std::string log = TodaysLogPath(root);
                       std::filesystem::remove(log);
                       std::filesystem::create_directories(log + "/inside");
                     },
                     [](const AgentRoot& root) {
                       const std::string log = TodaysLogPath(root);
                       return "The day's log " + log + " was a folder: it is moved to " + log +
                              ".bak and the log is made anew.";
                     },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A stored data folder that is not the start's is recorded as the start's when it is told, so a
// life ended right after the line leaves no second one; nothing is written where it pointed and
// the report numbers are reserved in the start's folder.

class StoredStoragePath : public StoredValuesEndToEnd, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoredStoragePath, IsRecordedAsTheStartsFolderOnceAndTheReportsFollowIt) {
  ServeActions();
  ASSERT_NO_FATAL_FAILURE(Life(61, SIGTERM));
  const std::string moved = root.Path() + "/moved";
  SetGlobalOptionByHand(root, "StoragePath", moved);
  const std::string line = StoragePathLine(root, moved, "it is missing");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(line, std::chrono::seconds(120))) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  EXPECT_EQ(GlobalOptionOf(root, "StoragePath"), root.StorageFolder());
  ASSERT_NO_FATAL_FAILURE(Life(62, SIGTERM));
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGKILL));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, line), 1u) << log;
  EXPECT_EQ(CountOf(log, "Unhandled error"), 0u) << log;
  EXPECT_FALSE(std::filesystem::exists(moved));
  EXPECT_TRUE(std::filesystem::exists(root.StorageFolder() + "/ReportSequenceNext"));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoredStoragePath,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A report note far ahead of the settings file's number (the largest number, after which the
// next would be 0) is set aside with one line at the start that finds it: the next report
// carries the number after the last one posted, and the numbering goes on from there through a
// kill -9 and a SIGTERM.

TEST_F(StoredValuesEndToEnd, AReportNoteFarAheadOfTheSettingsIsSetAsideAndTheNumberingGoesOn) {
  ServeActions();
  ASSERT_NO_FATAL_FAILURE(Life(61, SIGTERM));
  const std::string note = root.StorageFolder() + "/ReportSequenceNext";
  const std::vector<std::string> first = Reports();
  ASSERT_FALSE(first.empty());
  const std::uint32_t last = ReportSequenceEnd(first.back());
  ASSERT_GT(last, 0u) << first.back();
  const std::string settings = std::to_string(last + 1);
  ASSERT_EQ(GlobalOptionOf(root, "ReportSequenceNumber"), settings) << ReadFile(SettingsFilePath(root));
  WriteFile(note, "4294967295\n");
  const std::string line = note + " holds report number 4294967295, far ahead of ReportSequenceNumber " + settings +
                           " in the settings file: moved aside to " + note + ".bak; the reports go on from " +
                           settings + ".";

  ASSERT_NO_FATAL_FAILURE(Life(62, SIGKILL));
  const std::vector<std::string> reports = Reports();
  ASSERT_GT(reports.size(), first.size());
  EXPECT_EQ(ReportSequenceEnd(reports[first.size()]), last + 1) << reports[first.size()];
  EXPECT_EQ(ReadFile(note + ".bak"), "4294967295\n");
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGTERM));
  ASSERT_NO_FATAL_FAILURE(Life(64, SIGTERM));

  // Every report after the first life carries the next number: none starts again from 0.
  std::vector<std::uint32_t> numbers;
  for (const std::string& report : Reports()) numbers.push_back(ReportSequenceEnd(report));
  for (std::size_t index = first.size(); index < numbers.size(); ++index)
    EXPECT_EQ(numbers[index], numbers[index - 1] + 1) << ::testing::PrintToString(numbers);
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, line), 1u) << line << "\n" << log;
  EXPECT_EQ(CountOf(log, " far ahead of ReportSequenceNumber "), 1u) << log;
}

// ---------------------------------------------------------------------------------------------
// Both stores at the top of the range (the settings file's number and the report note, by hand or
// damage): no number follows the top but 0. The start that finds them sets the note aside and
// starts the numbering again from 1 with a full report, in one line; the reports go on from there
// through a kill -9 and a SIGTERM, and none carries 0 or the top.

TEST_F(StoredValuesEndToEnd, AReportNumberAtTheTopOfItsRangeStartsTheNumberingAgainWithOneLine) {
  ServeActions();
  ASSERT_NO_FATAL_FAILURE(Life(61, SIGTERM));
  const std::size_t before = Reports().size();
  ASSERT_GT(before, 0u);
  const std::string note = root.StorageFolder() + "/ReportSequenceNext";
  SetGlobalOptionByHand(root, "ReportSequenceNumber", "4294967295");
  WriteFile(note, "4294967295\n");
  const std::string line = note + " holds report number 4294967295, the top of the range, after which no number "
                           "follows but 0 (moved aside to " + note + ".bak): the numbering starts again from 1, with a "
                           "full report.";

  ASSERT_NO_FATAL_FAILURE(Life(62, SIGKILL));
  EXPECT_EQ(ReadFile(note + ".bak"), "4294967295\n");
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGTERM));
  ASSERT_NO_FATAL_FAILURE(Life(64, SIGTERM));

  const std::vector<std::string> reports = Reports();
  std::vector<std::uint32_t> numbers;
  for (std::size_t index = before; index < reports.size(); ++index) numbers.push_back(ReportSequenceEnd(reports[index]));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 1u) << ::testing::PrintToString(numbers);
  for (std::size_t index = 1; index < numbers.size(); ++index)
    EXPECT_EQ(numbers[index], numbers[index - 1] + 1) << ::testing::PrintToString(numbers);
  // The life after the line begins with a full report: every action's state, 61's among them.
  EXPECT_NE(LastResultLine({reports[before]}, 61), "") << reports[before];
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, line), 1u) << line << "\n" << log;
  EXPECT_EQ(CountOf(log, "the numbering starts again from 1"), 1u) << log;
  EXPECT_EQ(GlobalOptionOf(root, "ReportSequenceNumber"), std::to_string(numbers.back() + 1))
      << ReadFile(SettingsFilePath(root));
}

// ---------------------------------------------------------------------------------------------
// A start-up sleep set by hand past the range the `setting` command allows sleeps no longer than
// that range's end, which the file keeps; a stop ends the sleep at once.

TEST_F(StoredValuesEndToEnd, AStartupSleepSetByHandKeepsToTheSettingCommandsRange) {
  ServeActions();
  ASSERT_NO_FATAL_FAILURE(Life(61, SIGTERM));
  AppendSettingByHand(root, "_TVKClient_Resource_StartupSleepSeconds", "4294967295");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Initialize: Performing StartupSleep per setting "
                               "_TVKClient_Resource_StartupSleepSeconds = 300",
                               std::chrono::seconds(60)))
      << root.LogText();
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, UnusableLine("_TVKClient_Resource_StartupSleepSeconds", "4294967295",
                                      "a number from 0 to 300", "300 is kept")),
            1u)
      << log;
  EXPECT_TRUE(SettingsFileHolds(root, "_TVKClient_Resource_StartupSleepSeconds", "300"))
      << ReadFile(SettingsFilePath(root));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << root.LogText() << agent.StandardError();
}

// ---------------------------------------------------------------------------------------------
// The signed `setting` command stores an encoding name no converter opens, or one whose converter
// does not keep ASCII as ASCII: the action's report is posted and the agent runs on; each later
// start sets the name aside with its line, runs its actions, and says the encoding is UTF-8.

struct CommandSetEncoding {
  const char* name;
  const char* setting;
  const char* value;
  std::string line;
  const char* banner;
};
void PrintTo(const CommandSetEncoding& c, std::ostream* out) { *out << c.name; }

class EncodingSetByTheSettingCommand : public StoredValuesEndToEnd,
                                       public ::testing::WithParamInterface<CommandSetEncoding> {};

TEST_P(EncodingSetByTheSettingCommand, IsSetAsideAtEachStart) {
  const CommandSetEncoding& c = GetParam();
  ServeActions({TriggeredAction(root.Path(), 70,
                                std::string("setting \"") + c.setting + "\"=\"" + c.value + "\" on \"{now}\" for client\r\n")});
  {
    const std::size_t reports = Reports().size();
    AgentProcess agent(root, LocalAgent());
    WriteFile(root.Path() + "/go70", "go");
    ASSERT_TRUE(ReportedAfter(reports, 70, ":s=Executed:")) << root.LogText() << LastResultLine(Reports(), 70);
    EXPECT_TRUE(SettingsFileHolds(root, c.setting, c.value)) << ReadFile(SettingsFilePath(root));
    // A later action runs and reports in the same life.
    WriteFile(root.Path() + "/go61", "go");
    EXPECT_TRUE(ReportedAfter(reports, 61, ":s=Executed:")) << root.LogText();
    EXPECT_EQ(CountOf(root.LogText(), kRestart), 0u) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << root.LogText() << agent.StandardError();
  }
  EXPECT_EQ(CountOf(root.LogText(), c.line), 0u) << root.LogText();
  ASSERT_NO_FATAL_FAILURE(Life(62, SIGKILL));
  EXPECT_EQ(CountOf(root.LogText(), c.line), 1u) << root.LogText();
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGTERM));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, c.line), 2u) << log;
  EXPECT_EQ(CountOf(log, "Scheduling restart"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Unknown action command."), 0u) << log;
  EXPECT_NE(log.find(c.banner), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodingSetByTheSettingCommand,
    ::testing::Values(
        CommandSetEncoding{"ReportNameNoConverterOpens", "_TVKClient_ReportEncoding_IANAName", "NoSuchCharset",
                           "The report encoding \"NoSuchCharset\" that _TVKClient_ReportEncoding_IANAName names "
                           "opens no converter: it is set aside and the report encoding is UTF-8.",
                           "ICU report character set: UTF-8"},
        CommandSetEncoding{"ContentUTF16", "_TVKClient_QvfEncoding_IANAName", "UTF-16",
                           NotASCIILine("content", "_TVKClient_QvfEncoding_IANAName", "UTF-16"),
                           "ICU qvf character set: UTF-8"},
        CommandSetEncoding{"DeploymentUTF16", "_TVKClient_DeploymentEncoding_IANAName", "UTF-16",
                           NotASCIILine("report", "_TVKClient_DeploymentEncoding_IANAName", "UTF-16"),
                           "ICU qvf character set: UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
