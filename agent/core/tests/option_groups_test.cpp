/*
 * Runs the client settings groups against stored texts: a test writes raw settings, calls a
 * reader, accessor or refresh, and checks the value it gets and often what the store holds
 * afterwards. Some readers write a repaired value back, so the typed result and the raw text read
 * by ClientText are compared side by side. The groups, the lock mode and the notice callback are
 * process state, which is why several tests settle it first or put it back at the end. Expected
 * dates come from Python's e-mail date parser, so python3 must be installed.
 */
#include "agent/core/option_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/core/client_options.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/tests/core_test_support.h"
#include "settings/client_settings.h"
#include "settings/registry_setting.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

class OptionGroupsTest : public CoreTest {};

// The start value survives when the reader leaves its output alone, so an absent setting gives
// "<absent>" while a stored empty text gives "". The cases below rely on telling the two apart.
std::string ClientText(const char* name) {
  std::string text = "<absent>";
  ClientSettings::ReadTextSetting(UText(name), text);
  return text;
}

// Microseconds of a date-time text, as Python's e-mail date parser reads it.
std::int64_t PythonMicroseconds(const std::string& text) {
  // The text is passed in single quotes, so it must hold no apostrophe. int() cuts off fractions
  // before the multiplication, so the result is always a whole number of seconds in microseconds;
  // stoll throws if the script prints no number.
  return std::stoll(TestPeer::Run("python3 -c \"import email.utils,sys\n"
                                  "print(int(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp())*1000000)\" '" +
                                  text + "'"));
}

}  // namespace

TEST_F(OptionGroupsTest, NumbersAreRepairedInTheSettingThemselves) {
  // The result says whether the setting exists, not whether its text was usable. "15x" is no
  // number, so the default 10 is returned and written back; 99999999999 is above the maximum and
  // becomes 4294967295 in the value and in the store. Quotes around a stored text are dropped on
  // reading, which keeps the space of " 15" and makes "" an empty text: that one yields the
  // default but stays empty.
  struct Case {
    const char* stored;  // null: absent
    std::uint32_t value;
    bool result;
    const char* afterwards;
  } cases[] = {
      {nullptr, 10, false, "<absent>"},     {"\" 15\"", 15, true, " 15"},
      {"15x", 10, true, "10"},              {"99999999999", 4294967295u, true, "4294967295"},
      {"\"\"", 10, true, ""},               {"0", 0, true, "0"},
  };
  for (const Case& c : cases) {
    UseClientSettings(c.stored ? std::vector<std::pair<std::string, std::string>>{{"_TVKClient_Resource_PowerSaveTimeout0", c.stored}}
                               : std::vector<std::pair<std::string, std::string>>{});
    // Starts at 0, unlike the default 10, so the absent case proves that the reader fills in the
    // default even though it returns false.
    std::uint32_t value = 0;
    EXPECT_EQ(ClientSettings::ReadIntSetting(UText("_TVKClient_Resource_PowerSaveTimeout0"), value, 0, 4294967295u, 10),
              c.result)
        << (c.stored ? c.stored : "absent");
    EXPECT_EQ(value, c.value) << (c.stored ? c.stored : "absent");
    EXPECT_EQ(ClientText("_TVKClient_Resource_PowerSaveTimeout0"), c.afterwards) << (c.stored ? c.stored : "absent");
  }
  // Read through the group, the default is the option's own: the damaged timeout 3 is repaired to
  // 720, where the direct call above passed 10 for timeout 0.
  UseClientSettings({{"_TVKClient_Resource_PowerSaveTimeout3", "15x"}, {"_TVKClient_Resource_PowerSaveEnable", "7"}});
  const ClientSettings::ResourceSettings& resources = ClientSettings::GetResourceSettings();
  EXPECT_EQ(resources.powerSaveTimeouts[3], 720u);
  EXPECT_EQ(ClientText("_TVKClient_Resource_PowerSaveTimeout3"), "720");
  EXPECT_TRUE(resources.powerSaveEnable);
  EXPECT_EQ(ClientText("_TVKClient_Resource_PowerSaveEnable"), "1") << "a boolean of 7 is rewritten as 1";
}

