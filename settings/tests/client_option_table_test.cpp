#include "settings/client_option_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "settings/setting_text_protection.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"
#include "settings/tests/process_root.h"

namespace {

std::string Setting(const std::string& name, const std::string& line) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\n" + line + "\n";
}

std::string StoredValue(const char* name) {
  bool exists = false;
  const std::string text = ClientSettingsSection().GetText(UText(name), exists);
  return exists ? text : "<absent>";
}

class ClientOptionTableTest : public ::testing::Test {
 protected:
  void Reset(const std::string& text = "") {
    ResetAgentConfiguration(text);
    EnsureClientOptionTables().InvalidateAll();
  }
  void SetUp() override { Reset(); }
};

}  // namespace

TEST_F(ClientOptionTableTest, IdsEndAtTheTableSizes) {
  EXPECT_THROW(GetUIntClientOption(134), InvalidOptionId);
  EXPECT_THROW(GetBoolClientOption(83), InvalidOptionId);
  EXPECT_THROW(GetStringClientOption(60), InvalidOptionId);
  EXPECT_THROW(GetLocationClientOption(8), InvalidOptionId);
  EXPECT_THROW(SetLocationClientOption(8, FileLocation("/x")), InvalidOptionId);
  EXPECT_THROW(UIntClientOptionName(134), InvalidOptionId);
  EXPECT_NO_THROW(GetUIntClientOption(133));
  EXPECT_NO_THROW(GetBoolClientOption(82));
  EXPECT_NO_THROW(GetStringClientOption(59));
  EXPECT_NO_THROW(GetLocationClientOption(7));
  EXPECT_EQ(UIntClientOptionName(27).View(), "_TVKClient_Comm_CommandPollIntervalSeconds");
  EXPECT_EQ(BoolClientOptionName(27).View(), "__RelaySelect_Automatic");
  EXPECT_EQ(StringClientOptionName(44).View(), "_TVKClient_CloudContext_AzureIMDSVersion");
}

TEST_F(ClientOptionTableTest, UnsetOptionsTakeTheirDefaults) {
  struct UCase {
    std::uint32_t id, value;
  } unsignedCases[] = {{0, 365}, {7, 52428800}, {22, 4294967295u}, {27, 900}, {62, 10}, {72, 4294967295u}, {133, 0}};
  for (const UCase& c : unsignedCases) EXPECT_EQ(GetUIntClientOption(c.id), c.value) << c.id;
  struct BCase {
    std::uint32_t id;
    bool value;
  } boolCases[] = {{0, true}, {1, false}, {27, false}, {65, true}, {82, false}};
  for (const BCase& c : boolCases) EXPECT_EQ(GetBoolClientOption(c.id), c.value) << c.id;
  struct TCase {
    std::uint32_t id;
    const char* value;
  } textCases[] = {{6, "qxmirror/downloads"}, {22, "optional"}, {27, "OffersTray"}, {38, ""}, {53, "abandon"}, {0, ""}};
  for (const TCase& c : textCases) {
    bool exists = true;
    EXPECT_EQ(GetStringClientOptionIfSet(c.id, exists), c.value) << c.id;
    EXPECT_FALSE(exists) << c.id;
  }
  bool exists = true;
  EXPECT_TRUE(GetLocationClientOptionIfSet(0, exists).IsEmpty());
  EXPECT_FALSE(exists);
  EXPECT_EQ(StoredValue("_TVKClient_Log_Days"), "<absent>");  // defaults are not written
}

