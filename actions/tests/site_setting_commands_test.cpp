// The client, site, setting and lock commands over the recording context and the real client
// settings store: what they write is read back from the agent's settings file by python3,
// with its effective date; every refusal leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/downloads/download_item.h"
#include "actions/tests/client_settings_root.h"
#include "actions/tests/command_fixture.h"
#include "testsupport/stored_setting.h"
#include "xml/content/pending_restart_list.h"

namespace {

using command_fixture::CommandTest;
using command_fixture::Shell;
using namespace client_settings_root;

const char kDate[] = "\"Sun, 27 Dec 2026 10:00:00 +0000\"";
const char kEarlier[] = "\"Sat, 26 Dec 2026 10:00:00 -0500\"";
const char kLater[] = "\"Mon, 28 Dec 2026 09:30:00 +0100\"";

class SettingCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ::setenv("TVK_ROOT", SettingsRoot().c_str(), 1);
    UseClientSettings({});
  }

  // "value|epoch seconds of the effective date" of a setting in the agent's file, "-" for a
  // part it lacks, "none" when the file has no such setting.
  static std::string Stored(const std::string& key, const std::string& name) {
    return TestPeer::StoredSetting(AgentSettingsFile(), key, name);
  }
  static std::string Epoch(const char* quoted) {
    const std::string date = std::string(quoted).substr(1, std::string(quoted).size() - 2);
    return Shell("date -u -d '" + date + "' +%s").substr(0, 10);
  }
};

TEST_F(SettingCommandTest, RightsCustomSitesAndTheLockAreWrittenWithTheirDates) {
  const std::string d = Epoch(kDate), earlier = Epoch(kEarlier), later = Epoch(kLater);
  const struct {
    std::string line;
    std::string key, name;
    std::string stored;
  } cases[] = {
      {std::string("administrative rights enable on ") + kDate, "Client", "__AdministrativeRights", "enabled|" + d},
      // An older command stands back and still succeeds.
      {std::string("administrative rights disable on ") + kEarlier, "Client", "__AdministrativeRights",
       "enabled|" + d},
      {std::string("administrative rights disable on ") + kLater, "Client", "__AdministrativeRights",
       "disabled|" + later},
      // The name travels escaped in the content encoding.
      {std::string("custom site subscribe CustomSite_Lab as Lab%20Site%C3%A9 on ") + kDate, "CustomSites",
       "CustomSite_Lab", "Lab Site\xC3\xA9|" + d},
      {std::string("custom site subscribe CustomSite_{\"Lab2\"} as \"Quoted Name\" on ") + kEarlier, "CustomSites",
       "CustomSite_Lab2", "Quoted Name|" + earlier},
      // Unsubscribing leaves the date alone, so that an older subscription cannot come back.
      {std::string("custom site unsubscribe CustomSite_Lab on ") + kLater, "CustomSites", "CustomSite_Lab",
       "-|" + later},
      {std::string("custom site subscribe CustomSite_Lab as Again on ") + kDate, "CustomSites", "CustomSite_Lab",
       "-|" + later},
      // A tag without the prefix is taken back as any other (it was stored before subscriptions
      // had to begin with it).
      {std::string("custom site unsubscribe mytag on ") + kLater, "CustomSites", "mytag", "-|" + later},
      {std::string("action lock indefinite ") + kDate, "Client", "__LockState", "true|" + d},
      {std::string("action unlock ") + kEarlier, "Client", "__LockState", "true|" + d},
      {std::string("action unlock ") + kLater, "Client", "__LockState", "false|" + later},
      {std::string("action lock until \"Thu, 31 Dec 2026 23:00:00 +0000\" ") + "\"Tue, 29 Dec 2026 00:00:00 +0000\"",
       "Client", "__LockState", "Thu, 31 Dec 2026 23:00:00 +0000|" + Epoch("\"Tue, 29 Dec 2026 00:00:00 +0000\"")},
  };
  for (const auto& c : cases) {
    context.log.clear();
    EXPECT_EQ(Run(c.line), std::vector<std::string>{"ok"}) << c.line << "\n" << Last();
    EXPECT_EQ(Stored(c.key, c.name), c.stored + "\n") << c.line;
    ASSERT_FALSE(context.log.empty()) << c.line;
    EXPECT_EQ(context.log.back().substr(0, 19), "Command succeeded |") << c.line;
  }
  // Each custom-site command told the agent that the settings changed and checked the sites.
  EXPECT_EQ(context.settingsChanges, 5);
  EXPECT_EQ(context.customSiteChecks, 5);
  EXPECT_EQ(context.operatorSiteUpdates, 3);
}

