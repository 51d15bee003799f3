/*
 * Runs the client's setting store against the agent's configuration file and checks both what the
 * store answers and what the file then holds. A setting is a section with a value and an effective
 * date, and many of the rules tested concern that date: the later change wins, and a dated
 * deletion leaves a record that can refuse older writes. Secret settings take another path,
 * through the installed SettingTextProtection into a protected file of their own. File, role and
 * protection outlast a single test, so the fixture resets the configuration before each test and
 * removes the protection after it.
 */
#include "settings/setting_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "settings/protected_settings.h"
#include "settings/setting_text_protection.h"
#include "settings/settings_roots.h"
#include "settings/tests/process_root.h"
#include "settings/tests/settings_test_support.h"
#include "testsupport/read_only_mount.h"

namespace {

// A reversible stand-in for the client's text protection.
class MarkedProtection : public SettingTextProtection {
 public:
  std::string Protect(UText plain) const override {
    const std::string text = plain.ToStdString();
    // Text that already has the marker is returned as it is, so protecting twice changes nothing.
    // Reversing turns hunter2 into {test}2retnuh, which a search for the clear text can't find; an
    // empty text becomes the bare marker.
    return text.rfind("{test}", 0) == 0 ? text : "{test}" + std::string(text.rbegin(), text.rend());
  }
  std::string Decode(UText stored) const override {
    const std::string text = stored.ToStdString();
    if (text.rfind("{test}", 0) != 0) return text;
    // Read backwards, the six characters of the marker come last, so stopping 6 before the end
    // leaves them out: {test}2retnuh gives hunter2. Text without the marker was returned unchanged
    // above.
    return std::string(text.rbegin(), text.rend() - 6);
  }
};

// Seconds since 1970 scaled to microseconds, the unit of the store's dates.
const std::int64_t kT = 1709283600LL * 1000000;  // 2024-03-01 09:00:00 UTC
const std::int64_t kS = 1000000;  // effective dates are kept to the second

class SettingStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAgentConfiguration(); }
  // A test installs a protection that is local to its body and gone by now, so the pointer must
  // not remain for the next test.
  void TearDown() override { SettingTextProtection::Install(nullptr); }
  UnixPlatform::UnixSettingStore& store = ClientSettingsStore();
};

}  // namespace

TEST_F(SettingStoreTest, EffectiveDatesAreWrittenInTheLocalZoneAndReadInAnyZoneForm) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Dates are written in the local zone, so the zone is fixed first to make the text end in +0000.
  // The file holds each space as %20.
  ASSERT_TRUE(store.SetValue("Client", "W", "v", kT));
  EXPECT_NE(AgentConfigurationText().find("Fri,%2001%20Mar%202024%2009:00:00%20+0000"), std::string::npos)
      << AgentConfigurationText();

  struct Case {
    const char* stored;
    std::int64_t time;  // kNoEffectiveDate: the text is no date
  } cases[] = {
      {"Fri, 01 Mar 2024 10:00:00 +0100", kT},
      {"01 Mar 2024 04:00:00 -0500", kT},
      {"Fri, 01 Mar 2024 09:00:00 GMT", kT},
      {"Sun, 01 Jan 2040 00:00:00 GMT", 2208988800LL * kS},
      {"yesterday", kNoEffectiveDate},
      {"Fri, 01 Mar 2024 09:00:00", kNoEffectiveDate},
      {"Fri, 31 Feb 2024 09:00:00 +0000", kNoEffectiveDate},
      {"Mon, 01 Mar 2024 09:00:00 +0000", kNoEffectiveDate},
      {"Fri, 01 Mar 2024 25:00:00 +0000", kNoEffectiveDate},
      {"Fri, 01 Mar 2024 09:00:00 +0000 extra", kNoEffectiveDate},
  };
  // 10:00 at +0100 and 04:00 at -0500 are both 09:00 UTC, and the date in 2040 no longer fits
  // 32-bit signed seconds. Rejected are a missing zone, a day or hour that does not exist, text
  // after the date, and a weekday that does not match: 1 March 2024 was a Friday.
  for (const Case& c : cases) {
    // The dates stand here with plain spaces, so reading must accept them as well as the %20 form
    // that the store writes.
    ResetAgentConfiguration(std::string("[Software\\Vantor\\MastrelClient\\Settings\\Client\\X]\nvalue = v\n") +
                            "effective date = " + c.stored + "\n");
    EXPECT_EQ(store.FindSetting("Client", "X").Current().EffectiveDate(), c.time) << c.stored;
  }
}