TEST_F(OptionGroupsTest, WorkAndSleepTimesFollowTheResourceMode) {
  // Both times are the configured ones scaled by the percentage, rounded down, with work raised to
  // at least 1. At 99 percent a sleep of 40 gives 39.6, so 39, and a work of 30 gives 29.7, so 29.
  // The idle settings are not written here; the results match 10 and 480, so 1 percent gives a
  // work of 0.1, raised to 1, and a sleep of 4.8, cut to 4.
  struct Case {
    const char* actionPercent;
    ClientSettings::ResourceMode mode;
    std::uint32_t work, sleep;
  } cases[] = {
      // The option table bounds the action percent to 1..99.
      {"99", ClientSettings::ResourceMode::UserInterface, 1, 39},
      {"99", ClientSettings::ResourceMode::Normal, 29, 297},
      {"50", ClientSettings::ResourceMode::Normal, 15, 150},
      {"50", ClientSettings::ResourceMode::Idle, 5, 240},
      {"1", ClientSettings::ResourceMode::Idle, 1, 4},
  };
  for (const Case& c : cases) {
    UseClientSettings({{"_TVKClient_Resource_WorkUI", "0"},
                       {"_TVKClient_Resource_SleepUI", "40"},
                       {"_TVKClient_Resource_WorkNormal", "30"},
                       {"_TVKClient_Resource_SleepNormal", "300"},
                       {"_TVKClient_Resource_ActionPercent", c.actionPercent}});
    ClientSettings::SetResourceMode(c.mode);
    EXPECT_EQ(ClientSettings::GetWorkMilliseconds(), c.work) << c.actionPercent << " " << int(c.mode);
    EXPECT_EQ(ClientSettings::GetSleepMilliseconds(), c.sleep) << c.actionPercent << " " << int(c.mode);
  }
  // The mode is kept apart from the stored settings, so it is put back here for the tests that run
  // afterwards.
  ClientSettings::SetResourceMode(ClientSettings::ResourceMode::Idle);
}

TEST_F(OptionGroupsTest, TheLockStateReadsDamagedTextsAsLocked) {
  const std::string zoned = "Wed, 16 Dec 2026 10:00:00 +0100";
  // A lock state is a boolean word in any case or the date at which the lock ends. A text that is
  // neither counts as locked without end and logs one line, so damage cannot unlock the client. An
  // empty text counts as no state: the reader returns false and leaves the -7 in place.
  struct Case {
    std::string stored;
    bool found;
    std::int64_t value;
    bool logged;
  } cases[] = {
      {"TRUE", true, ClientSettings::kLockedWithoutEnd, false},
      {"False", true, ClientSettings::kNotLocked, false},
      {"\"" + zoned + "\"", true, PythonMicroseconds(zoned), false},
      {"tru", true, ClientSettings::kLockedWithoutEnd, true},
      {std::string(64, 'x'), true, ClientSettings::kLockedWithoutEnd, true},
      {"\"\"", false, -7, false},
  };
  for (const Case& c : cases) {
    // Removed for each case, so the number of lines counted below belongs to this case alone.
    RemoveLogs();
    UseClientSettings({{"__LockState", c.stored}});
    std::int64_t value = -7;
    EXPECT_EQ(ClientSettings::ReadLockState(value), c.found) << c.stored;
    EXPECT_EQ(value, c.value) << c.stored;
    const std::vector<std::string> lines = LogEntries(TodaysLogPath());
    EXPECT_EQ(lines.size(), c.logged ? 1u : 0u) << c.stored;
    // A damaged state stays: neither erased nor replaced by the masthead's default.
    ClientSettings::SetMastheadLockDefault(UText("off"));
    ClientSettings::ApplyMastheadLockDefault(1000000);
    // The raw read comes back without the surrounding quotes, so they are cut from the expected
    // text too. The empty state is the one case in which the masthead's default applies, and its
    // "off" is stored as "false".
    std::string unquoted = c.stored == "\"\"" ? "false" : c.stored;
    if (unquoted.front() == '"') unquoted = unquoted.substr(1, unquoted.size() - 2);
    EXPECT_EQ(ClientText("__LockState"), unquoted) << c.stored;
  }
}

