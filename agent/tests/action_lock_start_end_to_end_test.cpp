// The action lock an agent starts with, in the real agent against the fake relay: with no lock
// state stored, the agent takes over the lock its older settings ("ActionLockExpire",
// "ActionLockEffective") kept, or else the masthead's initial lock ("on", "off" or a number of
// seconds), and stores it as "__LockState"; a stored state is never replaced, neither by the
// masthead nor by a start after a stop. Action 61 carries the lock field and is held while the
// lock holds; action 62 does not, and runs: it shows that the agent has evaluated its actions.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "data/url/url_encoding.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr char kLockState[] = "__LockState";

class ActionLockStart : public AgentEndToEndBase {
 protected:
  std::string Runs(int id) const { return ReadFile(root.Path() + "/runs" + std::to_string(id)); }
  // An action that notes its run in <root>/runs<id>.
  ScriptAction Noting(int id, const std::string& headers = "") const {
    return {id, "wait /bin/sh -c \"echo ran >> " + root.Path() + "/runs" + std::to_string(id) + "\"", headers};
  }
  // Under a registration answer that asks for a full report, so that each start reports 61.
  void ServeActions() {
    relay.SetScript(StandardRelayScript(deployment, Base(),
                                        ScriptActionsFile(deployment, {Noting(61, "locking-exempt: 0\r\n"), Noting(62)}),
                                        {FullReportRegistrationRoute()}));
  }
  // The masthead of the relay's port, with the deployment's initial lock `text`.
  void WriteInitialLock(const std::string& text) const {
    deployment.WriteMastheadWith(root.MastheadPath(), "x-tvk-action-lock-initial: " + text + "\r\n");
  }
  // The lock state the agent stored, once it has stored one.
  std::string StoredLockState() const {
    std::string state;
    PollUntil([&] { return (state = ClientSettingOf(root, kLockState)) != "<absent>"; }, std::chrono::seconds(60));
    return state;
  }
  // After the first `seen` reports: 62 has run, and a report shows 61 waiting for the lock
  // without having run.
  void ExpectHeld(std::size_t seen = 0) const {
    EXPECT_TRUE(PollUntil([&] { return Runs(62) == "ran\n"; }, std::chrono::seconds(90))) << root.LogText();
    EXPECT_TRUE(ReportedAfter(seen, 61, ":constraint=9:")) << LastResultLine(Reports(), 61) << root.LogText();
    const std::string line = LastResultLine(Reports(), 61);
    EXPECT_NE(line.find(":constrained=1:"), std::string::npos) << line;
    EXPECT_NE(line.find(":fac=0:"), std::string::npos) << line;
    EXPECT_EQ(Runs(61), "");
  }
};

// Seconds since 1970 of a date-time text as the settings file holds it (percent-encoded), -1
// when it is none.
std::int64_t SecondsOf(const std::string& stored) {
  const std::string text = UrlDecodeToString(UText(stored));
  const std::string out =
      TestPeer::TrimTrailingNewlines(TestPeer::Run("date -d '" + text + "' +%s 2>/dev/null || echo -1"));
  return std::stoll(out);
}

struct StartCase {
  const char* name;
  const char* masthead;
  // Settings of the shipped defaults: a state stored before, or an older installation's lock.
  std::string settings;
  // The stored state: "true", "false", or empty for a date-time an hour from the start.
  const char* state;
  bool held;
  // A part of the stored state's effective date, when it has one to show.
  const char* effective = "";
  // A line the start logs.
  const char* logged = "";
};
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ActionLockStartCases : public ActionLockStart, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ActionLockStartCases, TheFirstLockStateComesFromTheOlderSettingsOrTheMasthead) {
  const StartCase& c = GetParam();
  WriteInitialLock(c.masthead);
  AddDefaultSettings(c.settings);
  ServeActions();
  const std::int64_t before = std::time(nullptr);
  AgentProcess agent(root, LocalAgent());
  const std::string state = StoredLockState();
  const std::int64_t after = std::time(nullptr);
  if (*c.state != '\0') {
    // A stored state the start changes is seen changed once the start has changed it.
    EXPECT_TRUE(PollUntil([&] { return ClientSettingOf(root, kLockState) == c.state; }, std::chrono::seconds(60)))
        << state << "\n" << root.LogText();
  } else {
    // Stored to the second: the lock ends an hour after the agent applied its masthead.
    const std::int64_t end = SecondsOf(state);
    EXPECT_GE(end, before + 3600 - 1) << state;
    EXPECT_LE(end, after + 3600 + 1) << state;
  }
  if (*c.effective != '\0') {
    const std::string effective = ClientSettingOf(root, kLockState, "effective date");
    EXPECT_NE(effective.find(c.effective), std::string::npos) << effective;
  }
  if (*c.logged != '\0') EXPECT_TRUE(agent.WaitForLog(c.logged)) << root.LogText();
  if (c.held) {
    ExpectHeld();
  } else {
    for (int id : {61, 62})
      EXPECT_TRUE(PollUntil([&] { return Runs(id) == "ran\n"; }, std::chrono::seconds(90))) << id << root.LogText();
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A lock until the first of January 2026, as the settings file holds a date-time.
const char kEndedLock[] = "Thu%2c%2001%20Jan%202026%2000%3a00%3a00%20%2b0000";

const char kOlderLock[] =
    "[Software\\Vantor\\MastrelClient\\GlobalOptions]\n"
    "ActionLockExpire = 0\n"
    "ActionLockEffective = 1600000000000000\n";

INSTANTIATE_TEST_SUITE_P(
    Starts, ActionLockStartCases,
    ::testing::Values(StartCase{"On", "on", "", "true", true}, StartCase{"Off", "off", "", "false", false},
                      StartCase{"AnHour", "3600", "", "", true},
                      // The older lock is taken over first; the masthead's "off" then finds a state.
                      StartCase{"OlderSettings", "off", kOlderLock, "true", true, "2020"},
                      StartCase{"StoredStateKept", "on", SettingLine(kLockState, "false"), "false", false},
                      // A lock whose end has passed is cleared once the server's time is known.
                      StartCase{"EndedLockCleared", "on", SettingLine(kLockState, kEndedLock), "false", false, "",
                                "The action lock ended at "}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

class ActionLockAcrossAStop : public ActionLockStart, public ::testing::WithParamInterface<StopCase> {};

// The hour's lock stored at the first start stays what it was after a stop, though the masthead
// the agent applies at its next start unlocks: the lock neither starts over nor goes, and 61
// never runs.
TEST_P(ActionLockAcrossAStop, TheStoredLockIsKeptAsItWas) {
  WriteInitialLock("3600");
  ServeActions();
  std::string state;
  {
    AgentProcess agent(root, LocalAgent());
    state = StoredLockState();
    ASSERT_NE(state, "<absent>") << root.LogText();
    ExpectHeld();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  WriteInitialLock("off");
  const std::size_t seen = Reports().size();
  AgentProcess agent(root, LocalAgent());
  ExpectHeld(seen);
  EXPECT_EQ(ClientSettingOf(root, kLockState), state);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(ClientSettingOf(root, kLockState), state);
  EXPECT_EQ(CountOf(root.LogText(), "(action:62) starting action"), 1u) << root.LogText();
}

INSTANTIATE_TEST_SUITE_P(Stops, ActionLockAcrossAStop,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
