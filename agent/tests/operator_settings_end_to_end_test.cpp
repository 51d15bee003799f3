// The operator's settings file as an editor or a hand leaves it between two lives of the agent:
// its lines ended by lone carriage returns (the classic line end), its lines all in a form the
// reader does not take, or a section header of 10 MB among its settings. The agent reads what it
// can, stays the same computer, resets nothing and runs no completed action again; a file of no
// readable setting is kept byte for byte while the agent stops with one line; no log line carries
// the huge header whole. A secret setting's value that another command's line carries is masked
// in the client log and the event log alike.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"
#include "text/strings/log_text.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr auto kAgentWait = std::chrono::seconds(90);

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The longest line of `text`, by its bytes.
std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  return longest;
}

// What a timestamp and the log's indent add to a line's text, at most.
constexpr std::size_t kLinePrefix = 120;

enum class Edit { CarriageReturns, NoReadableSetting, HugeSectionHeader };

struct EditCase {
  const char* name;
  Edit edit;
  int signal;  // ends the life before the edit
};
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class OperatorSettingsFile : public AgentEndToEndBase, public ::testing::WithParamInterface<EditCase> {
 protected:
  std::string Config() const { return SettingsFilePath(root); }
  std::string Runs91() const { return ReadFile(root.Path() + "/runs91"); }

  // The content: action 91, relevant whatever it did, notes each run in <root>/runs91 (its stored
  // state alone keeps it from running again); action 41 runs once the hand setting "_Test_Hand"
  // reads "yes", which only a file read whole gives it.
  void Serve() {
    const std::string r = root.Path();
    relay.SetScript(StandardRelayScript(
        deployment, Base(), ScriptActionsFile(deployment, {RunOnceActions(r)[0], HandSettingAction(r, 41, "_Test_Hand")})));
  }

  // A life that registers, runs action 91 and reports it, then ends by `signal`.
  void FirstLife(int signal) {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return !LastResultLine(Reports(), 91).empty(); }, kAgentWait)) << root.LogText();
    ASSERT_EQ(Runs91(), "ran\n");
    ASSERT_EQ(GlobalOptionOf(root, "ComputerId"), "123") << ReadFile(Config());
    agent.Signal(signal);
    const int status = agent.Wait(kAgentWait);
    if (signal == SIGTERM) ASSERT_EQ(status, 0) << agent.StandardError();
  }

  // A life on the edited file: it registers as computer 123, reads the hand setting (action 41
  // runs and is reported), runs action 91 no more, and ends within 5 s of SIGTERM.
  void LifeAsTheSameComputer() {
    const std::size_t registrations = RegisteredIds().size();
    const std::size_t reports = Reports().size();
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(ReportedAfter(reports, 41, ":s=Executed:", kAgentWait)) << root.LogText();
    // A reset or a lost state would have run 91 in the pass that ran 41: a few more seconds show
    // a run that came later.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::vector<std::string> ids = RegisteredIds();
    EXPECT_GT(ids.size(), registrations);
    for (std::size_t index = registrations; index < ids.size(); ++index) EXPECT_EQ(ids[index], "123") << index;
    const auto asked = std::chrono::steady_clock::now();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
    EXPECT_LE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  }
};