TEST_F(SettingCommandTest, RefusalsReportOnceAndWriteNothing) {
  const struct {
    std::string line;
    const char* failure;  // null: fails without a log line
    ActionLockController controller = ActionLockController::Console;
  } cases[] = {
      {std::string("administrative rights enable ON ") + kDate, "Missing 'on' keyword"},
      {"administrative rights disable on", "Missing effective date"},
      {"administrative rights enable on yesterday", "Error writing setting to settings store"},
      {"custom site subscribe CustomSite_" + std::string(54, 'x') + " as Name on " + kDate, "Invalid sitetag"},
      {std::string("custom site subscribe CustomSite_a.b as Name on ") + kDate, "Invalid sitetag"},
      // No site URL can be made of a tag without "CustomSite_".
      {std::string("custom site subscribe mytag as My%20Site on ") + kDate, "Invalid sitetag"},
      {std::string("custom site subscribe CustomSite_Lab AS Name on ") + kDate, "Missing 'as' keyword"},
      {"custom site subscribe CustomSite_Lab as", "Missing sitename"},
      {"custom site subscribe CustomSite_Lab as Name", "Missing 'on' keyword"},
      {"custom site subscribe CustomSite_Lab as Name on", "Missing effective date"},
      {"custom site subscribe CustomSite_Lab as Name on \"31 Feb 2026\"",
       "Error writing custom site designator to registry"},
      {"custom site subscribe ", nullptr},
      {"custom site unsubscribe {\"\"}", nullptr},
      {"custom site unsubscribe CustomSite_Lab", "Missing 'on' keyword"},
      {"custom site unsubscribe Custom/Site on now", "Invalid sitetag"},
      {"custom site unsubscribe CustomSite_Lab on", "Missing effective date"},
      {"custom site subscribe CustomSite_{1/0} as Name on now", "Relevance substitution failed"},
      // The controller is asked before anything is substituted.
      {std::string("action lock indefinite {1/0} ") + kDate, "Lock controller is not console",
       ActionLockController::Client},
      {std::string("action unlock ") + kDate, "Lock controller is not console", ActionLockController::Nobody},
      {std::string("action lock until ") + kDate + " " + kDate, "Lock controller is not console",
       ActionLockController::Client},
      {"action lock indefinite", "Failed setting action lock"},
      {"action unlock notadate", "Failed setting action lock"},
      {std::string("action lock until ") + kDate, "Missing expiration or effective dates"},
      {std::string("action lock until never ") + kDate, "Error parsing or writing to registry"},
  };
  const std::string before = ReadAll(AgentSettingsFile());
  for (const auto& c : cases) {
    context.log.clear();
    context.failure = {};
    context.lockController = c.controller;
    EXPECT_EQ(Run(c.line), std::vector<std::string>{"FAIL"}) << c.line;
    if (c.failure) {
      ASSERT_EQ(context.log.size(), 1u) << c.line;
      EXPECT_EQ(context.log[0].substr(0, context.log[0].find(") | ") + 1),
                "Command failed (" + std::string(c.failure) + ")")
          << c.line;
      EXPECT_TRUE(context.failure.failed) << c.line;
    } else {
      EXPECT_TRUE(context.log.empty()) << c.line << "\n" << Last();
      EXPECT_FALSE(context.failure.failed) << c.line;
    }
    EXPECT_EQ(ReadAll(AgentSettingsFile()), before) << c.line;
  }
  EXPECT_EQ(context.customSiteChecks, 0);
  EXPECT_EQ(context.operatorSiteUpdates, 0);
}

