// One value, file or folder the agent finds stored at its start that it cannot use: an encoding
// no converter opens, set by hand or by the signed `setting` command. The agent sets it aside
// with one line naming it, and starts, registers and runs its actions; the action's report is
// posted and the agent takes no restart of its own. Stopped with SIGTERM and with kill -9, it
// starts as cleanly again.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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

constexpr char kRestart[] = "Starting self imposed client restart.";

class StoredDamageEndToEnd : public AgentEndToEndBase {
 protected:
  // Actions 61 to 64, one for each life of a test, and `extra`.
  void ServeActions(const std::vector<ScriptAction>& extra = {}) {
    std::vector<ScriptAction> actions = extra;
    for (int id = 61; id <= 64; ++id) actions.push_back(TriggeredAction(root.Path(), id));
    relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  }

  std::size_t Registrations() const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths())
      if (path.find("clientregister.exe") != std::string::npos) ++count;
    return count;
  }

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

struct StoredDamage {
  const char* name;
  void (*damage)(const AgentRoot& root);
  std::string (*line)(const AgentRoot& root);
  bool toldAtEachStart;
};
void PrintTo(const StoredDamage& c, std::ostream* out) { *out << c.name; }

class StoredDamageAtStart : public StoredDamageEndToEnd, public ::testing::WithParamInterface<StoredDamage> {};

TEST_P(StoredDamageAtStart, IsSetAsideWithOneLineAndTheAgentRunsItsActions) {
  const StoredDamage& c = GetParam();
  ServeActions();
  ASSERT_NO_FATAL_FAILURE(Life(61, SIGTERM));
  c.damage(root);
  const std::string line = c.line(root);
  ASSERT_NO_FATAL_FAILURE(Life(62, SIGTERM));
  EXPECT_EQ(CountOf(root.LogText(), line), 1u) << line << "\n" << root.LogText();
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGKILL));
  ASSERT_NO_FATAL_FAILURE(Life(64, SIGTERM));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, line), c.toldAtEachStart ? 3u : 1u) << line << "\n" << log;
  EXPECT_EQ(CountOf(log, "Unhandled error"), 0u) << log;
  EXPECT_EQ(CountOf(log, "Scheduling restart"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredDamageAtStart,
    ::testing::Values(
        StoredDamage{"ReportEncodingNoConverterOpens",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_ReportEncoding_IANAName", "NoSuchCharset");
                     },
                     [](const AgentRoot&) -> std::string {
                       return "The report encoding \"NoSuchCharset\" that _TVKClient_ReportEncoding_IANAName names "
                              "opens no converter: it is set aside and the report encoding is UTF-8.";
                     },
                     true},
        StoredDamage{"ContentEncodingHoldingByteFF",
                     [](const AgentRoot& root) {
                       AppendSettingByHand(root, "_TVKClient_QvfEncoding_IANAName", "\xFF");
                     },
                     [](const AgentRoot&) -> std::string {
                       return "The content encoding \"\\xff\" that _TVKClient_QvfEncoding_IANAName names opens no "
                              "converter: it is set aside and the content encoding is UTF-8.";
                     },
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The signed `setting` command stores an encoding name no converter opens: the action's report
// is posted and the agent runs on; each later start sets the name aside and runs as cleanly.

TEST_F(StoredDamageEndToEnd, AnEncodingNameSetByTheSettingCommandIsSetAsideAtEachStart) {
  const std::string line = "The report encoding \"NoSuchCharset\" that _TVKClient_ReportEncoding_IANAName names "
                           "opens no converter: it is set aside and the report encoding is UTF-8.";
  ServeActions({TriggeredAction(root.Path(), 70,
                                "setting \"_TVKClient_ReportEncoding_IANAName\"=\"NoSuchCharset\" on \"{now}\" for "
                                "client\r\n")});
  {
    const std::size_t reports = Reports().size();
    AgentProcess agent(root, LocalAgent());
    WriteFile(root.Path() + "/go70", "go");
    ASSERT_TRUE(ReportedAfter(reports, 70, ":s=Executed:")) << root.LogText() << LastResultLine(Reports(), 70);
    EXPECT_TRUE(SettingsFileHolds(root, "_TVKClient_ReportEncoding_IANAName", "NoSuchCharset"))
        << ReadFile(SettingsFilePath(root));
    // A later action runs and reports in the same life.
    WriteFile(root.Path() + "/go61", "go");
    EXPECT_TRUE(ReportedAfter(reports, 61, ":s=Executed:")) << root.LogText();
    EXPECT_EQ(CountOf(root.LogText(), kRestart), 0u) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << root.LogText() << agent.StandardError();
  }
  EXPECT_EQ(CountOf(root.LogText(), line), 0u) << root.LogText();
  ASSERT_NO_FATAL_FAILURE(Life(62, SIGKILL));
  EXPECT_EQ(CountOf(root.LogText(), line), 1u) << root.LogText();
  ASSERT_NO_FATAL_FAILURE(Life(63, SIGTERM));
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, line), 2u) << log;
  EXPECT_EQ(CountOf(log, "Scheduling restart"), 0u) << log;
  EXPECT_NE(log.find("ICU report character set: UTF-8"), std::string::npos) << log;
}

}  // namespace
