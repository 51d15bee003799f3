// The agent's evaluation context carrying out action commands against the real client log and
// the real settings file of the test root: what a command wrote is read back by python3 with
// its effective date, what it logged from today's client log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "actions/action_manager_state.h"
#include "actions/active_action.h"
#include "actions/script/action_parameter_table.h"
#include "actions/setting_notices.h"
#include "agent/client_evaluation_context.h"
#include "agent/command_switch.h"
#include "agent/service_loop_routines.h"
#include "agent/context/power_history.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/tests/core_test_support.h"
#include "data/system/site_descriptor.h"
#include "platform/files/storage_locations.h"
#include "sites/content/report_property_list.h"
#include "sites/site.h"
#include "testsupport/peer.h"
#include "testsupport/stored_setting.h"

namespace {

// The double quotes are part of each constant, because the commands take their effective date as a
// quoted word. The three dates lie one day apart, so a test can send a command older or newer than
// the one dated kDate.
const char kDate[] = "\"Sun, 27 Dec 2026 10:00:00 +0000\"";
const char kEarlier[] = "\"Sat, 26 Dec 2026 10:00:00 +0000\"";
const char kLater[] = "\"Mon, 28 Dec 2026 10:00:00 +0000\"";

// "value|epoch seconds of the effective date" of a setting under `key`, "none" when absent.
std::string Stored(const std::string& key, const std::string& name) {
  // The trailing newline of the program's output is cut so that a result compares equal to a
  // literal: a value "blue" dated kDate reads "blue|1798365600".
  return TestPeer::TrimTrailingNewlines(
      TestPeer::StoredSetting(CoreTests::StorageFolder() + "/tvkclient.config", key, name));
}

// Drops the first and last character, the quotes: the 33 characters of kDate leave 31 for `date`.
// The text goes to the shell between single quotes, so it must hold none itself.
std::string Epoch(const char* quoted) {
  const std::string date = std::string(quoted).substr(1, std::string(quoted).size() - 2);
  return TestPeer::TrimTrailingNewlines(TestPeer::Run("date -u -d '" + date + "' +%s"));
}

// Times here are in microseconds, so a day is 86,400,000,000, which does not fit in 32 bits.
constexpr std::int64_t kSecond = 1000000, kDay = 86400 * kSecond;
// Raised by the restart hook, which is set once for the whole suite and captures nothing; SetUp
// puts it back to zero for each test.
int restarts = 0;

// The agent and the two sites are made once and shared by all tests of the suite, while the
// evaluation context, the tag and the log reader are new for each test. A test that alters
// something shared has to put it back or rely on SetUp to do so.
class EvaluationContextCommands : public CoreTests::CoreTest {
 protected:
  // Runs once, before the first test. The storage location is set before the sites are made, and
  // the agent comes last.
  static void SetUpTestSuite() {
    StorageLocations::SetStorageLocation(FileLocation(UText(CoreTests::StorageFolder())));
    std::filesystem::create_directories(CoreTests::DataFolder());
    InstallActionLogLookups();
    SiteDescriptor master;
    master.Clear();
    actionSite = NewSite(master, UText("http://relay.example:52311/cgi-bin/gather?Action"),
                         UText("actionsite"), UText());
    // This site's name is kept in its escaped form. The setting tests depend on that: they address
    // it by the decoded "Lab Two" and look for its settings under a key in which the percent sign
    // is escaped once more.
    otherSite = NewSite(SiteDescriptor(), UText("http://relay.example:52311/cgi-bin/gather?Lab%20Two"),
                        UText("Lab%20Two"), UText());
    // Stands in for the real restart request, so that a test can count how often a command asked
    // for one.
    SettingSideEffectHooks::Instance().requestEvaluationRestart = [] { ++restarts; };
    agent = new VantorContext;
  }

  // Every test starts with `actionSite` as the owner's action site and `otherSite` as the current
  // one. Both are set anew because NotifyClient changes the owner and several tests change the
  // current site.
  void SetUp() override {
    CoreTest::SetUp();
    log.Take();
    restarts = 0;
    ActionSiteOwner::Set(actionSite);
    context.SetCurrentSite(otherSite);
  }