TEST_F(SettingStoreTest, AnOlderWriteDoesNotReplaceAValueDatedInGmt) {
  ResetAgentConfiguration(
      "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\nvalue = 30\n"
      "effective date = Sun, 01 Jan 2040 00:00:00 GMT\n");
  bool superseded = false;
  // False alone could also mean a failed save; superseded tells the caller that a later date, here
  // 2040 against 2024, kept the old value.
  EXPECT_FALSE(store.SetValue("Client", "_TVKClient_Log_Days", "12", kT, &superseded));
  EXPECT_TRUE(superseded);
  EXPECT_EQ(store.FindSetting("Client", "_TVKClient_Log_Days").Current().Value().ToStdString(), "30");
}

TEST_F(SettingStoreTest, DatedWritesKeepTheLaterChange) {
  // Starts as true so that the first write has to clear it.
  bool superseded = true;
  EXPECT_TRUE(store.SetValue("Client", "_TVKClient_Log_Days", "12", kT, &superseded));
  EXPECT_FALSE(superseded);
  EXPECT_FALSE(store.SetValue("Client", "_TVKClient_Log_Days", "13", kT - kS, &superseded));
  EXPECT_TRUE(superseded);
  // An equal date is not older, so 14 replaces 12, while the write dated one second earlier was
  // refused.
  EXPECT_TRUE(store.SetValue("Client", "_TVKClient_Log_Days", "14", kT, &superseded));
  UnixSettingIterator it = store.FindSetting("Client", "_TVKClient_Log_Days");
  ASSERT_FALSE(it.AtEnd());
  EXPECT_EQ(it.Current().Value().ToStdString(), "14");
  EXPECT_EQ(it.Current().EffectiveDate(), kT);
  EXPECT_EQ(it.Current().KeyPath(), "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days");
  EXPECT_EQ(it.CurrentFromAgentFile(), 1);
}

TEST_F(SettingStoreTest, DatedDeletionLeavesATombstoneThatRefusesOlderWrites) {
  ASSERT_TRUE(store.SetValue("Client", "Name", "v", kT));
  bool superseded = true;
  // Unlike an older write, an older deletion answers true although the value stays, so a caller
  // has to look at superseded to learn that nothing was deleted.
  EXPECT_TRUE(store.DeleteValue("Client", "Name", kT - 5 * kS, &superseded));
  EXPECT_TRUE(superseded);
  EXPECT_EQ(store.FindSetting("Client", "Name").Current().Value().ToStdString(), "v");

  EXPECT_TRUE(store.DeleteValue("Client", "Name", kT + 10 * kS, &superseded));
  EXPECT_FALSE(superseded);
  // The value is gone, but the deletion's date, 10 seconds after kT, is still on record and beats
  // a write dated 5 seconds after it.
  EXPECT_FALSE(store.SetValue("Client", "Name", "again", kT + 5 * kS, &superseded));
  EXPECT_TRUE(superseded);
  bool exists = true;
  EXPECT_EQ(ClientSettingsSection().GetText("Name", exists), "");
  EXPECT_FALSE(exists);
  UnixSettingIterator it = store.FindSetting("Client", "Name");
  // A section read reports the deleted setting as missing, but a lookup in the store still finds
  // its record. Code that walks the settings has to ask IsDeleted to tell the two apart.
  ASSERT_FALSE(it.AtEnd());
  EXPECT_TRUE(it.Current().Exists());
  EXPECT_TRUE(it.Current().IsDeleted());

  EXPECT_TRUE(store.ClearEffectiveDates("Client"));
  // Nothing but the date kept the deleted setting on record, so it disappears with the date, and
  // then even a write dated 0 is accepted.
  EXPECT_TRUE(store.FindSetting("Client", "Name").AtEnd());
  EXPECT_TRUE(store.SetValue("Client", "Name", "back", 0));
  EXPECT_EQ(ClientSettingsSection().GetText("Name", exists), "back");
}