TEST_F(OptionGroupsTest, TheMastheadDefaultAppliesWhenThereIsNoLockState) {
  // A number is a lock time in seconds, added to the time handed to ApplyMastheadLockDefault: 3600
  // adds 3600000000 microseconds. A text that is neither a word nor a number, and a number past 32
  // bits such as 4294967296, add nothing, so the lock ends at that very time.
  struct Case {
    const char* masthead;
    std::int64_t value;
  } cases[] = {{"ON", ClientSettings::kLockedWithoutEnd}, {"off", ClientSettings::kNotLocked},
               {"3600", 1800000000000000 + 3600000000}, {"soon", 1800000000000000},
               {"4294967295", 1800000000000000 + 4294967295000000}, {"4294967296", 1800000000000000}};
  for (const Case& c : cases) {
    UseClientSettings({});
    ClientSettings::SetMastheadLockDefault(UText(c.masthead));
    ClientSettings::ApplyMastheadLockDefault(1800000000000000);
    std::int64_t value = -1;
    ASSERT_TRUE(ClientSettings::ReadLockState(value)) << c.masthead;
    EXPECT_EQ(value, c.value) << c.masthead;
    EXPECT_EQ(ClientSettings::SettingTimeStamp(UText("__LockState")), 0) << "the masthead's default dates from 0";
  }

  // Migration builds the one setting from two global options: ActionLockExpire becomes the end of
  // the lock and ActionLockEffective its time stamp. The client settings are emptied first, so the
  // state read back can only come from that pair.
  UseClientSettings({});
  ASSERT_TRUE(GlobalOptionsSection().SetText(UText("ActionLockExpire"), UText("1700000000000000")));
  ASSERT_TRUE(GlobalOptionsSection().SetText(UText("ActionLockEffective"), UText("1600000000000000")));
  ClientSettings::MigrateLockState();
  std::int64_t value = -1;
  ASSERT_TRUE(ClientSettings::ReadLockState(value));
  EXPECT_EQ(value, 1700000000000000);
  EXPECT_EQ(ClientSettings::SettingTimeStamp(UText("__LockState")), 1600000000000000);
}

TEST_F(OptionGroupsTest, TheLockControllerIsOneOfThreeWords) {
  // A known word is matched in any case and stored as it was given. Anything else, the empty text
  // included, is stored as "nobody" with code 2, so an unknown controller never takes the code of
  // the client or the console.
  struct Case {
    const char* given;
    const char* stored;
    std::uint32_t code;
  } cases[] = {{"client", "client", 0}, {"CoNsOlE", "CoNsOlE", 1}, {"nobody", "nobody", 2},
               {"everyone", "nobody", 2}, {"", "nobody", 2}};
  for (const Case& c : cases) {
    ClientSettings::SetActionLockController(UText(c.given));
    EXPECT_EQ(ClientSettings::GetActionLockController(), c.code) << c.given;
    bool exists = false;
    EXPECT_EQ(GlobalOptionsSection().GetText(UText("ActionLockController"), exists), c.stored) << c.given;
  }
}

TEST_F(OptionGroupsTest, AccessorsApplyTheirNotes) {
  // Two of these values are adjusted on reading: 0 abandon minutes become 4294967295, the largest
  // 32-bit number, and a maximum delay of 30 below the minimum of 90 is raised to 90.
  UseClientSettings({{"_TVKClient_ActionManager_ForceShutdownAbandonMinutes", "0"},
                     {"_TVKClient_Register_AttemptMinDelaySeconds", "90"},
                     {"_TVKClient_Register_AttemptMaxDelaySeconds", "30"},
                     {"_TVKPontrel_PersistentConnection_OpenParent", "1"}});
  EXPECT_EQ(ClientSettings::GetActionManagerForceShutdownAbandonMinutes(), 4294967295u);
  EXPECT_EQ(ClientSettings::GetRegisterAttemptMaxDelaySeconds(), 90u);
  EXPECT_TRUE(ClientSettings::GetTVKRelayPersistentConnectionOpenParent());
  // Starts as true, so the false expected below proves that the accessor writes the flag.
  bool exists = true;
  EXPECT_EQ(ClientSettings::GetActionManagerLocale(exists), "");
  EXPECT_FALSE(exists);
  EXPECT_EQ(ClientSettings::GetReportEncryptionMode(), 1u) << "the default is \"optional\"";
  UseClientSettings({{"_TVKClient_Report_Encryption", "REQUIRED"}});
  EXPECT_EQ(ClientSettings::GetReportEncryptionMode(), 0u);
}

