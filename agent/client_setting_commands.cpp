// The "setting", "setting delete", "administrator add" and "administrator delete" commands:
// their argument is parsed, the value written or deleted with the command's effective date
// (an older command never undoes a newer one), and a changed client setting's side effect
// applied at once.
#include <strings.h>


#include "actions/dated_client_setting.h"
#include "actions/script/setting_command_mask.h"
#include "actions/setting_notices.h"
#include "agent/client_api_thread.h"
#include "agent/client_evaluation_context.h"
#include "agent/core/client_options.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/query_manager_configuration.h"
#include "agent/text_conversions.h"
#include "crypto/crypto_module.h"
#include "text/charset/action_masthead_path.h"
#include "data/url/url_encoding.h"
#include "platform/exceptions/describe_exception.h"
#include "settings/client_option_table.h"
#include "settings/sensitive_setting_names.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "sites/site.h"

namespace {

struct SideEffectRow {
  const char* name;
  SettingSideEffect code;
};

constexpr SideEffectRow kSideEffects[] = {
    {"__RelayServer1", SettingSideEffect::RelaySelection},
    {"__RelayServer2", SettingSideEffect::RelaySelection},
    {"__RelaySelect_Automatic", SettingSideEffect::RelaySelection},
    {"_TVKClient_Cryptography_FipsMode", SettingSideEffect::CryptographyMode},
    {"_TVKClient_ClientAPI_PollingIntervalMilliseconds", SettingSideEffect::ClientAPIPolling},
    {"_TVKClient_UsageManager_EnableAppUsageSummary", SettingSideEffect::AppUsage},
    {"_TVKClient_UsageManager_EnableAppUsageSummaryPath", SettingSideEffect::AppUsage},
    {"_TVKClient_UsageManager_EnableAppUsageSummaryApps", SettingSideEffect::AppUsage},
    {"_TVKClient_PowerHistory_IdleThresholdSeconds", SettingSideEffect::IdleThreshold},
    {"_TVKClient_PowerHistory_TrackingWindowDays", SettingSideEffect::TrackingWindow},
    {"_TVKClient_PowerHistory_MonitorPollPeriodSeconds", SettingSideEffect::MonitorPollPeriod},
    {"_TVKClient_PowerHistory_ForcedCleanupPeriodMinutes", SettingSideEffect::ForcedCleanupPeriod},
    {"_TVKClient_PowerHistory_MaximumNumberOfEvents", SettingSideEffect::MaximumEvents},
    {"_TVKClient_PowerHistory_EnablePowerHistory", SettingSideEffect::PowerHistoryEnable},
    {"_TVKClient_ActionManager_TrayMode", SettingSideEffect::TrayMode},
    {"_TVKClient_ActionManager_BalloonMode", SettingSideEffect::BalloonMode},
    {"_TVKClient_ActionManager_HasMainDialog", SettingSideEffect::MainDialog},
    {"_TVKClient_ActionManager_ActionRunningTray", SettingSideEffect::ActionRunningTray},
    {"_TVKClient_ActionManager_UIActionRunningTopmost", SettingSideEffect::ActionRunningTopmost},
    {"_TVKClient_ActionManager_CompletionDialogTimeoutSeconds", SettingSideEffect::CompletionDialogTimeout},
    {"_TVKClient_ActionManager_SuppressCompletionDialog", SettingSideEffect::SuppressCompletionDialog},
    {"_TVKClient_Resource_GPSEnable", SettingSideEffect::GPSEnable},
};

const UText kClientKey("Client");
const UText kAdministratorsKey("Administrators");

// A failure of the setting commands with its message.
struct SettingCommandFailure {
  const char* message;
};

// A name or value token, percent-decoded: as UTF-8, or with the escapes read in the content
// encoding.
std::string DecodeCommandText(UText token, bool utf8Names, const char* failure) {
  if (utf8Names) return UrlDecodeToString(token);
  std::string content, utf8;
  if (!TranscodeUTF8ToQvf(token, content, UText()) ||
      !TranscodeQvfToUTF8(UText(UrlDecodeToString(UText(content))), utf8, UText()))
    throw SettingCommandFailure{failure};
  return utf8;
}

constexpr std::int64_t kSecond = 1000000;

// The option's value as the option table reads it after the write (its cached value was
// dropped before): in its range, and its default once the setting is deleted.
void ApplySideEffect(SettingSideEffect code) {
  using namespace ClientSettings;
  const auto times = [](std::uint32_t value, std::int64_t unit) { return static_cast<std::int64_t>(value) * unit; };
  switch (code) {
    case SettingSideEffect::None:
    case SettingSideEffect::GPSEnable:
    case SettingSideEffect::CryptographyMode:
      return;
    case SettingSideEffect::RelaySelection:
      // The changed relay settings are the reason of the next relay selection.
      ControlManager::Instance().SetInitialWakeReason(13);
      return RelaySelectionTriggers::Instance().SetRelaySelectReason(13);
    case SettingSideEffect::ClientAPIPolling:
      if (ClientAPIThread* thread = ClientAPIThread::Existing()) thread->RefreshPollingInterval();
      return;
    case SettingSideEffect::AppUsage:
      if (auto refresh = SettingSideEffectHooks::Instance().appUsage) refresh();
      return;
    case SettingSideEffect::IdleThreshold:
      return SettingNotices::IdleThreshold(times(GetPowerHistoryIdleThresholdSeconds(), kSecond));
    case SettingSideEffect::TrackingWindow:
      return SettingNotices::TrackingWindow(times(GetPowerHistoryTrackingWindowDays(), 86400 * kSecond));
    case SettingSideEffect::MonitorPollPeriod:
      return SettingNotices::MonitorPollPeriod(times(GetPowerHistoryMonitorPollPeriodSeconds(), kSecond));
    case SettingSideEffect::ForcedCleanupPeriod:
      return SettingNotices::ForcedCleanupPeriod(times(GetPowerHistoryForcedCleanupPeriodMinutes(), 60 * kSecond));
    case SettingSideEffect::MaximumEvents:
      return SettingNotices::MaximumNumberOfEvents(GetPowerHistoryMaximumNumberOfEvents());
    case SettingSideEffect::PowerHistoryEnable:
      return SettingNotices::PowerHistoryEnabled(GetPowerHistoryEnablePowerHistory());
    case SettingSideEffect::TrayMode:
      return SettingNotices::TrayMode(UText(GetActionManagerTrayMode()));
    case SettingSideEffect::BalloonMode:
      return SettingNotices::BalloonMode(UText(GetActionManagerBalloonMode()));
    case SettingSideEffect::MainDialog:
      // A self-service application gives the offers a main dialog too.
      return SettingNotices::HasMainDialog(GetActionManagerHasMainDialog(), UText(GetActionManagerSelfServiceApp()));
    case SettingSideEffect::ActionRunningTray:
      return SettingNotices::ActionRunningTray(GetActionManagerActionRunningTray());
    case SettingSideEffect::ActionRunningTopmost:
      return SettingNotices::ActionRunningTopmost(GetActionManagerUIActionRunningTopmost());
    case SettingSideEffect::CompletionDialogTimeout:
      return TheClientEvaluationContext().SetCompletionDialogTimeout(GetActionManagerCompletionDialogTimeoutSeconds());
    case SettingSideEffect::SuppressCompletionDialog:
      return TheClientEvaluationContext().SetSuppressCompletionDialog(GetActionManagerSuppressCompletionDialog());
  }
}

// The command as the log and the report show it: the value of a secret setting masked, since
// the command text carries it in clear.
std::string ShownSettingCommand(UText all, const std::string& name, UText valueToken) {
  if (SensitiveSettingNames::Instance().ProtectedValueNameIgnoringCase(UText(name)).IsEmpty())
    return all.ToStdString();
  return SettingCommandMask::WithValueMasked(all, valueToken);
}

}  // namespace