TEST_P(OperatorSettingsFile, IsReadOrKeptAndTheAgentStaysTheSameComputerAndRunsNothingAgain) {
  const EditCase& c = GetParam();
  Serve();
  ASSERT_NO_FATAL_FAILURE(FirstLife(c.signal));
  // A new computer's first registration resets it once; no later life may.
  const std::size_t resets = CountOf(root.LogText(), "Client resetting");
  const std::string readable = ReadFile(Config());
  AppendSettingByHand(root, "_Test_Hand", "yes");
  const std::string withHand = ReadFile(Config());
  const std::string header = "[" + std::string(10 * 1024 * 1024, 's') + "]";
  switch (c.edit) {
    case Edit::CarriageReturns:
      WriteFile(Config(), Replaced(withHand, "\n", "\r"));
      break;
    case Edit::NoReadableSetting:
      // Every line of the file, in a form the reader does not take.
      WriteFile(Config(), Replaced(withHand, "=", ":"));
      break;
    case Edit::HugeSectionHeader:
      WriteFile(Config(), withHand + "\n" + header + "\nvalue = 1\n");
      break;
  }

  if (c.edit == Edit::NoReadableSetting) {
    // The start stops with its reason before it registers, saying so once, and leaves the file
    // as it found it; started again on it, it does the same.
    const std::string edited = ReadFile(Config());
    const std::string line = "TVKClient: The settings file " + Config() + " holds ";
    const std::size_t registrations = RegisteredIds().size();
    for (int start = 0; start < 2; ++start) {
      AgentProcess agent(root, LocalAgent());
      EXPECT_EQ(agent.Wait(kAgentWait), 20) << agent.StandardError() << root.LogText();
      const std::string said = agent.StandardError();
      EXPECT_EQ(CountOf(said, line), 1u) << said;
      EXPECT_EQ(CountOf(said, " and not one setting the agent can read: it is kept as it is, and the agent stops"), 1u)
          << said;
      EXPECT_EQ(ReadFile(Config()), edited);
    }
    EXPECT_EQ(RegisteredIds().size(), registrations);
    // The operator puts the settings back in their form.
    WriteFile(Config(), withHand);
  }

  ASSERT_NO_FATAL_FAILURE(LifeAsTheSameComputer());
  EXPECT_EQ(Runs91(), "ran\n");
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "Client resetting"), resets) << log;
  EXPECT_EQ(GlobalOptionOf(root, "ComputerId"), "123") << ReadFile(Config()).substr(0, 4096);
  // What the operator's file held is held still, the agent's own writes made since.
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_Hand", "yes")) << ReadFile(Config()).substr(0, 4096);
  EXPECT_NE(readable.find("ComputerId"), std::string::npos);

  if (c.edit == Edit::HugeSectionHeader) {
    // The header is named, cut at the log's bound with its length, in the client log and the
    // event log; no line of either carries it whole.
    EXPECT_EQ(CountOf(log, " whose line is longer than the 3071 bytes the file may hold (" +
                               std::string(kLogLineLimit / 2, 's')),
              1u);
    EXPECT_EQ(CountOf(log, std::string(100, 's') + " ... ("), 1u);
    EXPECT_LE(LongestLine(log), kLogLineLimit + kLinePrefix);
    const std::string events = ReadFile(EventLog());
    EXPECT_LE(LongestLine(events), kLogLineLimit + kLinePrefix);
    EXPECT_EQ(events.find(std::string(kLogLineLimit + 1, 's')), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, OperatorSettingsFile,
    ::testing::Values(EditCase{"CarriageReturnsAfterSigterm", Edit::CarriageReturns, SIGTERM},
                      EditCase{"CarriageReturnsAfterKill", Edit::CarriageReturns, SIGKILL},
                      EditCase{"NoReadableSettingAfterSigterm", Edit::NoReadableSetting, SIGTERM},
                      EditCase{"NoReadableSettingAfterKill", Edit::NoReadableSetting, SIGKILL},
                      EditCase{"HugeSectionHeaderAfterSigterm", Edit::HugeSectionHeader, SIGTERM},
                      EditCase{"HugeSectionHeaderAfterKill", Edit::HugeSectionHeader, SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A secret setting's value written in another command's line: action 71 sets the mail password
// and appends it to a file; action 72, run after it, appends the value the agent now holds. The
// client log and the event log show both lines with the value masked, in the life that ran them
// (ended by SIGTERM or kill -9) and in the next; so does the action history.

constexpr char kPassword[] = "Mail-pass-5521";

class SecretInAnotherCommandsLine : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string History() const { return root.StorageFolder() + "/__TVKData/__Global/ActionHistory.db"; }
};

TEST_P(SecretInAnotherCommandsLine, IsMaskedInTheLogTheEventLogAndTheHistory) {
  const std::string r = root.Path();
  const std::string made71 = r + "/made71", made72 = r + "/made72";
  const ScriptAction set(71,
                         std::string("setting \"EmailServerPassword\"=\"") + kPassword +
                             "\" on \"{now}\" for client\r\nappendfile user=" + kPassword + "\r\nfolder create " +
                             Quoted(made71),
                         "", "not exists folder " + Quoted(made71));
  const ScriptAction append(72, std::string("appendfile stored=") + kPassword + "\r\nfolder create " + Quoted(made72),
                            "", "exists folder " + Quoted(made71) + " and not exists folder " + Quoted(made72));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {set, append})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 72, ":s=Executed:", kAgentWait)) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(kAgentWait);
  }
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Entering Service Loop.") == 2; }, kAgentWait))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(kAgentWait), 0) << agent.StandardError();
  }
  const std::string log = root.LogText();
  const std::string events = ReadFile(EventLog());
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  EXPECT_EQ(events.find(kPassword), std::string::npos) << events;
  for (const std::string& shown : {std::string("appendfile user=****"), std::string("appendfile stored=****")}) {
    EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
    EXPECT_NE(events.find(shown), std::string::npos) << shown << "\n" << events;
  }
  EXPECT_EQ(ReadFile(History()).find(kPassword), std::string::npos);
  EXPECT_EQ(TestPeer::Run("sqlite3 '" + History() + "' \"select Script from ACTION_HISTORY\" 2>&1").find(kPassword),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stops, SecretInAnotherCommandsLine,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