// The installed callback captures nothing, so the notice lines are gathered here rather than in a
// local of the test. The list outlives a case and has to be cleared for each one.
std::vector<std::string>& Told() {
  static std::vector<std::string> lines;
  return lines;
}

// A report encryption or address family outside its allowed values is told once with the value
// its reader takes it for; an empty family reads as the unset one and is not told, while an empty
// encryption turns encryption off against the default "optional" and is.
TEST_F(OptionGroupsTest, AnEncryptionOrFamilyOutsideItsValuesIsToldAsItIsRead) {
  SettingsNotices::Install([](UText line) { Told().push_back(line.ToStdString()); });
  const std::string encryption = "The setting _TVKClient_Report_Encryption holds ";
  const std::string family = "The setting _TVKClient_Comm_IPCommunicationsMode holds ";
  const struct {
    const char* name;
    const char* value;
    unsigned read;
    std::string told;
  } cases[] = {
      {"_TVKClient_Report_Encryption", "encrypted", 2,
       encryption + "\"encrypted\", which is not one of required, optional, none: \"none\" is used."},
      {"_TVKClient_Report_Encryption", "\"\"", 2,
       encryption + "\"\", which is not one of required, optional, none: \"none\" is used."},
      {"_TVKClient_Report_Encryption", "Optional", 1, ""},
      {"_TVKClient_Comm_IPCommunicationsMode", "IPv6Only", IPv4ThenIPv6,
       family + "\"IPv6Only\", which is not one of Ipv4ThenIpv6, Ipv6ThenIpv4, OnlyIpv4: \"Ipv4ThenIpv6\" is used."},
      {"_TVKClient_Comm_IPCommunicationsMode", "\"\"", IPv4ThenIPv6, ""},
      {"_TVKClient_Comm_IPCommunicationsMode", "onlyipv4", IPv4Only, ""},
  };
  for (const auto& c : cases) {
    UseClientSettings({{c.name, c.value}});
    // Cleared once the settings are in place, so the lines compared come from the two reads that
    // follow.
    Told().clear();
    // The second pass drops the cached options and meets the same bad value again. A single line
    // in Told() afterwards proves that the notice is not repeated with each read.
    for (int read = 0; read < 2; ++read) {
      EnsureClientOptionTables().InvalidateAll();
      ProxySettings::Refresh();
      const unsigned mode = std::string(c.name) == "_TVKClient_Report_Encryption"
                                ? ClientSettings::GetReportEncryptionMode()
                                : static_cast<unsigned>(ProxySettings::GetIPCommunicationsMode());
      EXPECT_EQ(mode, c.read) << c.name << "=" << c.value;
    }
    EXPECT_EQ(Told(), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told})
        << c.name << "=" << c.value;
  }
  // Takes the callback out again, so notices raised by later tests do not land in Told().
  SettingsNotices::Install(nullptr);
}