SettingSideEffect SettingSideEffectCode(UText name) {
  const std::string text = name.ToStdString();
  for (const SideEffectRow& row : kSideEffects)
    if (::strcasecmp(row.name, text.c_str()) == 0) return row.code;
  return SettingSideEffect::None;
}

bool ClientEvaluationContext::WriteSettingCommand(UText text, ActionTokenCursor& words, const LockSettingWords& lock,
                                                  bool utf8Names, const ActionLogTag& tag) {
  return ChangeSetting(true, text, words, lock, utf8Names, tag);
}

bool ClientEvaluationContext::DeleteSettingCommand(UText text, ActionTokenCursor& words, const LockSettingWords& lock,
                                                   bool utf8Names, const ActionLogTag& tag) {
  return ChangeSetting(false, text, words, lock, utf8Names, tag);
}

bool ClientEvaluationContext::ChangeSetting(bool write, UText text, ActionTokenCursor& words,
                                            const LockSettingWords& lock, bool utf8Names, const ActionLogTag& tag) {
  AutoUString<UTF8> substituted;
  if (!SubstituteRelevance(text, substituted)) return ReportRelevanceFailure(text, tag);
  const UText all = substituted.AsUText();
  std::string shown = all.ToStdString();
  try {
    const UText nameToken = ActionTokenCursor::First(words, all, false);
    if (nameToken.IsEmpty()) {
      if (!write) return false;
      throw SettingCommandFailure{"Missing setting name"};
    }
    std::string value;
    if (write) {
      // The value follows the first "=" after the name token.
      const char* equals = words.position;
      while (equals && equals < words.end && *equals != '=') ++equals;
      if (!equals || equals >= words.end) throw SettingCommandFailure{"Missing setting value"};
      const UText valueToken = ActionTokenCursor::First(words, UText(equals + 1, words.end), false);
      const std::string name = DecodeCommandText(nameToken, utf8Names, "Encoding error in name.");
      shown = ShownSettingCommand(all, name, valueToken);
      value = DecodeCommandText(valueToken, utf8Names, "Encoding error in value.");
      return WriteSetting(true, name, value, words, lock, UText(shown), tag);
    }
    const std::string name = DecodeCommandText(nameToken, utf8Names, "Encoding error in name.");
    return WriteSetting(false, name, value, words, lock, all, tag);
  } catch (const SettingCommandFailure& failure) {
    return ReportFailure(UText(failure.message), UText(shown), tag);
  } catch (...) {
    const std::string message =
        std::string(write ? "Error writing setting value: " : "Error clearing setting value: ") +
        DescribeCurrentException();
    return ReportFailure(UText(message), UText(shown), tag);
  }
}