  // The command's outcome and its log lines.
  struct Outcome {
    bool result;
    std::vector<std::string> lines;
  };
  // Takes the log twice: the first time to throw away what was written earlier, the second to keep
  // just the lines of this command. A test can therefore count the lines exactly, as in "one line
  // written".
  template <typename Command>
  Outcome Do(Command command) {
    log.Take();
    const bool result = command();
    return {result, log.Take()};
  }
  // The command gets a fresh token cursor on each call, so nothing carries over from one command
  // to the next; the whole command is in `argument`.
  bool Setting(const std::string& argument, bool utf8 = true) {
    ActionTokenCursor words;
    return context.WriteSettingCommand(UText(argument), words, kLock, utf8, tag);
  }
  bool DeleteSetting(const std::string& argument) {
    ActionTokenCursor words;
    return context.DeleteSettingCommand(UText(argument), words, kLock, true, tag);
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  // The name of the lock setting and the two values it may take. The context is given these words
  // with each setting command, and it refuses "maybe" for this name.
  const ActionCommandContext::LockSettingWords kLock{UText("__LockState"), UText("true"), UText("false")};
  static Site* actionSite;
  static Site* otherSite;
  static VantorContext* agent;
  ClientEvaluationContext context{*agent, Log::Instance()};
  // The same tag goes with every command, also with those that are not settings, so the tests look
  // for a part of a line and do not compare it whole.
  ActionLogTag tag{-1, ActionCommandId::Setting, false};
  CoreTests::NewLogEntries log;
};

Site* EvaluationContextCommands::actionSite = nullptr;
Site* EvaluationContextCommands::otherSite = nullptr;
VantorContext* EvaluationContextCommands::agent = nullptr;

// Each row chooses the action site and the registration state, runs the command, and checks its
// result, the queued command and the log. Blanks around ForceRefresh and its letter case do not
// matter, whereas "scannercommand=scan" is refused where "ScannerCommand=scan" is accepted. The
// third row's relevance joins "Force" and "Refresh" before the command is recognised.
TEST_F(EvaluationContextCommands, NotifyClient) {
  struct Case {
    const char* text;
    bool haveActionSite;
    bool result;
    const char* line;  // a part of the one line written, or null for none
    bool queued;       // a force refresh for the action site's version waits for the loop
    // Only the row for the unregistered agent gives this; the others keep the default.
    bool unregistered = false;
  } cases[] = {
      {" forceREFRESH ", true, true, "Command succeeded", true},
      {"ForceRefresh", true, false, "Command failed (Not registered.)", false, true},
      {"{\"Force\" & \"Refresh\"}", true, true, "Command succeeded", true},
      {"ForceRefresh", false, false, "Command failed (No action site.)", false},
      {"ScannerCommand=scan", true, true, nullptr, false},
      {"scannercommand=scan", true, false, "Command failed (Invalid notify client command.)", false},
      {"", true, false, "Command failed (Invalid notify client command.)", false},
      {"{1 +}", true, false, "Command failed (Relevance substitution failed)", false},
  };
  // A known version, so that the queued command can be seen to carry the action site's own number.
  actionSite->currentVersion = 41;
  for (const Case& c : cases) {
    ActionSiteOwner::Set(c.haveActionSite ? actionSite : nullptr);
    RelaySelectionTriggers::Instance().SetUnregistered(c.unregistered);
    // Empties the slot, so that a command left from an earlier row is not taken for this row's.
    TakePendingCommand();
    const Outcome outcome = Do([&] { return context.NotifyClient(UText(c.text), tag); });
    // The triggers are one object for the whole process, so the flag is cleared at once, before
    // any check can leave the test.
    RelaySelectionTriggers::Instance().SetUnregistered(false);
    EXPECT_EQ(outcome.result, c.result) << c.text;
    // The command switch takes the slot first.
    const ControlCommand taken = CommandSwitch::TakeNext();
    // A code of zero means that nothing was waiting: a refused command must not queue a refresh,
    // and neither must the scanner command, though it succeeds.
    EXPECT_EQ(taken.code, c.queued ? CommandCode::kForceRefresh : 0u) << c.text;
    if (c.queued) {
      EXPECT_EQ(taken.first, actionSite->currentVersion) << c.text;
      EXPECT_EQ(taken.third, 0u) << c.text;
    }
    if (!c.line) {
      EXPECT_TRUE(outcome.lines.empty()) << c.text << "\n" << Joined(outcome.lines);
      continue;
    }
    ASSERT_EQ(outcome.lines.size(), 1u) << c.text << "\n" << Joined(outcome.lines);
    EXPECT_NE(outcome.lines[0].find(c.line), std::string::npos) << c.text << ": " << outcome.lines[0];
  }
  // This reads the failure of the last row, whose relevance "{1 +}" cannot be evaluated. That row
  // has to stay last, or these two checks would see another command's failure.
  EXPECT_EQ(context.LastFailure().text, "Invalid Relevance Clause");
  EXPECT_TRUE(context.LastFailure().substitutionFailed);
}

TEST_F(EvaluationContextCommands, SubscribeOnlyFromTheMasterActionSite) {
  // A text planted beforehand, to show that the refusal leaves the recorded failure as it was.
  context.CommandFailure().text = "earlier";
  const Outcome outcome = Do([&] { return context.Subscribe(UText("/nowhere/masthead.afxm"), tag); });
  EXPECT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.lines.empty()) << Joined(outcome.lines);
  EXPECT_EQ(context.LastFailure().text, "earlier");