TEST_F(ClientOptionTableTest, StoredNumbersAreSettledAndCorrectionsWrittenBack) {
  struct Case {
    std::uint32_t id;
    const char* stored;
    std::uint32_t value;
    const char* afterwards;
  } cases[] = {
      {22, "abc", 4294967295u, "4294967295"},
      {22, "64", 63, "63"},
      {27, "30", 60, "60"},
      {27, " 900", 900, " 900"},
      {27, "900 ", 900, "900"},
      {27, "99999999999", 31536000, "31536000"},
      {27, "+5", 900, "900"},
      {62, "5", 5, "5"},
      {62, "", 10, ""},
  };
  for (const Case& c : cases) {
    const char* name = kUIntOptionDefinitions[c.id].name;
    Reset(Setting(name, std::string("value = \"") + c.stored + "\""));
    EXPECT_EQ(GetUIntClientOption(c.id), c.value) << c.stored;
    EXPECT_EQ(StoredValue(name), c.afterwards) << c.stored;
  }
  struct BoolCase {
    const char* stored;
    bool value;
    const char* afterwards;
  } boolCases[] = {{"5", true, "1"}, {"0", false, "0"}, {"true", true, "1"}, {"1", true, "1"}};
  for (const BoolCase& c : boolCases) {
    Reset(Setting("_TVKClient_Comm_ConnectedToTVKNetwork", std::string("value = ") + c.stored));
    EXPECT_EQ(GetBoolClientOption(0), c.value) << c.stored;
    EXPECT_EQ(StoredValue("_TVKClient_Comm_ConnectedToTVKNetwork"), c.afterwards) << c.stored;
  }
}

std::vector<std::string>& Told() {
  static std::vector<std::string> lines;
  return lines;
}
void Tell(UText line) { Told().push_back(line.ToStdString()); }

// A stored number the reader corrects is told in one line with what is kept, once for the value;
// the typed readers over any section tell the same of a value they pass over for their default.
// The values are ones no other test of the process stores: each is told once in a process.
TEST_F(ClientOptionTableTest, AValuePassedOverIsToldOnceWithWhatIsKept) {
  SettingsNotices::Install(&Tell);
  struct Case {
    std::uint32_t id;
    const char* stored;
    std::string told;
  } cases[] = {
      {23, "4294967295", "The setting _TVKClient_Resource_StartupSleepSeconds holds \"4294967295\", which is not a number "
                         "from 0 to 300: 300 is kept."},
      {9, "lots", "The setting _TVKClient_Resource_WorkIdle holds \"lots\", which is not a number from 1 to 500: 10 is "
                  "kept."},
      {27, "31", "The setting _TVKClient_Comm_CommandPollIntervalSeconds holds \"31\", which is not a number from 60 to "
                 "31536000: 60 is kept."},
      {9, "7", ""},
      {9, "", ""},
  };
  for (const Case& c : cases) {
    const char* name = kUIntOptionDefinitions[c.id].name;
    Reset(Setting(name, std::string("value = \"") + c.stored + "\""));
    Told().clear();
    GetUIntClientOption(c.id);
    EXPECT_EQ(Told(), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told}) << c.stored;
  }

  Reset(Setting("_Test_Port", "value = 70000") + Setting("_Test_Count", "value = many"));
  Told().clear();
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(GetSettingUIntInRange(ClientSettingsSection(), UText("_Test_Port"), 0, 65535, 80), 80u);
    EXPECT_EQ(GetSettingUInt(ClientSettingsSection(), UText("_Test_Count"), 4), 4u);
    EXPECT_EQ(GetSettingUInt(ClientSettingsSection(), UText("_Test_Absent"), 4), 4u);
  }
  EXPECT_EQ(Told(), (std::vector<std::string>{
                        "The setting _Test_Port holds \"70000\", which is not a number from 0 to 65535: 80 is kept.",
                        "The setting _Test_Count holds \"many\", which is not a number from 0 to 4294967295: 4 is "
                        "kept."}));
  SettingsNotices::Install(nullptr);
}

std::string Cased(std::string text, int (*change)(int)) {
  for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return text;
}