bool ClientEvaluationContext::WriteSetting(bool write, const std::string& name, const std::string& value,
                                           ActionTokenCursor& words, const LockSettingWords& lock, UText all,
                                           const ActionLogTag& tag) {
  if (ActionTokenCursor::Next(words, false).View() != "on") throw SettingCommandFailure{"Missing 'on' keyword"};
  const UText dateToken = ActionTokenCursor::Next(words, false);
  if (dateToken.IsEmpty()) throw SettingCommandFailure{"Missing effective date"};
  const std::int64_t date = EffectiveDateFromText(dateToken);
  if (ActionTokenCursor::Next(words, false).View() != "for") throw SettingCommandFailure{"Missing 'for' keyword"};
  const UText target = ActionTokenCursor::Next(words, false);
  if (target.IsEmpty()) throw SettingCommandFailure{"syntax error"};

  UnixPlatform::UnixSettingStore* store = &ClientSettingsStore();
  std::string key = kClientKey.ToStdString();
  const bool client = target.View() == "client";
  if (target.View() == "site") {
    const UText siteToken = ActionTokenCursor::Next(words, false);
    Site* found = nullptr;
    for (Site* site = SiteList::Head(); site && !siteToken.IsEmpty() && !found; site = site->Next())
      if (site->DecodedURL().ends_with(siteToken.View())) found = site;
    if (!found) throw SettingCommandFailure{"Invalid command syntax"};
    store = &SiteSettingsStore();
    key = found->Name();
  } else if (target.View() == "current") {
    if (ActionTokenCursor::Next(words, false).View() != "site") throw SettingCommandFailure{"Missing 'site' keyword"};
    if (!CurrentSite()) throw SettingCommandFailure{"Invalid command syntax"};
    store = &SiteSettingsStore();
    key = CurrentSite()->Name();
  } else if (!client) {
    throw SettingCommandFailure{"Invalid command syntax"};
  }

  SettingSideEffect effect = SettingSideEffect::None;
  if (client) {
    const bool lockSetting = name.starts_with(lock.settingName.View());
    if (write) {
      if (lockSetting && (LockController() != ActionLockController::Console ||
                          (!value.starts_with(lock.lockedValue.View()) && !value.starts_with(lock.unlockedValue.View()))))
        throw SettingCommandFailure{"invalid setting command for action lock"};
      bool known = false;
      if (!ValidateClientOptionValue(UText(name), UText(value), known)) throw SettingCommandFailure{"invalid setting value"};
      effect = SettingSideEffectCode(UText(name));
      if (known) InvalidateClientOption(UText(name));
    } else {
      if (lockSetting) return false;
      effect = SettingSideEffectCode(UText(name));
      InvalidateClientOption(UText(name));
    }
  }
  bool newer = false;
  const bool changed = write ? store->SetValue(UText(key), UText(name), UText(value), date, &newer)
                             : store->DeleteValue(UText(key), UText(name), date, &newer);
  if (!changed && newer) {
    if (!write) return Succeed(all, tag);
    LogCommandSucceededWithInfo(UText("Not set as timestamp older than current value, no failure reported"), all, tag);
    return true;
  }
  if (!changed) throw SettingCommandFailure{"Error writing setting to registry"};
  if (effect == SettingSideEffect::CryptographyMode) {
    if (!InitializeCryptoModule(FileLocation(UText(GetActionMastheadPath())), nullptr, 0)) {
      ReportFailure(UText("Error reconfiguring fips mode"), all, tag);
      ControlManager::Instance().RequestStop(28);
      return false;
    }
  } else {
    ApplySideEffect(effect);
  }
  return Succeed(all, tag);
}