TEST_F(SettingStoreTest, DeleteSettingRemovesAllThreeValues) {
  // Deleting a setting that isn't there counts as success.
  EXPECT_TRUE(store.DeleteSetting("Client", "Missing"));
  const std::string before = AgentConfigurationText();
  EXPECT_EQ(AgentConfigurationText(), before);
  ASSERT_TRUE(store.SetValue("Client", "Gone", "v", kT));
  // Puts a value with the setting's name into the parent section, beside the setting's own section
  // with its value and date. All three have to go, which leaves the bare line end checked below.
  ASSERT_TRUE(SettingsFile::SetValue("Software\\Vantor\\MastrelClient\\Settings\\Client", "Gone", "parent value"));
  EXPECT_TRUE(store.DeleteSetting("Client", "Gone"));
  EXPECT_TRUE(store.FindSetting("Client", "Gone").AtEnd());
  EXPECT_EQ(AgentConfigurationText(), "\n");
}

TEST_F(SettingStoreTest, WalksVisitTwoLevelsBelowTheRootWithExactCase) {
  ResetAgentConfiguration(
      "[Software\\Vantor\\MastrelClient\\Settings\\Client\\A]\nvalue = 1\n"
      "[Software\\Vantor\\MastrelClient\\Settings\\Client\\B]\nvalue = 2\n"
      "[Software\\Vantor\\MastrelClient\\Settings\\Client]\nvalue = one level\n"
      "[Software\\Vantor\\MastrelClient\\Settings\\Client\\C\\D]\nvalue = three levels\n"
      "[Software\\Vantor\\MastrelClient\\Settings\\CustomSites\\S]\nvalue = 3\n"
      "[Software\\Vantor\\MastrelClient\\Settings\\client\\Lower]\nvalue = 4\n");
  std::set<std::string> all, section;
  for (UnixSettingIterator it = store.IterateAll(); !it.AtEnd(); it.Next()) all.insert(it.Current().KeyPath());
  for (UnixSettingIterator it = store.IterateSubsection("Client"); !it.AtEnd(); it.Next()) section.insert(it.Current().Name());
  const std::string root = "Software\\Vantor\\MastrelClient\\Settings\\";
  // The full walk takes what lies exactly two levels below the root, a section and a setting, so
  // neither the value directly in Client nor the one in C\D appears. It keeps client\Lower under
  // its own spelling, while the walk of Client passes over it.
  EXPECT_EQ(all, (std::set<std::string>{root + "Client\\A", root + "Client\\B", root + "CustomSites\\S", root + "client\\Lower"}));
  EXPECT_EQ(section, (std::set<std::string>{"A", "B"}));
  EXPECT_FALSE(store.FindSetting("Client", "Lower").AtEnd());  // a lookup ignores case
}