TEST_F(OptionGroupsTest, GroupsTellWhetherAValueChanged) {
  // The first two refreshes take in whatever earlier tests left in the groups, so their results
  // are not checked; only then is "no change" a fair expectation.
  ClientSettings::RefreshScannerSettings();
  ClientSettings::RefreshHttpServerSettings();
  EXPECT_FALSE(ClientSettings::RefreshScannerSettings());
  EXPECT_FALSE(ClientSettings::RefreshHttpServerSettings());
  UseClientSettings({{"_TVKClient_Scanner_CoolDown", "17"}, {"_TVKClient_HTTPServer_HostName", "agent.example"}});
  EXPECT_TRUE(ClientSettings::RefreshScannerSettings());
  EXPECT_EQ(ClientSettings::GetScannerSettings().coolDown, 17u);
  EXPECT_TRUE(ClientSettings::RefreshHttpServerSettings());
  EXPECT_EQ(ClientSettings::GetHttpServerSettings().hostName, "agent.example");
  // The refresh above has already taken in the 17, so the same stored value is no longer a change.
  EXPECT_FALSE(ClientSettings::RefreshScannerSettings());
}

TEST_F(OptionGroupsTest, TimeStampsOfSettingsAsTexts) {
  UseClientSettings({{"_TVKClient_Resource_WorkIdle", "12"}});
  std::string text = "unchanged";
  EXPECT_FALSE(ClientSettings::GetSettingTimeStampText(UText("_TVKClient_Resource_WorkIdle"), text));
  EXPECT_EQ(text, "unchanged");
  // 08:30 at -0500 is 13:30 UTC. The checks below compare instants rather than texts, so the stamp
  // may be written back in another zone.
  const std::string zoned = "Tue, 01 Dec 2026 08:30:00 -0500";
  EXPECT_TRUE(ClientSettings::SetSettingTimeStamp(UText("_TVKClient_Resource_WorkIdle"), UText(zoned)));
  EXPECT_EQ(ClientSettings::SettingTimeStamp(UText("_TVKClient_Resource_WorkIdle")), PythonMicroseconds(zoned));
  ASSERT_TRUE(ClientSettings::GetSettingTimeStampText(UText("_TVKClient_Resource_WorkIdle"), text));
  EXPECT_EQ(PythonMicroseconds(text), PythonMicroseconds(zoned)) << text;
  // A time stamp needs a setting to belong to, so one for an unknown name is refused.
  EXPECT_FALSE(ClientSettings::SetSettingTimeStamp(UText("_TVKClient_NoSuchSetting"), UText(zoned)));

  ClientSettings::RecordEngineFailure(UText("bad content"));
  EXPECT_EQ(ClientText("_TVKClient_EngineFailure_Content"), "bad content");
  // The bound lies in November 2023. It shows that the recorded time parses as a date and is a
  // recent one, without fixing the moment.
  EXPECT_GT(PythonMicroseconds(ClientText("_TVKClient_EngineFailure_Time")), 1700000000000000);
}

TEST_F(OptionGroupsTest, ListedTextsAndSiteUrlSets) {
  ClientSettings::AddListedText(UText("alpha"));
  // Adding a text twice must do no harm. Membership is by the whole text, so the prefix "alph" is
  // not found.
  ClientSettings::AddListedText(UText("alpha"));
  EXPECT_TRUE(ClientSettings::ContainsListedText(UText("alpha")));
  EXPECT_FALSE(ClientSettings::ContainsListedText(UText("alph")));
  // The flag passed to the queries decides whether an "ALL" entry matches a site that is not
  // listed by name: b.example is in set B with true but not with false. Set A has no such entry,
  // so there the flag changes nothing.
  ClientSettings::ReplaceSiteUrlSets({"http://a.example/site"}, {"ALL"});
  EXPECT_TRUE(ClientSettings::IsSiteInSetA(UText("http://a.example/site"), false));
  EXPECT_FALSE(ClientSettings::IsSiteInSetA(UText("http://b.example/site"), true));
  EXPECT_TRUE(ClientSettings::IsSiteInSetB(UText("http://b.example/site"), true));
  EXPECT_FALSE(ClientSettings::IsSiteInSetB(UText("http://b.example/site"), false));
  EXPECT_TRUE(ClientSettings::IsSetANotEmpty());
  // Replacing drops the former entries instead of adding to them, so two empty lists clear both
  // sets.
  ClientSettings::ReplaceSiteUrlSets({}, {});
  EXPECT_FALSE(ClientSettings::IsSetANotEmpty());
}
