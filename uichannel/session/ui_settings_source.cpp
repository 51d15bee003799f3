/*
 * Builds the UISettings record by reading one client option after another, plus two values from
 * ClientSettings: the postponed-action remind interval and remind time. Numeric options arrive in
 * seconds or days and are stored as 64-bit microseconds. Text options with a fixed set of values
 * go through a parser, and the raw text is also handed to TellStringOptionNotTaken together with
 * that same parser. Optional fields are assigned only when there is a value, so that the message
 * builder can leave their elements out.
 */
#include "uichannel/session/ui_settings_source.h"

#include <array>
#include <string>

#include "actions/action_ui_state.h"
#include "agent/core/client_state.h"
#include "relevance/datetime/date_time.h"
#include "settings/client_option_table.h"

namespace {

// Client option ids.
namespace UIntOption {
// Ids are numbered separately for the three option types: 73 is the idle threshold here and
// kPersistRunningMessage among the booleans. An id therefore means something only with the getter
// of its own type.
constexpr std::uint32_t kHistoryDisplayDaysUser = 1;
constexpr std::uint32_t kHistoryDisplayDaysTech = 2;
constexpr std::uint32_t kIdleThresholdSeconds = 73;
constexpr std::uint32_t kInitialMainDialogWidth = 80;
constexpr std::uint32_t kInitialMainDialogHeight = 81;
}  // namespace UIntOption

namespace BoolOption {
constexpr std::uint32_t kLocaleEnable = 21;
constexpr std::uint32_t kUIAllowSnooze = 28;
constexpr std::uint32_t kUIAlwaysTopmost = 29;
constexpr std::uint32_t kUIActionRunningTopmost = 30;
constexpr std::uint32_t kActionRunningTray = 31;
constexpr std::uint32_t kDisplaySingleActionSummary = 33;
constexpr std::uint32_t kEnablePowerHistory = 37;
constexpr std::uint32_t kHideProgressTab = 41;
constexpr std::uint32_t kSSAv3Enable = 60;
constexpr std::uint32_t kPersistRunningMessage = 73;
}  // namespace BoolOption

namespace TextOption {
constexpr std::uint32_t kHistoryModeUser = 25;
constexpr std::uint32_t kHistoryModeTech = 26;
constexpr std::uint32_t kTrayMode = 27;
constexpr std::uint32_t kBalloonMode = 28;
constexpr std::uint32_t kSelfServiceApp = 31;
constexpr std::uint32_t kSSAv2Mode = 32;
constexpr std::uint32_t kInitialUITab = 39;
}  // namespace TextOption

struct HistoryModeName {
  const char* text;
  std::uint32_t value;
};

// The texts are compared without regard to case, and the first matching row wins.
constexpr std::array<HistoryModeName, 4> kHistoryModes{{{"None", HistoryMode::kNone},
                                                         {"UI", HistoryMode::kUI},
                                                         {"NonTrivial", HistoryMode::kNonTrivial},
                                                         {"All", HistoryMode::kAll}}};

// The text is read once into a local, so the text reported and the text parsed cannot differ.
std::uint32_t HistoryModeOption(std::uint32_t id) {
  const std::string text = GetStringClientOption(id);
  TellStringOptionNotTaken(id, UText(text), ParseHistoryMode);
  return ParseHistoryMode(UText(text));
}

// Widening to 64 bits comes before the multiplication because even small counts outgrow 32 bits:
// 30 days is 2,592,000,000,000 microseconds.
std::int64_t DaysOption(std::uint32_t id) {
  return static_cast<std::int64_t>(GetUIntClientOption(id)) * kMicrosecondsPerDay;
}

// The parser is a parameter so that the balloon and tray modes share one path; the report and the
// result both use it and so agree on what counts as a known text.
std::int32_t ModeOption(std::uint32_t id, std::int32_t (*parse)(UText)) {
  const std::string text = GetStringClientOption(id);
  TellStringOptionNotTaken(id, UText(text), parse);
  return parse(UText(text));
}

// Adapts ParseSSAv2UIMode, which is given a std::string, to the UText signature that
// TellStringOptionNotTaken is passed elsewhere.
SSAv2UIMode SSAv2ModeOf(UText text) { return ParseSSAv2UIMode(text.ToStdString()); }

}  // namespace

