/*
 * Checks ParseHistoryMode on its own and ReadUISettings against a client configuration installed
 * as text. The fixture begins each of its tests with no client setting; a test then installs its
 * own through Use, which also invalidates the option tables so that the next read sees the new
 * values. The tests compare fields of the UISettings that comes back, with intervals, windows and
 * thresholds in microseconds. The last test also records the notices about values outside their
 * allowed words, in a list that Tell fills and Told hands out.
 */
#include "uichannel/session/ui_settings_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/core/client_state.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/settings_notices.h"
#include "settings/tests/process_root.h"

namespace {

// Each pair becomes a section of its own, headed by the full key that ends in the setting's name,
// with one value line below it: the pair "A", "1" ends in "Client\A]" and then "value = 1". The
// name is not escaped, so it has to be plain key text.
std::string Settings(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string text;
  for (const auto& [name, value] : settings)
    text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
  return text;
}

class UISettingsSource : public ::testing::Test {
 protected:
  // The tables are invalidated after the reset: what they hold from the configuration before must
  // not answer the next read.
  void Use(const std::vector<std::pair<std::string, std::string>>& settings) {
    ResetAgentConfiguration(Settings(settings));
    EnsureClientOptionTables().InvalidateAll();
  }
  // Puts back the state without settings, so that what an earlier test configured does not show in
  // the next one.
  void SetUp() override { Use({}); }
};

TEST(HistoryModes, NamesIgnoringCaseAndUIForAnyOther) {
  // The last three rows are the fallback: an empty text, an unknown word and " All" with its
  // leading space expect 1, the number of "UI". Nothing is trimmed, or the last one would give 3.
  const struct {
    const char* text;
    std::uint32_t mode;
  } cases[] = {{"None", 0}, {"UI", 1}, {"nontrivial", 2}, {"ALL", 3}, {"", 1}, {"Some", 1}, {" All", 1}};
  for (const auto& c : cases) EXPECT_EQ(ParseHistoryMode(UText(c.text)), c.mode) << c.text;
}

TEST_F(UISettingsSource, TheDefaultsOfEverySetting) {
  const UISettings settings = ReadUISettings();
  // Half an hour: 1'800 seconds of 1'000'000 microseconds each.
  EXPECT_EQ(settings.remindInterval, 1'800'000'000);
  EXPECT_FALSE(settings.remindTime) << "no reminder time is stored";
  EXPECT_EQ(settings.historyModeUser, HistoryMode::kUI);
  EXPECT_EQ(settings.historyModeTech, HistoryMode::kAll);
  // One day is 24 * 3'600 * 1'000'000 = 86'400'000'000 microseconds, so both history windows are
  // thirty days.
  EXPECT_EQ(settings.historyWindowUser, 30 * 86'400'000'000);
  EXPECT_EQ(settings.historyWindowTech, 30 * 86'400'000'000);
  EXPECT_EQ(settings.balloonMode, BalloonMode::kHalfBalloon);
  EXPECT_EQ(settings.trayMode, TrayMode::kOffersTray);
  EXPECT_FALSE(settings.mainDialogEnabled);
  EXPECT_TRUE(settings.allowSnooze);
  EXPECT_FALSE(settings.alwaysTopmost);
  EXPECT_TRUE(settings.displaySingleActionSummary);
  EXPECT_TRUE(settings.localeEnable);
  EXPECT_FALSE(settings.persistRunningMessage);
  EXPECT_FALSE(settings.actionRunningTopmost);
  EXPECT_EQ(settings.idleThreshold, 600'000'000);
  EXPECT_FALSE(settings.powerHistoryEnabled);
  EXPECT_FALSE(settings.actionRunningTray);
  // This false means that no value is held, which is not the same as an empty one: the next test
  // stores an empty tab and gets an empty string back.
  EXPECT_FALSE(settings.initialUITab);
  EXPECT_FALSE(settings.hideProgressTab);
  EXPECT_EQ(settings.initialMainDialogWidth, 800u);
  EXPECT_EQ(settings.initialMainDialogHeight, 600u);
  EXPECT_FALSE(settings.selfServiceApp);
  EXPECT_EQ(settings.ssaV2Mode, 0u);
  EXPECT_FALSE(settings.ssaV3Enable);
}

TEST_F(UISettingsSource, ConfiguredValuesAndTheGlobalOptions) {
  // Several words differ in letter case from their listed names, such as "alwaystray" for
  // "AlwaysTray", and still have to be recognised.
  Use({{"_TVKClient_ActionManager_HistoryModeUser", "nontrivial"},
       {"_TVKClient_ActionManager_HistoryDisplayDaysTech", "2"},
       {"_TVKClient_ActionManager_TrayMode", "alwaystray"},
       {"_TVKClient_ActionManager_BalloonMode", "NoBalloon"},
       {"_TVKClient_ActionManager_UIAllowSnooze", "0"},
       {"_TVKClient_ActionManager_PersistRunningMessage", "1"},
       {"_TVKClient_PowerHistory_IdleThresholdSeconds", "120"},
       {"_TVKClient_ActionManager_InitialMainDialogWidth", "5000"},
       {"_TVKClient_ActionManager_SelfServiceApp", ""},
       {"_TVKClient_ActionManager_SSAv2Mode", "ssav2uidashboard"},
       {"_TVKClient_ActionManager_SSAv3Enable", "1"}});
  // A setting stored with an empty value.
  ASSERT_TRUE(ClientSettings::WriteTextSetting(UText("_TVKClient_ActionManager_InitialUITab"), UText("")));
  // The write above does not go through Use, so the tables have to be invalidated once more before
  // the read.
  EnsureClientOptionTables().InvalidateAll();
  // The interval is given in seconds and read back in microseconds (60 becomes 60'000'000), while
  // the time below is already in microseconds since 1970.
  ClientSettings::SetPostponedActionRemindIntervalSeconds(60);
  ClientSettings::SetPostponedActionRemindTime(1'700'000'000'000'000);
  const UISettings settings = ReadUISettings();
  EXPECT_EQ(settings.historyModeUser, HistoryMode::kNonTrivial);
  EXPECT_EQ(settings.historyWindowTech, 2 * 86'400'000'000);
  EXPECT_EQ(settings.trayMode, TrayMode::kAlwaysTray);
  EXPECT_EQ(settings.balloonMode, BalloonMode::kNoBalloon);
  EXPECT_FALSE(settings.allowSnooze);
  EXPECT_TRUE(settings.persistRunningMessage);
  EXPECT_EQ(settings.idleThreshold, 120'000'000);
  ASSERT_TRUE(settings.initialUITab) << "a tab setting that exists, even empty, is kept";
  EXPECT_EQ(*settings.initialUITab, "");
  // The configured 5000 comes back as 1600, the upper bound of the width.
  EXPECT_EQ(settings.initialMainDialogWidth, 1600u);
  EXPECT_FALSE(settings.selfServiceApp) << "an empty application is none";
  EXPECT_EQ(settings.ssaV2Mode, 2u);
  EXPECT_TRUE(settings.ssaV3Enable);
  EXPECT_EQ(settings.remindInterval, 60'000'000);
  ASSERT_TRUE(settings.remindTime);
  EXPECT_EQ(std::string(FormatIntoShortText(*settings.remindTime).Text().View()), "Tue, 14 Nov 2023 22:13:20 +0000");
  EXPECT_FALSE(ReadUISettings().mainDialogEnabled);
}

// The list is a static inside a function so that Tell, a plain function installed by its address,
// can reach it. It outlives a test and has to be cleared before it is used.
std::vector<std::string>& Told() {
  static std::vector<std::string> lines;
  return lines;
}
void Tell(UText line) { Told().push_back(line.ToStdString()); }

// A mode set by hand outside its allowed values reads as its parse reads it, and the log is told
// so once, naming that value: for the technicians' history that is "UI", not the default.
TEST_F(UISettingsSource, ModesOutsideTheirValuesAreToldAsTheyAreRead) {
  SettingsNotices::Install(&Tell);
  Told().clear();
  Use({{"_TVKClient_ActionManager_HistoryModeUser", "Everything"},
       {"_TVKClient_ActionManager_HistoryModeTech", "Everything"},
       {"_TVKClient_ActionManager_TrayMode", "Always"},
       {"_TVKClient_ActionManager_BalloonMode", ""},
       {"_TVKClient_ActionManager_SSAv2Mode", "Dashboard"}});
  // The second round evaluates the same settings again after another invalidation; since the
  // expected list has each line once, a notice repeated on that read would fail the test.
  for (int read = 0; read < 2; ++read) {
    EnsureClientOptionTables().InvalidateAll();
    const UISettings settings = ReadUISettings();
    EXPECT_EQ(settings.historyModeUser, HistoryMode::kUI);
    EXPECT_EQ(settings.historyModeTech, HistoryMode::kUI);
    EXPECT_EQ(settings.trayMode, TrayMode::kOffersTray);
    EXPECT_EQ(settings.balloonMode, BalloonMode::kHalfBalloon);
    EXPECT_EQ(settings.ssaV2Mode, 0u);
  }
  // Takes the recorder out again, so that notices raised after this test do not land in its list.
  SettingsNotices::Install(nullptr);
  const auto line = [](const std::string& name, const std::string& value, const std::string& wanted,
                       const std::string& outcome) {
    // For TrayMode holding "Always" this gives: The setting _TVKClient_ActionManager_TrayMode
    // holds "Always", which is not one of NoTray, ActionsTray, OffersTray, AlwaysTray: the default
    // "OffersTray" is used.
    return "The setting _TVKClient_ActionManager_" + name + " holds \"" + value + "\", which is not one of " + wanted +
           ": " + outcome + " is used.";
  };
  // The lists are compared whole, so the order of the notices and their number count too: four
  // lines for five settings read twice.
  EXPECT_EQ(Told(), (std::vector<std::string>{
                        line("HistoryModeUser", "Everything", "UI, NonTrivial, All, None", "the default \"UI\""),
                        line("HistoryModeTech", "Everything", "UI, NonTrivial, All, None", "\"UI\""),
                        // The empty balloon mode reads as the unset setting does: not told.
                        line("TrayMode", "Always", "NoTray, ActionsTray, OffersTray, AlwaysTray",
                             "the default \"OffersTray\""),
                        line("SSAv2Mode", "Dashboard", "SSAV2UINone, SSAV2UIAll, SSAV2UIDashboard",
                             "the default \"SSAV2UINone\"")}));
}

}  // namespace