// A stored text outside its row's allowed values is handed out as stored; what its reader takes
// it for is told in one line naming the allowed values, in their own spelling, once for the
// value. An allowed value in any case is not told. The values are ones no other test stores.
TEST_F(ClientOptionTableTest, ATextOutsideTheAllowedValuesIsToldWithWhatItIsReadAs) {
  SettingsNotices::Install(&Tell);
  const struct Row {
    std::uint32_t id;
    const char* wanted;
  } rows[] = {
      {22, "one of required, optional, none"},
      {23, "one of required, optional, none"},
      {25, "one of UI, NonTrivial, All, None"},
      {26, "one of UI, NonTrivial, All, None"},
      {27, "one of NoTray, ActionsTray, OffersTray, AlwaysTray"},
      {28, "one of NoBalloon, HalfBalloon, AlwaysBalloon"},
      {29, "one of All, Local, None"},
      {32, "one of SSAV2UINone, SSAV2UIAll, SSAV2UIDashboard"},
      {38, "one of Ipv4ThenIpv6, Ipv6ThenIpv4, OnlyIpv4"},
      {53, "one of abandon, terminate"},
  };
  std::size_t listed = 0;
  for (const TextOptionDefinition& definition : kTextOptionDefinitions) listed += definition.allowed.values ? 1 : 0;
  EXPECT_EQ(listed, std::size(rows)) << "a row with allowed values is missing here";
  for (const Row& row : rows) {
    const TextOptionDefinition& definition = kTextOptionDefinitions[row.id];
    const std::string name = definition.name;
    Reset(Setting(name, "value = bogus0"));
    bool exists = false;
    EXPECT_EQ(GetStringClientOptionIfSet(row.id, exists), "bogus0") << name;
    EXPECT_TRUE(exists) << name;
    for (std::size_t i = 0; i < definition.allowed.count; ++i) {
      const std::string value = definition.allowed.values[i];
      const std::string text = "bogus" + std::to_string(i);
      const std::string said = value == definition.fallback ? "the default \"" + value + "\"" : "\"" + value + "\"";
      Told().clear();
      TellStringOptionNotTaken(row.id, UText(text), UText(Cased(value, ::tolower)));
      TellStringOptionNotTaken(row.id, UText(text), UText(value));
      EXPECT_EQ(Told(), std::vector<std::string>{"The setting " + name + " holds \"" + text + "\", which is not " +
                                                 row.wanted + ": " + said + " is used."})
          << name;
    }
    Told().clear();
    for (std::size_t i = 0; i < definition.allowed.count; ++i) {
      const std::string value = definition.allowed.values[i];
      TellStringOptionNotTaken(row.id, UText(value), UText(value));
      TellStringOptionNotTaken(row.id, UText(Cased(value, ::toupper)), UText(value));
      TellStringOptionNotTaken(row.id, UText(Cased(value, ::tolower)), UText(value));
    }
    EXPECT_EQ(Told(), std::vector<std::string>{}) << name;
  }
  SettingsNotices::Install(nullptr);
}

// Given its reader's parse, the line names the default when the parse reads the text as the
// default, else the first allowed value read alike. An empty text is told only when it is read
// otherwise than the unset setting.
TEST_F(ClientOptionTableTest, AReadersParseNamesTheValueItUses) {
  SettingsNotices::Install(&Tell);
  const auto encryption = [](UText text) {
    return UTextEqualsIgnoringCase(text, UText("required")) ? 0 : UTextEqualsIgnoringCase(text, UText("optional")) ? 1 : 2;
  };
  const auto family = [](UText text) { return UTextEqualsIgnoringCase(text, UText("OnlyIpv4")) ? 3 : 0; };
  const auto tray = [](UText text) { return UTextEqualsIgnoringCase(text, UText("NoTray")) ? 0 : 2; };
  struct Case {
    std::uint32_t id;
    const char* text;
    std::string told;
  };
  const auto tell = [&](const Case& c) {
    Told().clear();
    if (c.id == 22) TellStringOptionNotTaken(c.id, UText(c.text), encryption);
    if (c.id == 38) TellStringOptionNotTaken(c.id, UText(c.text), family);
    if (c.id == 27) TellStringOptionNotTaken(c.id, UText(c.text), tray);
    return Told();
  };
  const Case cases[] = {
      {22, "encrypted", "The setting _TVKClient_Report_Encryption holds \"encrypted\", which is not one of required, "
                        "optional, none: \"none\" is used."},
      {22, "", "The setting _TVKClient_Report_Encryption holds \"\", which is not one of required, optional, none: "
               "\"none\" is used."},
      {22, "NONE", ""},
      {38, "Ipv6Only", "The setting _TVKClient_Comm_IPCommunicationsMode holds \"Ipv6Only\", which is not one of "
                       "Ipv4ThenIpv6, Ipv6ThenIpv4, OnlyIpv4: \"Ipv4ThenIpv6\" is used."},
      {38, "", ""},
      {27, "Always", "The setting _TVKClient_ActionManager_TrayMode holds \"Always\", which is not one of NoTray, "
                     "ActionsTray, OffersTray, AlwaysTray: the default \"OffersTray\" is used."},
      {27, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tell(c), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told}) << c.text;
  SettingsNotices::Install(nullptr);
}