TEST_F(SettingStoreTest, ManySettingChangesInOneSave) {
  for (const char* name : {"__Group_0_1", "__Group_0_2", "Other"}) ASSERT_TRUE(store.SetValue("Client", name, "v", kT));
  // Matches the two group names and leaves Other, which the following steps need as the one
  // setting that still has a value.
  EXPECT_TRUE(store.DeleteSettingsWithPrefix("Client", "__Group_0_"));
  bool exists = false;
  ClientSettingsSection().GetText("__Group_0_1", exists);
  EXPECT_FALSE(exists);
  EXPECT_EQ(ClientSettingsSection().GetText("Other", exists), "v");
  EXPECT_TRUE(store.ClearAllEffectiveDates());
  EXPECT_EQ(AgentConfigurationText().find("effective date"), std::string::npos);
  EXPECT_TRUE(store.DeleteSubsection("Client"));
  EXPECT_EQ(AgentConfigurationText(), "\n");
  ASSERT_TRUE(store.SetValue("CustomSites", "S", "v", kT));
  EXPECT_TRUE(store.DeleteAll());
  EXPECT_EQ(AgentConfigurationText(), "\n");
}

// A change over many settings is one save; a save that fails is told, and the file stays as it was.
TEST_F(SettingStoreTest, AChangeOverManySettingsTellsWhetherItsSaveTookIt) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so calls with different
    // arguments fit into one table.
    bool (*change)(UnixPlatform::UnixSettingStore&);
  } cases[] = {
      {"ClearEffectiveDates", [](UnixPlatform::UnixSettingStore& s) { return s.ClearEffectiveDates("Client"); }},
      {"ClearAllEffectiveDates", [](UnixPlatform::UnixSettingStore& s) { return s.ClearAllEffectiveDates(); }},
      {"DeleteSettingsWithPrefix",
       [](UnixPlatform::UnixSettingStore& s) { return s.DeleteSettingsWithPrefix("Client", "__Group_"); }},
      {"DeleteSubsection", [](UnixPlatform::UnixSettingStore& s) { return s.DeleteSubsection("Client"); }},
      {"DeleteAll", [](UnixPlatform::UnixSettingStore& s) { return s.DeleteAll(); }},
  };
  const std::string file = ProcessRoot() + "/var/opt/TVKClient/tvkclient.config";
  for (const Case& c : cases) {
    // Each change runs once with a file that can be replaced and once with one that can't. The
    // settings are rebuilt for each pass because a successful change has used them up.
    for (const bool saves : {true, false}) {
      std::string settings;
      for (const char* name : {"__Group_1", "__Group_2", "Other"})
        settings += std::string("[Software\\Vantor\\MastrelClient\\Settings\\Client\\") + name +
                    "]\nvalue = v\neffective date = Fri,%2001%20Mar%202024%2009:00:00%20+0000\n";
      ResetAgentConfiguration(settings);
      const std::string before = AgentConfigurationText();
      // The file bound over itself: it cannot be replaced (EBUSY), root or not.
      if (!saves) ASSERT_EQ(TestPeer::MountOverItself(file), "");
      // An EXPECT, because an ASSERT would return from the test here and leave the file mounted
      // for the tests that follow.
      EXPECT_EQ(c.change(store), saves) << c.name;
      if (!saves) ASSERT_EQ(TestPeer::UnmountOverItself(file), "");
      // Holds in both directions: a reported success must have changed the text, and a reported
      // failure must have left it exactly as it was.
      EXPECT_EQ(AgentConfigurationText() == before, !saves) << c.name << "\n" << AgentConfigurationText();
    }
  }
}