bool ClientEvaluationContext::AddAdministrator(UText text, ActionTokenCursor& words, bool utf8Names,
                                               const ActionLogTag& tag) {
  return ChangeAdministrator(true, text, words, utf8Names, tag);
}

bool ClientEvaluationContext::DeleteAdministrator(UText text, ActionTokenCursor& words, bool utf8Names,
                                                  const ActionLogTag& tag) {
  return ChangeAdministrator(false, text, words, utf8Names, tag);
}

bool ClientEvaluationContext::ChangeAdministrator(bool add, UText text, ActionTokenCursor& words, bool utf8Names,
                                                  const ActionLogTag& tag) {
  AutoUString<UTF8> substituted;
  if (!SubstituteRelevance(text, substituted)) return ReportRelevanceFailure(text, tag);
  const UText all = substituted.AsUText();
  const UText nameToken = ActionTokenCursor::First(words, all, false);
  if (nameToken.IsEmpty()) return false;
  std::int64_t date = 0;
  std::string name;
  try {
    name = DecodeCommandText(nameToken, utf8Names, "Encoding error in name.");
    if (ActionTokenCursor::Next(words, false).View() != "on") throw SettingCommandFailure{"Missing 'on' keyword"};
    const UText dateToken = ActionTokenCursor::Next(words, false);
    if (dateToken.IsEmpty()) throw SettingCommandFailure{"Missing effective date"};
    try {
      date = EffectiveDateFromText(dateToken);
    } catch (...) {
      throw SettingCommandFailure{"Error writing setting"};
    }
  } catch (const SettingCommandFailure& failure) {
    return ReportFailure(UText(failure.message), all, tag);
  }
  bool newer = false;
  bool changed = false;
  try {
    changed = add ? ClientSettingsStore().SetValue(kAdministratorsKey, UText(name), UText("allow"), date, &newer)
                  : ClientSettingsStore().DeleteValue(kAdministratorsKey, UText(name), date, &newer);
  } catch (...) {
    return ReportFailure(UText("Error writing setting"), all, tag);
  }
  if (!changed && !newer) return ReportFailure(UText("Error writing setting"), all, tag);
  SetSettingsChanged();
  UpdateOperatorSites();
  Succeed(all, tag);
  const SettingSideEffectHooks& hooks = SettingSideEffectHooks::Instance();
  if (hooks.requestEvaluationRestart) hooks.requestEvaluationRestart();
  PauseQueryManager(30);
  return true;
}