TEST_F(ClientOptionTableTest, CachedUntilTheFilesChangeOrTheOptionIsDropped) {
  Reset(Setting("_TVKClient_Log_Days", "value = 20"));
  EnsureClientOptionTables().RefreshIfStale();
  EXPECT_EQ(GetUIntClientOption(62), 20u);
  // Changed on disk: seen once the service loop's refresh has run after the reload.
  ResetAgentConfiguration(Setting("_TVKClient_Log_Days", "value = 30"));
  EXPECT_EQ(GetUIntClientOption(62), 20u);
  EnsureClientOptionTables().RefreshIfStale();
  EXPECT_EQ(GetUIntClientOption(62), 30u);
  EnsureClientOptionTables().RefreshIfStale();
  EXPECT_EQ(GetUIntClientOption(62), 30u);

  ASSERT_TRUE(SettingsFile::SetValue("Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days", "value", "40"));
  EXPECT_EQ(GetUIntClientOption(62), 30u);
  InvalidateClientOption("_tvkclient_log_days");
  EXPECT_EQ(GetUIntClientOption(62), 40u);
}

TEST_F(ClientOptionTableTest, TextOptionsKeepTheirAllowedValues) {
  EXPECT_TRUE(SetStringClientOption(27, "alwaystray"));
  EXPECT_EQ(GetStringClientOption(27), "alwaystray");
  EXPECT_EQ(StoredValue("_TVKClient_ActionManager_TrayMode"), "alwaystray");
  EXPECT_FALSE(SetStringClientOption(27, "Always"));
  EXPECT_EQ(GetStringClientOption(27), "alwaystray");
  EXPECT_EQ(StoredValue("_TVKClient_ActionManager_TrayMode"), "alwaystray");

  Reset(Setting("_TVKClient_ActionManager_UIArg", "value = \"\""));
  bool exists = false;
  EXPECT_EQ(GetStringClientOptionIfSet(0, exists), "");
  EXPECT_TRUE(exists);

  EXPECT_TRUE(SetBoolClientOption(1, true));
  EXPECT_EQ(StoredValue("_TVKClient_Comm_EnableConnectionTriggers"), "1");
  EXPECT_TRUE(SetLocationClientOption(1, FileLocation("/var/log/emsg")));
  InvalidateClientOption("_TVKClient_EMsg_File");
  EXPECT_EQ(GetLocationClientOptionIfSet(1, exists).Text(), "/var/log/emsg");
  EXPECT_TRUE(exists);
}

TEST_F(ClientOptionTableTest, SecretsAreReadFromTheProtectedFileAndMovedThere) {
  class Marked : public SettingTextProtection {
   public:
    std::string Protect(UText plain) const override { return "{m}" + plain.ToStdString(); }
    std::string Decode(UText stored) const override {
      const std::string text = stored.ToStdString();
      return text.rfind("{m}", 0) == 0 ? text.substr(3) : text;
    }
  } protection;
  SettingTextProtection::Install(&protection);
  // A clear secret in the readable file is answered and moved into the protected file.
  Reset(Setting("_TVKClient_Comm_WakeOnLanForwardingSubnetPassword", "value = wol-secret"));
  EXPECT_EQ(GetStringClientOption(5), "wol-secret");
  EXPECT_EQ(AgentConfigurationText().find("wol-secret"), std::string::npos);
  EnsureClientOptionTables().InvalidateAll();
  EXPECT_EQ(GetStringClientOption(5), "wol-secret");
  // Without a protection a secret is not written at all.
  SettingTextProtection::Install(nullptr);
  EXPECT_FALSE(SetStringClientOption(2, "proxy-secret"));
  EXPECT_EQ(AgentConfigurationText().find("proxy-secret"), std::string::npos);
}