TEST_F(SettingStoreTest, SectionTypedReadsAndWrites) {
  ClientSubsection& client = ClientSettingsSection();
  bool exists = false;
  ASSERT_TRUE(client.SetText("Trailing", "12 "));
  // The space after the digits makes the text no number, so the read gives 0 and reports the value
  // as missing. The helper below then takes its default of 77.
  EXPECT_EQ(client.GetUInt32("Trailing", exists), 0u);
  EXPECT_FALSE(exists);
  EXPECT_EQ(GetSettingUInt(client, "Trailing", 77), 77u);
  ASSERT_TRUE(client.SetText("Two", "2"));
  // The client section does not accept 2 as a truth value, whereas the global section further down
  // reads the same text as true.
  client.GetBool("Two", exists);
  EXPECT_FALSE(exists);
  // 2 lies below the range 3 to 9, and the result is the default 5, not the nearest bound 3.
  EXPECT_EQ(GetSettingUIntInRange(client, "Two", 3, 9, 5), 5u);
  // The client section stores 64-bit numbers as unsigned text, so -1 becomes 2^64 - 1. A plain
  // signed read finds that out of range; kAcceptUnsigned64 lets it wrap back to -1.
  ASSERT_TRUE(client.SetInt64("Minus", -1));
  EXPECT_EQ(client.GetText("Minus", exists), "18446744073709551615");
  client.GetInt64("Minus", exists);
  EXPECT_FALSE(exists);
  EXPECT_EQ(client.GetInt64("Minus", exists, kAcceptUnsigned64), -1);
  EXPECT_TRUE(exists);
  ASSERT_TRUE(client.SetBool("Flag", true));
  EXPECT_TRUE(GetSettingBool(client, "Flag", false));

  UnixPlatform::UnixTVKSubsectionStore& global = GlobalOptionsSection();
  ASSERT_TRUE(global.SetText("Two", "2"));
  EXPECT_TRUE(global.GetBool("Two", exists));
  EXPECT_TRUE(exists);
  // The reverse of the client section: the largest unsigned number is stored as signed text, -1,
  // which the unsigned read then refuses. Numbers beyond the signed range thus don't survive a
  // plain write and read in either section.
  ASSERT_TRUE(global.SetUInt64("Max", UINT64_MAX));
  EXPECT_EQ(global.GetText("Max", exists), "-1");
  global.GetUInt64("Max", exists);
  EXPECT_FALSE(exists);
  // The global options stand beside the Settings key, not below it.
  EXPECT_NE(AgentConfigurationText().find("[Software\\Vantor\\MastrelClient\\GlobalOptions]"), std::string::npos);

  const FileLocation fallback("/var/opt/TVKClient/data");
  // With true as the last argument a missing location is also written, so the next read finds the
  // fallback in the store. An empty fallback is returned without being written, which is why
  // Nowhere stays missing.
  EXPECT_EQ(GetSettingLocation(client, "Where", fallback, true).Text(), fallback.Text());
  EXPECT_EQ(client.GetLocation("Where", exists).Text(), fallback.Text());
  EXPECT_TRUE(GetSettingLocation(client, "Nowhere", FileLocation(), true).IsEmpty());
  client.GetText("Nowhere", exists);
  EXPECT_FALSE(exists);
  EXPECT_EQ(GetSettingString(client, "Nowhere", "default"), "default");
}

TEST_F(SettingStoreTest, UnparsableEffectiveDateCountsAsNone) {
  ResetAgentConfiguration("[Software\\Vantor\\MastrelClient\\Settings\\Client\\X]\nvalue = old\neffective date = soon\n");
  EXPECT_EQ(store.FindSetting("Client", "X").Current().EffectiveDate(), kNoEffectiveDate);
  // The date 1 is one microsecond after the start of 1970 and would lose to practically any real
  // date, so the success shows that the unreadable one did not compete.
  EXPECT_TRUE(store.SetValue("Client", "X", "new", 1));
}