// A name that is no text of the content encoding leaves the executor; Execute reports it.
TEST_F(SettingCommandTest, AnUndecodableSiteNameEndsInTheCatch) {
  context.contentEncoding = "UTF-8";
  EXPECT_EQ(Run(std::string("custom site subscribe CustomSite_Lab as Lab%FF on ") + kDate),
            std::vector<std::string>{"FAIL"});
  EXPECT_EQ(context.actionErrors,
            std::vector<std::string>{std::string("Execute catch: CustomSite_Lab as Lab%FF on ") + kDate});
  ASSERT_FALSE(context.log.empty());
  EXPECT_EQ(context.log.back().substr(0, 16), "Command failed (") << context.log.back();
  EXPECT_NE(context.log.back().find("| CustomSite_Lab as Lab%FF on "), std::string::npos) << context.log.back();
  EXPECT_TRUE(context.failure.failed);
  EXPECT_EQ(Stored("CustomSites", "CustomSite_Lab"), "none\n");
  // In a single-byte content encoding the same byte is a letter.
  context.contentEncoding = "ISO-8859-1";
  EXPECT_EQ(Run(std::string("custom site subscribe CustomSite_Lab as Lab%E9 on ") + kDate),
            std::vector<std::string>{"ok"});
  EXPECT_EQ(Stored("CustomSites", "CustomSite_Lab"), "Lab\xC3\xA9|" + Epoch(kDate) + "\n");
}