std::uint32_t ParseHistoryMode(UText text) {
  // The whole text must match: "nontrivial" reaches the third row and gives 2, while "Trivial"
  // matches no row and falls through to 1.
  for (const HistoryModeName& mode : kHistoryModes)
    if (UTextEqualsIgnoringCase(text, UText(mode.text))) return mode.value;
  return HistoryMode::kUI;
}

UISettings ReadUISettings() {
  UISettings settings;
  settings.remindInterval =
      static_cast<std::int64_t>(ClientSettings::GetPostponedActionRemindIntervalSeconds()) * kMicrosecondsPerSecond;
  std::int64_t remindTime = 0;
  // Without a stored remind time the field stays unset and BuildInitializationInfo writes no
  // "RemindTime".
  if (ClientSettings::FindPostponedActionRemindTime(remindTime))
    settings.remindTime = DateTime::FromMicroseconds(remindTime, ZoneOffset{});
  settings.historyModeUser = HistoryModeOption(TextOption::kHistoryModeUser);
  settings.historyWindowUser = DaysOption(UIntOption::kHistoryDisplayDaysUser);
  settings.historyModeTech = HistoryModeOption(TextOption::kHistoryModeTech);
  settings.historyWindowTech = DaysOption(UIntOption::kHistoryDisplayDaysTech);
  settings.balloonMode = ModeOption(TextOption::kBalloonMode, ParseBalloonMode);
  settings.trayMode = ModeOption(TextOption::kTrayMode, ParseTrayMode);
  // The main-dialog messages turn it on later.
  settings.mainDialogEnabled = false;
  settings.allowSnooze = GetBoolClientOption(BoolOption::kUIAllowSnooze);
  settings.alwaysTopmost = GetBoolClientOption(BoolOption::kUIAlwaysTopmost);
  settings.displaySingleActionSummary = GetBoolClientOption(BoolOption::kDisplaySingleActionSummary);
  settings.localeEnable = GetBoolClientOption(BoolOption::kLocaleEnable);
  settings.persistRunningMessage = GetBoolClientOption(BoolOption::kPersistRunningMessage);
  settings.actionRunningTopmost = GetBoolClientOption(BoolOption::kUIActionRunningTopmost);
  settings.idleThreshold =
      static_cast<std::int64_t>(GetUIntClientOption(UIntOption::kIdleThresholdSeconds)) * kMicrosecondsPerSecond;
  settings.powerHistoryEnabled = GetBoolClientOption(BoolOption::kEnablePowerHistory);
  settings.actionRunningTray = GetBoolClientOption(BoolOption::kActionRunningTray);
  bool tabExists = false;
  // Here the flag, not an empty text, decides whether the tab is set; the self-service app below
  // is instead left unset when its text is empty.
  std::string tab = GetStringClientOptionIfSet(TextOption::kInitialUITab, tabExists);
  if (tabExists) settings.initialUITab = std::move(tab);
  settings.hideProgressTab = GetBoolClientOption(BoolOption::kHideProgressTab);
  settings.initialMainDialogWidth = GetUIntClientOption(UIntOption::kInitialMainDialogWidth);
  settings.initialMainDialogHeight = GetUIntClientOption(UIntOption::kInitialMainDialogHeight);
  std::string app = GetStringClientOption(TextOption::kSelfServiceApp);
  if (!app.empty()) settings.selfServiceApp = std::move(app);
  const std::string ssaV2Mode = GetStringClientOption(TextOption::kSSAv2Mode);
  TellStringOptionNotTaken(TextOption::kSSAv2Mode, UText(ssaV2Mode), SSAv2ModeOf);
  // The record holds a plain number, so the parsed enumerator is converted before it is stored.
  settings.ssaV2Mode = static_cast<std::uint32_t>(SSAv2ModeOf(UText(ssaV2Mode)));
  settings.ssaV3Enable = GetBoolClientOption(BoolOption::kSSAv3Enable);
  return settings;
}