  // With the action site as the current one the command gets as far as looking for the masthead,
  // and the missing file is then reported in the log. From another site it was refused silently.
  context.SetCurrentSite(actionSite);
  const Outcome missing = Do([&] { return context.Subscribe(UText("\"/nowhere/masthead.afxm\""), tag); });
  EXPECT_FALSE(missing.result);
  ASSERT_EQ(missing.lines.size(), 1u);
  EXPECT_NE(missing.lines[0].find("Command failed (Masthead not found)"), std::string::npos) << missing.lines[0];
}

// The argument "x" names no site in this test: the site removed is the context's current one.
TEST_F(EvaluationContextCommands, UnsubscribeRemovesTheCurrentSite) {
  context.SetCurrentSite(actionSite);
  const Outcome fromAction = Do([&] { return context.Unsubscribe(UText("x"), tag); });
  EXPECT_FALSE(fromAction.result);
  ASSERT_EQ(fromAction.lines.size(), 1u);
  EXPECT_NE(fromAction.lines[0].find("Command failed (Cannot unsubscribe from action site)"), std::string::npos);

  // The test makes a site of its own to remove, because the two sites of the suite are needed by
  // other tests.
  Site* leaving = NewSite(SiteDescriptor(), UText("http://relay.example:52311/cgi-bin/gather?Leaving"),
                          UText("Leaving"), UText());
  ASSERT_NE(leaving, nullptr);
  // The folder's path is copied before the command, since `leaving` must not be used once its site
  // has been removed.
  const std::string folder = leaving->SiteFolder().NativePath();
  context.SetCurrentSite(leaving);
  EXPECT_TRUE(context.Unsubscribe(UText("x"), tag));
  EXPECT_EQ(SiteList::FindByName(UText("Leaving")), nullptr);
  // The context lets go of the removed site, which is why the second command below finds no site
  // to leave.
  EXPECT_EQ(context.CurrentSite(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder));
  const Outcome gone = Do([&] { return context.Unsubscribe(UText("x"), tag); });
  EXPECT_FALSE(gone.result);
  ASSERT_EQ(gone.lines.size(), 1u);
  EXPECT_NE(gone.lines[0].find("Command failed (Site not found)"), std::string::npos);
}

// The number has to fit 32 bits without its sign, and a minus sign then wraps it: -5 is stored as
// 4294967296 - 5 = 4294967291, and -4294967296 as 0. 4294967296 itself is one too large and is
// refused.
TEST_F(EvaluationContextCommands, GatherIntervalSeconds) {
  struct Case {
    const char* text;
    bool result;
    // Null when the stored number reads the same as the command's text.
    const char* stored = nullptr;
  } cases[] = {{"3600", true},        {"0", true},     {"4294967295", true},
               {"4294967296", false}, {"-5", true, "4294967291"}, {"-4294967296", true, "0"},
               {"ten", false},        {"", false}};
  for (const Case& c : cases) {
    // Both values are set back before each row, so that a refused command can be seen to change
    // neither: 77 and 0 must still stand, where a successful one stores its number and turns the
    // option to 1.
    otherSite->SetUserRepeat(77);
    otherSite->SetScheduleOption(0);
    const Outcome outcome = Do([&] { return context.SetGatherIntervalSeconds(UText(c.text), tag); });
    EXPECT_EQ(outcome.result, c.result) << c.text;
    ASSERT_EQ(outcome.lines.size(), 1u) << c.text;
    if (c.result) {
      EXPECT_EQ(std::to_string(otherSite->userRepeat), c.stored ? c.stored : c.text);
      EXPECT_EQ(otherSite->scheduleOption, 1u);
    } else {
      EXPECT_NE(outcome.lines[0].find("Command failed (Invalid numerical parameter)"), std::string::npos);
      EXPECT_EQ(otherSite->userRepeat, 77u) << c.text;
      EXPECT_EQ(otherSite->scheduleOption, 0u) << c.text;
    }
  }
}

// The rows follow the order in which a command is written: name, value, 'on', date, 'for' and
// target. After these come commands that are complete but carry a value or a date that is refused.
TEST_F(EvaluationContextCommands, SettingCommandsRefuseWithTheirMessages) {
  // With the lock under "client" the command may not set it, which the __LockState row expects.
  // The next test sets the same name under "console" and succeeds.
  ClientSettings::SetActionLockController(UText("client"));
  const std::string d(kDate);
  struct Case {
    std::string argument;
    const char* message;
  } cases[] = {
      {"", "Missing setting name"},
      {"\"_TestA\" 1 on " + d + " for client", "Missing setting value"},
      {"\"_TestA\"=\"1\" " + d + " for client", "Missing 'on' keyword"},
      {"\"_TestA\"=\"1\" on", "Missing effective date"},
      {"\"_TestA\"=\"1\" on " + d + " to client", "Missing 'for' keyword"},
      {"\"_TestA\"=\"1\" on " + d + " for", "syntax error"},
      {"\"_TestA\"=\"1\" on " + d + " for current sites", "Missing 'site' keyword"},
      {"\"_TestA\"=\"1\" on " + d + " for site nosuchsite", "Invalid command syntax"},
      {"\"_TestA\"=\"1\" on " + d + " for everyone", "Invalid command syntax"},
      {"\"__LockState\"=\"true\" on " + d + " for client", "invalid setting command for action lock"},
      {"\"_TVKClient_Resource_QuietEnable\"=\"perhaps\" on " + d + " for client", "invalid setting value"},
      {"\"_TestA\"=\"1\" on \"not a date\" for client", "Error writing setting value: "},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Do([&] { return Setting(c.argument); });
    EXPECT_FALSE(outcome.result) << c.argument;
    ASSERT_EQ(outcome.lines.size(), 1u) << c.argument;
    // Only the start of the message is compared, so the row with the unreadable date leaves open
    // what follows "Error writing setting value: ".
    EXPECT_NE(outcome.lines[0].find(std::string("Command failed (") + c.message), std::string::npos)
        << c.argument << ": " << outcome.lines[0];
  }
  // The store is read as well as the log: a refused command must leave no value behind, even when
  // it was refused at its last word.
  EXPECT_EQ(Stored("Client", "_TestA"), "none");
  EXPECT_EQ(Stored("Client", "__LockState"), "none");
}

TEST_F(EvaluationContextCommands, SettingsCarryTheirDates) {
  const std::string d(kDate), earlier(kEarlier);
  // Name and value are both decoded before they are stored: "%41" becomes "A", so the setting is
  // _TestA, and "%20" becomes a blank.
  EXPECT_TRUE(Setting("\"_Test%41\"=\"first%20value\" on " + d + " for client"));
  EXPECT_EQ(Stored("Client", "_TestA"), "first value|" + Epoch(kDate));
  // An older command changes nothing and still succeeds.
  const Outcome older = Do([&] { return Setting("\"_TestA\"=\"older\" on " + earlier + " for client"); });
  EXPECT_TRUE(older.result);
  ASSERT_EQ(older.lines.size(), 1u);
  EXPECT_NE(older.lines[0].find("Not set as timestamp older than current value, no failure reported"),
            std::string::npos);
  EXPECT_EQ(Stored("Client", "_TestA"), "first value|" + Epoch(kDate));
  // A deletion obeys the same rule as a write: dated a day before the stored value it reports
  // success and removes nothing.
  EXPECT_TRUE(DeleteSetting("\"_TestA\" on " + earlier + " for client"));
  EXPECT_EQ(Stored("Client", "_TestA"), "first value|" + Epoch(kDate));

  // Sites are named by the end of their decoded URL, or as the current one.
  EXPECT_TRUE(Setting("\"colour\"=\"blue\" on " + d + " for site \"Lab Two\""));
  // The store escapes the site's (already escaped) name in its key.
  EXPECT_EQ(Stored("Sites\\Lab%2520Two", "colour"), "blue|" + Epoch(kDate));
  // SetUp made `otherSite` the current site, so this lands under the same key as the setting that
  // named the site.
  EXPECT_TRUE(Setting("\"shape\"=\"round\" on " + d + " for current site"));
  EXPECT_EQ(Stored("Sites\\Lab%2520Two", "shape"), "round|" + Epoch(kDate));

  // The lock state only under the console's control, and only to "true" or "false".
  ClientSettings::SetActionLockController(UText("console"));
  EXPECT_TRUE(Setting("\"__LockState\"=\"true\" on " + d + " for client"));
  EXPECT_FALSE(Setting("\"__LockState\"=\"maybe\" on " + d + " for client"));
  // Its deletion is refused without a word.
  const Outcome lockDelete = Do([&] { return DeleteSetting("\"__LockState\" on " + d + " for client"); });
  // The refusal holds even here, where the console controls the lock and could set it a moment
  // ago.
  EXPECT_FALSE(lockDelete.result);
  EXPECT_TRUE(lockDelete.lines.empty());
  // The controller is set through a static call and outlasts this test, so it is put back to
  // "client".
  ClientSettings::SetActionLockController(UText("client"));
}

// The command text carries a secret setting's value in clear: its line shows the value masked,
// whether the command succeeds or fails (this root keeps no protected store, so a secret's write
// may fail here); any other setting's line shows its value.
TEST_F(EvaluationContextCommands, SettingCommandLinesMaskASecretValue) {
  const std::string d(kDate);
  struct Case {
    std::string argument;
    // For the first two rows this is just "Command ", which fits success and failure alike,
    // because the write of a secret may go either way here.
    const char* line;  // a part of the one line written
    bool masked;
  } cases[] = {
      {"\"_TVKClient_SecureRegistration\"=\"pw-4417\" on " + d + " for client", "Command ", true},
      {"\"_tvkclient_secureregistration\"=pw-4417 on " + d + " for client", "Command ", true},
      {"\"_TVKClient_SecureRegistration\"=\"pw-4417\" for client", "Command failed (Missing 'on' keyword)", true},
      {"\"_TestPlain\"=\"pw-4417\" on " + d + " for client", "Command succeeded", false},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Do([&] { return Setting(c.argument); });
    ASSERT_EQ(outcome.lines.size(), 1u) << c.argument << "\n" << Joined(outcome.lines);
    const std::string& line = outcome.lines[0];
    EXPECT_NE(line.find(c.line), std::string::npos) << c.argument << ": " << line;
    // Absence and masking are checked apart: the value must be missing exactly when the row is a
    // masked one, and the plain setting's line must still show it.
    EXPECT_EQ(line.find("pw-4417") == std::string::npos, c.masked) << c.argument << ": " << line;
    // The mask has eight characters for a value of seven, so it does not give away the length. It
    // may stand with or without quotes, and the blank after it shows that nothing of the value
    // follows.
    EXPECT_EQ(line.find("=\"********\" ") != std::string::npos || line.find("=******** ") != std::string::npos,
              c.masked)
        << c.argument << ": " << line;
  }
}

// Every line a `setting` command writes, whichever way it ends, shows a secret setting's value
// masked: a failed substitution writes the command as it came, before substitution, and a
// value of one digit is masked only where it stands, not as the line's other zeros.
TEST_F(EvaluationContextCommands, SettingCommandLinesMaskASecretValueOnEveryPath) {
  // Three paths and four forms of the value are combined into twelve commands, each of which must
  // write exactly one line.
  const std::string d(kDate);
  const struct {
    const char* path;
    std::string on;    // what follows the value
    const char* line;  // a part of the one line written
  } paths[] = {
      // Written: succeeded, or failed where this root's store refuses a protected value.
      {"written", " on " + d + " for client", "setting \""},
      {"failed", " for client", "Command failed (Missing 'on' keyword) setting "},
      {"substitution failed", " on \"{1 +}\" for client", "Command failed (Relevance substitution failed) setting "},
  };
  const struct {
    const char* form;
    std::string nameAndValue;
    // Chosen so that it can be found however the line was written. The relevance row looks for
    // "4417" alone, as the unsubstituted text holds "pw-" and "4417" apart. The one-digit row
    // looks for the digit with its equals sign and quotes, since a bare 0 also occurs in the date.
    std::string secret;  // must not be in the line
    const char* mask;    // must be
  } forms[] = {
      {"quoted", "\"_TVKClient_SecureRegistration\"=\"pw-4417\"", "pw-4417", "=\"********"},
      {"unquoted, another letter case", "\"_tvkclient_comm_proxypass\"=pw-4417", "pw-4417", "=********"},
      {"relevance in the value", "\"_TVKRelay_Diagnostics_Password\"=\"{\"pw-\" & \"4417\"}\"", "4417", "=\"********"},
      {"one digit", "\"EmailServerPassword\"=\"0\"", "=\"0\"", "=\"********"},
  };
  for (const auto& path : paths) {
    for (const auto& form : forms) {
      const std::string argument = form.nameAndValue + path.on;
      const Outcome outcome = Do([&] { return Setting(argument); });
      ASSERT_EQ(outcome.lines.size(), 1u) << argument << "\n" << Joined(outcome.lines);
      const std::string& line = outcome.lines[0];
      EXPECT_NE(line.find(path.line), std::string::npos) << path.path << ", " << form.form << ": " << line;
      EXPECT_EQ(line.find(form.secret), std::string::npos) << path.path << ", " << form.form << ": " << line;
      EXPECT_NE(line.find(form.mask), std::string::npos) << path.path << ", " << form.form << ": " << line;
    }
  }
}

// The commands go through the fixture's `context`, but their effects are read from the tracker,
// the holder returned by TheClientEvaluationContext and the control manager.
TEST_F(EvaluationContextCommands, ClientSettingsApplyTheirSideEffects) {
  PowerHistoryLogger logger;
  PowerHistory::Sources sources;
  // Both clocks stand still at the same moment, so no time passes while the settings are applied.
  sources.wallClock = [] { return 1798000000LL * kSecond; };
  sources.apparentTime = [] { return 1798000000LL * kSecond; };
  sources.log = [](const std::string&) {};
  PowerHistory tracker(logger, sources);
  // The tracker starts with a window of 14 days and 20000 entries, well away from the 2 days and
  // 50 entries that the commands set.
  tracker.Initialize(14 * kDay, 60 * kSecond, 3600 * kSecond, 120 * kSecond, 600 * kSecond, 20000, true,
                     FileLocation("/nonexistent/PowerHistory.db"));
  // The holder keeps a pointer to a local object, so it has to be cleared before the test returns.
  TheClientEvaluationContext().SetPowerHistoryLogger(&tracker);
  const std::string d(kDate);
  const std::int32_t wakeBefore = ControlManager::Instance().InitialWakeReason();
  EXPECT_TRUE(Setting("\"_TVKClient_PowerHistory_TrackingWindowDays\"=\"2\" on " + d + " for client"));
  // Written in lower case on purpose: the side effect must be found whatever the letter case of
  // the name.
  EXPECT_TRUE(Setting("\"_tvkclient_powerhistory_idlethresholdseconds\"=\"120\" on " + d + " for client"));
  EXPECT_TRUE(Setting("\"_TVKClient_PowerHistory_MaximumNumberOfEvents\"=\"50\" on " + d + " for client"));
  EXPECT_TRUE(Setting("\"_TVKClient_ActionManager_CompletionDialogTimeoutSeconds\"=\"45\" on " + d + " for client"));
  EXPECT_TRUE(Setting("\"_TVKClient_Resource_GPSEnable\"=\"1\" on " + d + " for client"));
  EXPECT_TRUE(Setting("\"__RelayServer1\"=\"http://relay.example:52311\" on " + d + " for client"));
  // A site's setting of the same name has none.
  EXPECT_TRUE(Setting("\"_TVKClient_PowerHistory_TrackingWindowDays\"=\"3\" on " + d + " for current site"));
  // The tracker's values are read only after its events have been processed.
  tracker.ProcessEvents();
  TheClientEvaluationContext().SetPowerHistoryLogger(nullptr);
  // The site's command came later and asked for 3 days, so a window of 2 shows that it was not
  // applied.
  EXPECT_EQ(tracker.TrackingWindow(), 2 * kDay);
  EXPECT_EQ(tracker.IdleThreshold(), 120 * kSecond);
  EXPECT_EQ(tracker.MaximumEntries(), 50u);
  EXPECT_EQ(TheClientEvaluationContext().CompletionDialogTimeout(), 45u);
  // The wake reason belongs to the whole process and may have been set by an earlier test, so it
  // is checked only if none was held before the commands.
  if (wakeBefore == 0) {
    EXPECT_EQ(ControlManager::Instance().InitialWakeReason(), 13);
  }
}

// Deleted, a client setting gives its side effect the option's default, as the option table
// reads it: the power history keeps its entries through the next clean-up, and the dialogs go
// back to their defaults.
TEST_F(EvaluationContextCommands, ADeletedClientSettingAppliesTheOptionsDefault) {
  PowerHistoryLogger logger;
  const std::int64_t start = 1798000000LL * kSecond;
  // Both clock sources read this variable by reference, so moving it forward moves the tracker's
  // time. It is declared before the tracker and therefore outlives it.
  std::int64_t clock = start;
  PowerHistory::Sources sources;
  sources.wallClock = [&clock] { return clock; };
  sources.apparentTime = [&clock] { return clock; };
  sources.log = [](const std::string&) {};
  PowerHistory tracker(logger, sources);
  tracker.Initialize(14 * kDay, 60 * kSecond, 60 * kSecond, 120 * kSecond, 600 * kSecond, 20000, true,
                     FileLocation("/nonexistent/PowerHistory.db"));
  // Initialisation leaves one entry, whose survival is checked at the end. This check can end the
  // test, so it comes before the tracker is handed to the holder.
  ASSERT_EQ(tracker.SystemHistory().size(), 1u);
  TheClientEvaluationContext().SetPowerHistoryLogger(&tracker);
  const auto& holder = TheClientEvaluationContext();
  struct Case {
    const char* name;
    const char* value;  // set first, then deleted
    // Evaluated twice for each row, first to be false after the setting and then true after the
    // deletion.
    std::function<bool()> atDefault;
  } cases[] = {
      {"_TVKClient_PowerHistory_TrackingWindowDays", "2", [&] { return tracker.TrackingWindow() == 14 * kDay; }},
      {"_TVKClient_PowerHistory_IdleThresholdSeconds", "120", [&] { return tracker.IdleThreshold() == 600 * kSecond; }},
      {"_TVKClient_PowerHistory_MaximumNumberOfEvents", "50", [&] { return tracker.MaximumEntries() == 20000u; }},
      {"_TVKClient_ActionManager_CompletionDialogTimeoutSeconds", "45", [&] { return holder.CompletionDialogTimeout() == 15u; }},
      {"_TVKClient_ActionManager_SuppressCompletionDialog", "1", [&] { return holder.SuppressCompletionDialog() == 0u; }},
      {"_TVKClient_ActionManager_HasMainDialog", "0", [] { return ActionManager::State().mainDialogEnabled; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The set is dated kDate and the deletion below kLater, because a deletion older than the
    // value would change nothing.
    EXPECT_TRUE(Setting("\"" + std::string(c.name) + "\"=\"" + c.value + "\" on " + kDate + " for client"));
    tracker.ProcessEvents();
    // Shows that the setting did move the option away from its default; without this the check
    // after the deletion would also pass if neither command had any effect.
    EXPECT_FALSE(c.atDefault()) << "set";
    EXPECT_TRUE(DeleteSetting("\"" + std::string(c.name) + "\" on " + kLater + " for client"));
    // The deletion keeps its date and no value.
    EXPECT_EQ(Stored("Client", c.name), "-|" + Epoch(kLater));
    tracker.ProcessEvents();
    EXPECT_TRUE(c.atDefault()) << "deleted";
  }
  // Two hours on, the clean-up is due: the history's first entry is well inside the default
  // window.
  clock += 7200 * kSecond;
  // The entry is now two hours old. A window of 14 days keeps it, while a window left at zero by
  // the deletion would not cover it.
  tracker.ProcessEvents();
  // Cleared before the check that follows, which can end the test and with it the life of the
  // tracker.
  TheClientEvaluationContext().SetPowerHistoryLogger(nullptr);
  ASSERT_FALSE(tracker.SystemHistory().empty());
  EXPECT_EQ(tracker.SystemHistory().front().time, start);
}

TEST_F(EvaluationContextCommands, AdministratorsAreAllowedWithTheirDates) {
  ActionTokenCursor words;
  EXPECT_TRUE(context.AddAdministrator(UText(std::string("\"jo%40example\" on ") + kDate), words, true, tag));
  // The name is stored as it was written, with "%40" still escaped, unlike the name of a client
  // setting.
  EXPECT_EQ(Stored("Administrators", "jo%40example"), "allow|" + Epoch(kDate));
  // One command that changes a right asks for exactly one restart of the evaluation.
  EXPECT_EQ(restarts, 1);
  // An older delete leaves the right and still counts as done.
  EXPECT_TRUE(context.DeleteAdministrator(UText(std::string("\"jo%40example\" on ") + kEarlier), words, true, tag));
  EXPECT_EQ(Stored("Administrators", "jo%40example"), "allow|" + Epoch(kDate));
  // A date that cannot be read fails with a line in the log, whereas the empty command below fails
  // without one.
  const Outcome noDate = Do([&] { return context.AddAdministrator(UText("someone on \"never\""), words, true, tag); });
  EXPECT_FALSE(noDate.result);
  ASSERT_EQ(noDate.lines.size(), 1u);
  EXPECT_NE(noDate.lines[0].find("Command failed (Error writing setting)"), std::string::npos) << noDate.lines[0];
  const Outcome empty = Do([&] { return context.AddAdministrator(UText(""), words, true, tag); });
  EXPECT_FALSE(empty.result);
  EXPECT_TRUE(empty.lines.empty());
}

TEST_F(EvaluationContextCommands, TheInstalledContextTakesTheHolderSlotAndNamesTheReportSite) {
  ClientEvaluationContext& installed = ClientEvaluationContext::Install(*agent);
  EXPECT_EQ(ClientEvaluationContext::Instance(), &installed);
  // The cast turns the pointer into one to the base type that the slot holds, so that the two can
  // be compared.
  EXPECT_EQ(TheClientEvaluationContext().Slot(), static_cast<EvaluationContext*>(&installed));
  EXPECT_EQ(&installed.Inspector(), &agent->Inspector());
  ReportPropertyList properties;
  properties.Clear();
  installed.SetCurrentSite(otherSite);
  EXPECT_EQ(&properties.ContextSite(), otherSite);
  installed.SetCurrentSite(nullptr);
  // The report site is returned as a reference, so with no current site there is nothing to refer
  // to and the call throws.
  EXPECT_ANY_THROW(properties.ContextSite());
}

// An action's "parameter" and site commands work on the running action's own table and site.
TEST_F(EvaluationContextCommands, ARunningActionLendsItsSiteAndParametersToItsCommands) {
  const std::string work = CoreTests::DataFolder() + "/scope";
  std::filesystem::create_directories(work);
  // With no current site of its own, the context can only get one from the action while it runs,
  // and the check at the end shows that it gave it back.
  context.SetCurrentSite(nullptr);
  ActiveActionSpec spec;
  spec.actionId = 41;
  // The second value is relevance, so it must arrive in the table evaluated, as "2", and not as
  // the text between the braces.
  spec.script = "parameter \"colour\"=\"blue\"\nparameter \"size\"=\"{1 + 1}\"\n";
  spec.scriptType = static_cast<std::int32_t>(ActionScriptType::ActionScript);
  spec.site = otherSite;
  spec.siteFolder = FileLocation(UText(work));
  spec.storageFolder = FileLocation(UText(work));
  spec.transferFolder = FileLocation(UText(work));
  // The action is given only a pointer; the context belongs to the fixture and outlives the
  // action.
  spec.commandContext = &context;
  spec.parameters = std::make_unique<ActionParameterTable>();
  // The spec is moved into the action, and the parameter table it owns goes with it, so the table
  // is reached through the action from here on.
  ActiveAction action(std::move(spec));
  // The limit of 20 steps keeps a script that never ends from hanging the test; the check that
  // follows then fails instead.
  for (int steps = 0; steps < 20 && !action.Ended(); ++steps) action.Step();
  ASSERT_TRUE(action.Ended());
  EXPECT_FALSE(action.Failed());
  ASSERT_NE(action.Parameters(), nullptr);
  UText value;
  bool secure = false;
  ASSERT_TRUE(action.Parameters()->Lookup(UText("colour"), value, secure));
  EXPECT_EQ(value.ToStdString(), "blue");
  ASSERT_TRUE(action.Parameters()->Lookup(UText("size"), value, secure));
  EXPECT_EQ(value.ToStdString(), "2");
  // Between runs the context names no action's site or table.
  EXPECT_EQ(context.CurrentSite(), nullptr);
  ActionParameterTable* table = nullptr;
  EXPECT_FALSE(context.GetActionParameterTable(&table));
}

TEST(ClientEvaluationContext, SiteTags) {
  EXPECT_TRUE(ClientEvaluationContext::IsValidSiteTag(UText("CustomSite_a-b_9")));
  // The longest tag allowed has 64 characters, and one more is refused. Letters, digits, '_' and
  // '-' pass; an empty tag and a dot do not.
  EXPECT_TRUE(ClientEvaluationContext::IsValidSiteTag(UText(std::string(64, 'x'))));
  EXPECT_FALSE(ClientEvaluationContext::IsValidSiteTag(UText(std::string(65, 'x'))));
  EXPECT_FALSE(ClientEvaluationContext::IsValidSiteTag(UText("")));
  EXPECT_FALSE(ClientEvaluationContext::IsValidSiteTag(UText("a.b")));
}

}  // namespace