TEST_F(SettingStoreTest, SecretsGoToTheProtectedFileOnly) {
  // Without a protection a secret is refused, not stored in clear.
  EXPECT_FALSE(store.SetValue("Client", "_TVKClient_Comm_ProxyPass", "hunter2", kT));
  EXPECT_EQ(AgentConfigurationText().find("hunter2"), std::string::npos);

  MarkedProtection protection;
  SettingTextProtection::Install(&protection);
  for (const char* name : {"_TVKClient_Comm_ProxyPass", "_TVKClient_Comm_WakeOnLanForwardingSubnetPassword"}) {
    ASSERT_TRUE(store.SetValue("Client", name, "hunter2", kT)) << name;
    bool exists = false;
    // The configuration keeps an entry for the secret, so it exists, but its value there reads as
    // empty. The entry still carries the effective date, which later changes are compared with.
    EXPECT_EQ(ClientSettingsSection().GetText(name, exists), "");
    EXPECT_TRUE(exists);
  }
  EXPECT_EQ(AgentConfigurationText().find("hunter2"), std::string::npos);
  EXPECT_NE(AgentConfigurationText().find("effective date"), std::string::npos);
  // The protected file knows the setting without its leading underscore, and the value comes back
  // in its protected form.
  EXPECT_EQ(SettingsStore::GetSetting("TVKClient_Comm_ProxyPass", true), "{test}2retnuh");
  EXPECT_EQ(SettingsStore::GetSetting("TVKClient_Comm_WakeOnLanForwardingSubnetPassword", true), "{test}2retnuh");
  const std::string obf = ProcessRoot() + "/var/opt/TVKClient/tvkclient.obf";
  struct stat status {};
  ASSERT_EQ(::stat(obf.c_str(), &status), 0);
  // The mask takes in the set-id and sticky bits too, so the mode must be exactly read and write
  // for the owner.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadWhole(obf).find("hunter2"), std::string::npos);

  // After the deletion the protected setting reads as the protected form of an empty text, so the
  // old secret is no longer there.
  EXPECT_TRUE(store.DeleteValue("Client", "_TVKClient_Comm_ProxyPass", kT + kS));
  EXPECT_EQ(SettingsStore::GetSetting("TVKClient_Comm_ProxyPass", true), "{test}");
}

TEST_F(SettingStoreTest, FailedProtectedWriteFailsTheChange) {
  MarkedProtection protection;
  SettingTextProtection::Install(&protection);
  const std::string obf = ProcessRoot() + "/var/opt/TVKClient/tvkclient.obf";
  std::filesystem::remove(obf);
  // A folder where the protected file should be: it can be neither read nor replaced.
  std::filesystem::create_directories(obf);
  // Built after the folder is in place, so this object's first look at the path already meets it.
  ProtectedSettingsFiles fresh(ProcessRoot());
  EXPECT_FALSE(fresh.WriteSettingValue(ProtectedSettingsFiles::kAgent, "TVKClient_Comm_ProxyPass", "x"));
  // Later tests need the path free again to write the protected file there.
  std::filesystem::remove(obf);
}

TEST_F(SettingStoreTest, QueryToolChangesNoSettingFile) {
  MarkedProtection protection;
  SettingTextProtection::Install(&protection);
  const std::string obf = ProcessRoot() + "/var/opt/TVKClient/tvkclient.obf";
  // Removed first, so that its absence at the end shows that none of the calls created it.
  std::filesystem::remove(obf);
  // The role holds for the whole process and the fixture does not reset it. The calls below use
  // EXPECT, so a failing one still reaches the line that sets the role back.
  SettingsFile::SetRole(SettingsFileRole::QueryTool);
  const std::string before = AgentConfigurationText();
  // A protection is installed, so this refusal comes from the role and not from a missing
  // protection.
  EXPECT_FALSE(store.SetValue("Client", "_TVKClient_Comm_ProxyPass", "secret", kT));
  EXPECT_FALSE(store.SetValue("Client", "_TVKClient_Log_Days", "3", kT));
  EXPECT_FALSE(store.DeleteValue("Client", "_TVKClient_Comm_ProxyPass", kT));
  EXPECT_FALSE(ClientSettingsSection().SetText("_TVKClient_Log_Days", "3"));
  SettingsFile::SetRole(SettingsFileRole::Agent);
  EXPECT_EQ(AgentConfigurationText(), before);
  EXPECT_FALSE(std::filesystem::exists(obf));
}