TEST_F(SettingCommandTest, CommandsHandedToTheAgentKeepTheirTextAndAnswer) {
  const struct {
    std::string line;
    std::vector<std::string> log;
    bool ok = true;
  } cases[] = {
      {"enable gathering", {"manual only 0 | ", "control flag 1 | ", "Command succeeded | "}},
      {"relay select", {"relay select | ", "Command succeeded | "}},
      {"subscribe {1+1}", {"subscribe | {1+1}"}},
      {"unsubscribe x", {"unsubscribe | x"}},
      {"setting \"a\"=\"b\" on now for client",
       {"setting __LockState/true/false utf8=0 | \"a\"=\"b\" on now for client"}},
      {"setting delete a on now for client", {"setting delete __LockState/true/false utf8=0 | a on now for client"}},
      {"administrator add alice on now", {"administrator add utf8=0 | alice on now"}},
      {"administrator delete alice on now", {"administrator delete utf8=0 | alice on now"}},
      {"parameter \"p\"=\"v\"", {"parameter | \"p\"=\"v\""}},
      {"notify client ForceRefresh", {"notify client | ForceRefresh"}},
      {"action requires restart id1", {"requires restart | id1"}},
      {"action requires login", {"Command succeeded | "}},
      {"action parameter query \"p\" with description \"d\"", {"Command succeeded | \"p\" with description \"d\""}},
      {"site force evaluation", {"Command succeeded | "}},
      {"client certificate refresh", {"Command succeeded | "}},
      {"plugin store x", {"Command failed (Command not supported on this platform) | x"}, false},
  };
  for (const auto& c : cases) {
    context.log.clear();
    EXPECT_EQ(Run(c.line), std::vector<std::string>{c.ok ? "ok" : "FAIL"}) << c.line;
    EXPECT_EQ(context.log, c.log) << c.line;
  }
  // The agent's answer is the command's.
  context.agentAnswer = false;
  EXPECT_EQ(Run("subscribe x"), std::vector<std::string>{"FAIL"});
  context.currentSiteListed = false;
  context.log.clear();
  EXPECT_EQ(Run("site force evaluation"), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(context.log, std::vector<std::string>{"Command failed (Site not found) | "});
  context.certificateError = "No client key";
  context.log.clear();
  EXPECT_EQ(Run("client certificate refresh"), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(context.log, std::vector<std::string>{"Command failed (No client key) | "});
  EXPECT_EQ(context.failure.text, "No client key");
}

TEST_F(SettingCommandTest, ActionLogCommandLeavesOutTheTextFromTheNextLine) {
  EXPECT_EQ(Run("action log command shown\n"
                "action requires login hidden\n"
                "action log all also hidden\n"
                "action requires login shown again"),
            (std::vector<std::string>{"ok", "ok", "ok", "ok"}));
  EXPECT_EQ(context.log, (std::vector<std::string>{"Command Only Action Logging. | shown", "Command succeeded",
                                                    "Normal Action Logging.", "Command succeeded | shown again"}));
  EXPECT_TRUE(context.tags[1].commandOnly);
  EXPECT_FALSE(context.tags[3].commandOnly);
}

struct MemoryBootTime : BootTimeOption {
  std::string Get() const override { return text; }
  void Set(const std::string& value) override { text = value; }
  std::string text;
};

// The pending-restart list of the storage folder, read with this computer's boot time.
TEST_F(SettingCommandTest, MayRequireRestartOnlyWhileARestartIsPending) {
  EXPECT_EQ(Run("action may require restart id7"), std::vector<std::string>{"ok"});
  MemoryBootTime pendingTime;
  PendingRestartList pending(FileLocation(root), pendingTime);
  pending.Save(UText("Action 6"));
  // Stored before a boot that has happened since: nothing is pending.
  MemoryBootTime oldTime;
  oldTime.text = "1000";
  PendingRestartList passed(FileLocation(work), oldTime);
  PendingRestartList::SetInstance(&passed);
  EXPECT_EQ(Run("action may require restart id8"), std::vector<std::string>{"ok"});
  PendingRestartList::SetInstance(&pending);
  context.agentAnswer = false;
  EXPECT_EQ(Run("action may require restart id9"), std::vector<std::string>{"FAIL"});
  PendingRestartList::SetInstance(nullptr);
  EXPECT_EQ(context.log, (std::vector<std::string>{"Command succeeded (No pending restart) | id7",
                                                    "Command succeeded (No pending restart) | id8",
                                                    "requires restart | id9"}));
}

TEST_F(SettingCommandTest, UtilityMarksTheFirstDownloadOfThatName) {
  DownloadList downloads;
  downloads.AddNumbered(UText("http://server.example/a/tool.exe"), UText("size:10"), UText("sha1:aa"), UText(), true,
                        false);
  downloads.AddNumbered(UText("http://server.example/b/data"), UText("size:10"), UText("sha1:bb"),
                        UText("tool.exe"), true, false);
  downloads.AddNumbered(UText("http://server.example/c/Other"), UText("size:10"), UText("sha1:cc"), UText(), true,
                        false);
  command->SetDownloads(&downloads);
  const struct {
    const char* line;
    bool ok;
  } cases[] = {
      {"utility __download\\tool.exe", true},  {"utility __Download/Other extra words", true},
      {"utility __Downloadx/tool.exe", false}, {"utility __Download/other", false},
      {"utility Download/tool.exe", false},    {"utility __Download/", false},
  };
  for (const auto& c : cases) {
    context.log.clear();
    EXPECT_EQ(Run(c.line), std::vector<std::string>{c.ok ? "ok" : "FAIL"}) << c.line;
    if (!c.ok) {
      EXPECT_EQ(context.log,
                std::vector<std::string>{"Command failed (Unable to mark download as utility.) | " +
                                         std::string(c.line).substr(8)})
          << c.line;
    }
  }
  EXPECT_TRUE(downloads.At(0).utility);
  EXPECT_FALSE(downloads.At(1).utility);
  EXPECT_TRUE(downloads.At(2).utility);
}

// An item whose URL gives no usable file name is no match; the search goes on past it.
TEST_F(SettingCommandTest, UtilityPassesOverItemsWithoutAUsableName) {
  DownloadList downloads;
  downloads.AddNumbered(UText("http://server.example/folder/"), UText("size:10"), UText("sha1:aa"), UText(), true,
                        false);
  downloads.AddNumbered(UText("http://server.example/b/data"), UText("size:10"), UText("sha1:bb"), UText(".."), true,
                        false);
  downloads.AddNumbered(UText("http://server.example/c/tool.exe"), UText("size:10"), UText("sha1:cc"), UText(), true,
                        false);
  command->SetDownloads(&downloads);
  EXPECT_EQ(Run("utility __Download/tool.exe"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(downloads.At(2).utility);
  context.log.clear();
  EXPECT_EQ(Run("utility __Download/.."), std::vector<std::string>{"FAIL"});
  EXPECT_EQ(context.log, std::vector<std::string>{"Command failed (Unable to mark download as utility.) | "
                                                  "__Download/.."});
  EXPECT_EQ(Run("utility __Download/"), std::vector<std::string>{"FAIL"});
  EXPECT_FALSE(downloads.At(0).utility);
  EXPECT_FALSE(downloads.At(1).utility);
}

}  // namespace