TEST_F(ClientOptionTableTest, ValidatesValuesByName) {
  struct Case {
    const char* name;
    const char* value;
    bool valid, known;
  } cases[] = {
      {"_TVKClient_Log_Days", "366", true, true},
      {"_TVKClient_Log_Days", "367", false, true},
      {"_TVKClient_Log_Days", "+5", false, true},
      {"_TVKClient_Log_Days", "", false, true},
      {"_tvkclient_log_days", "5", true, true},
      {"_TVKClient_Comm_ConnectedToTVKNetwork", "2", false, true},
      {"_TVKClient_Comm_ConnectedToTVKNetwork", "1", true, true},
      {"_TVKClient_Report_Encryption", "REQUIRED", true, true},
      {"_TVKClient_Report_Encryption", "maybe", false, true},
      {"_TVKClient_Comm_ProxyServer", "anything", true, true},
      {"_TVKClient_EMsg_File", "anything", true, true},
      {"_Not_A_Known_Setting", "x", true, false},
  };
  for (const Case& c : cases) {
    bool known = !c.known;
    EXPECT_EQ(ValidateClientOptionValue(c.name, c.value, known), c.valid) << c.name << "=" << c.value;
    EXPECT_EQ(known, c.known) << c.name;
  }
}

TEST_F(ClientOptionTableTest, AnInvalidationInsideAnUpdateDoesNotWaitForAReader) {
  Reset(Setting("_TVKClient_Report_Encryption", "value = required"));
  std::promise<void> inside;
  std::future<void> updating = inside.get_future();
  auto writer = std::async(std::launch::async, [&] {
    SettingsUpdate update;
    inside.set_value();
    // Long enough for the reader to be waiting on the settings while this thread holds them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    InvalidateClientOption("_TVKClient_Log_Days");
    return update.Commit();
  });
  auto reader = std::async(std::launch::async, [&] {
    updating.wait();
    return GetStringClientOption(22);
  });
  const auto deadline = std::chrono::seconds(20);
  if (writer.wait_for(deadline) != std::future_status::ready || reader.wait_for(deadline) != std::future_status::ready) {
    std::fprintf(stderr, "the option table and a settings update wait for each other\n");
    std::abort();  // the threads cannot be joined
  }
  writer.get();
  EXPECT_EQ(reader.get(), "required");
}

// A cached setting holds until the store changes: a write through the store, or another
// writer's file once the chain has read it again.
TEST_F(ClientOptionTableTest, ACachedClientSettingIsReadAgainOnlyAfterTheStoreChanges) {
  Reset(Setting("_TVKClient_Resource_TrickleProcesses", "value = one"));
  CachedClientSetting cached("_TVKClient_Resource_TrickleProcesses");
  bool exists = false;
  EXPECT_EQ(cached.Text(exists), "one");
  EXPECT_TRUE(exists);
  const std::uint64_t generation = SettingsFile::Chain().Generation();
  EXPECT_EQ(cached.Text(exists), "one");
  EXPECT_EQ(SettingsFile::Chain().Generation(), generation);

  ASSERT_TRUE(SettingsFile::SetValue("Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Resource_TrickleProcesses",
                                     "value", "two"));
  EXPECT_EQ(cached.Text(exists), "two");
  ResetAgentConfiguration(Setting("_TVKClient_Resource_TrickleProcesses", "value = three"));
  EXPECT_EQ(cached.Text(exists), "three");
  ResetAgentConfiguration("");
  EXPECT_EQ(cached.Text(exists), "");
  EXPECT_FALSE(exists);
}
