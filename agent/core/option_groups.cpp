// The cached option groups, the action lock and the shared values.
#include "agent/core/option_groups.h"

#include <algorithm>
#include <optional>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "data/system/action_lock_texts.h"
#include "data/system/action_lock_values.h"
#include "platform/threads/main_thread.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/settings_roots.h"
#include "text/format/format_message.h"

namespace ClientSettings {

namespace {

// Reading, stamping and invalidating the lock state all go through this one name, so they act on
// the same setting.
constexpr UText kLockStateName = ActionLockTexts::StateSetting;

// Everything the functions of this namespace remember between calls. The default member values are
// what a getter answers before the first load, refresh or set.
struct GroupState {
  bool resourcesLoaded = false;
  ResourceSettings resources;
  ResourceSettingsHook resourceHook = nullptr;
  ResourceMode mode = ResourceMode::Idle;
  OmbrelSettings ombrel;
  ScannerSettings scanner;
  QuerySettings query;
  HttpServerSettings httpServer;
  std::string mastheadLockDefault;
  // The damaged lock text that was logged last. ReadLockState compares against it, so the same
  // text read again and again is logged once.
  std::string lastUnreadableLockState;
  std::uint32_t lockController = 2;
  SharedValues shared;
  // Empty until the option is first read or a value is set, which keeps "not asked yet" apart from
  // false.
  std::optional<bool> useMastheadApexrel;
  std::vector<std::string> listedTexts;
  std::set<std::string> setA, setB;
};

// Built on first use. Each access asserts the main thread, which is why the state needs no lock
// and the one-line getters need no check of their own.
GroupState& State() {
  AssertMainThread();
  static GroupState state;
  return state;
}

// Compares the whole group with its defaulted equality and moves the fresh one in only on a
// difference. A first refresh that reads just the default values therefore returns false.
template <typename Group>
bool Replace(Group& held, Group fresh) {
  if (held == fresh) return false;
  held = std::move(fresh);
  return true;
}

// An "ALL" entry outranks an exact match: with "ALL" and the URL itself both in the set and
// `allFlag` false, the answer is false. Otherwise the whole text must match, case included.
bool InSet(const std::set<std::string>& set, UText url, bool allFlag) {
  if (set.count("ALL")) return allFlag;
  return set.count(url.ToStdString()) != 0;
}

}  // namespace

void LoadResourceSettings() {
  GroupState& state = State();
  ResourceSettings& r = state.resources;
  // The order of this array is the mapping to option ids, counted up from 9: workIdle is 9,
  // sleepIdle 10, actionPercent 19 and flushWorkingSetSeconds 21. Moving or inserting an entry
  // shifts the id of each entry after it.
  std::uint32_t* const values[] = {&r.workIdle,     &r.sleepIdle,          &r.workNormal,        &r.sleepNormal,
                                   &r.workUI,       &r.sleepUI,            &r.workFastHashVerify, &r.sleepFastHashVerify,
                                   &r.slowTrickleSleep, &r.interruptSeconds, &r.actionPercent,    &r.entitlement,
                                   &r.flushWorkingSetSeconds};
  std::uint32_t id = 9;  // _TVKClient_Resource_WorkIdle, then the rest in table order
  for (std::uint32_t* value : values) *value = GetUIntClientOption(id++);
  r.useCpuTime = GetBoolClientOption(6);
  ReadBoolSetting(UText("_TVKClient_Resource_PowerSaveEnable"), r.powerSaveEnable, false);
  ReadBoolSetting(UText("_TVKClient_Resource_PowerSaveDeepSleepEnable"), r.powerSaveDeepSleepEnable, false);
  static constexpr std::uint32_t kTimeoutDefaults[6] = {10, 20, 60, 720, 1440, 2880};
  // The index is the level that PowerSave::EvaluatePowerSaveTimeout computes: 0 to 2 while
  // connected, 3 to 5 while not.
  for (int i = 0; i < 6; ++i) {
    const std::string name = "_TVKClient_Resource_PowerSaveTimeout" + std::to_string(i);
    ReadIntSetting(UText(name), r.powerSaveTimeouts[i], 0, 4294967295u, kTimeoutDefaults[i]);
  }
  // Set before the hook runs, so a hook that calls GetResourceSettings gets the new values instead
  // of starting another load.
  state.resourcesLoaded = true;
  if (state.resourceHook) state.resourceHook();
}

// The reference is to the one held group, so a later load changes the values under a caller that
// keeps it.
const ResourceSettings& GetResourceSettings() {
  if (!State().resourcesLoaded) LoadResourceSettings();
  return State().resources;
}

void InstallResourceSettingsHook(ResourceSettingsHook hook) { State().resourceHook = hook; }
void SetResourceMode(ResourceMode mode) { State().mode = mode; }
ResourceMode GetResourceMode() { return State().mode; }

namespace {

// The current mode's work (or sleep) time scaled by the action percent.
std::uint64_t ScaledModeTime(bool work) {
  const ResourceSettings& r = GetResourceSettings();
  // The idle values stand unless another mode is set, so they also serve a mode value outside the
  // enumeration.
  std::uint32_t value = work ? r.workIdle : r.sleepIdle;
  switch (GetResourceMode()) {
    case ResourceMode::Normal: value = work ? r.workNormal : r.sleepNormal; break;
    case ResourceMode::UserInterface: value = work ? r.workUI : r.sleepUI; break;
    case ResourceMode::FastHashVerify: value = work ? r.workFastHashVerify : r.sleepFastHashVerify; break;
    case ResourceMode::Idle: break;
  }
  // Multiplied in 64 bits before the division, as a large option value times the percent can
  // exceed 32 bits. The division rounds down: 25 percent of 10 gives 2.
  return static_cast<std::uint64_t>(r.actionPercent) * value / 100;
}

}  // namespace

// The floor matters for small products: 10 at 5 percent is 50 / 100 = 0, which becomes 1.
std::uint32_t GetWorkMilliseconds() { return static_cast<std::uint32_t>(std::max<std::uint64_t>(ScaledModeTime(true), 1)); }
// No floor here: a sleep value of 0, the default of the normal mode, stays 0 and means no pause.
std::uint32_t GetSleepMilliseconds() { return static_cast<std::uint32_t>(ScaledModeTime(false)); }

// The group is read whole into a fresh object and then swapped in, so the held settings do not mix
// old and new values.
bool RefreshOmbrelSettings() {
  OmbrelSettings fresh;
  // Option 55 also fills `ombrelIsPassive` of the HTTP server group. A change of it reaches both
  // only when both groups are refreshed.
  fresh.isPassive = GetBoolClientOption(55);
  fresh.priority = GetUIntClientOption(92);
  fresh.responseTimeoutSeconds = GetUIntClientOption(93);
  fresh.waitingRemoteTimeoutSeconds = GetUIntClientOption(94);
  fresh.sendDownloadTimeoutSeconds = GetUIntClientOption(95);
  fresh.multicastIntervalMilliseconds = GetUIntClientOption(102);
  fresh.debugOutPath = GetLocationClientOption(7);
  fresh.maxLogSize = GetUIntClientOption(100);
  fresh.useNoSpaceDownload = GetBoolClientOption(57);
  return Replace(State().ombrel, std::move(fresh));
}

bool RefreshScannerSettings() {
  ScannerSettings fresh;
  fresh.sleepTime = GetUIntClientOption(103);
  fresh.workTime = GetUIntClientOption(104);
  fresh.interruptSeconds = GetUIntClientOption(105);
  fresh.entitlement = GetUIntClientOption(106);
  fresh.useCpuTime = GetBoolClientOption(59);
  fresh.coolDown = GetUIntClientOption(107);
  return Replace(State().scanner, std::move(fresh));
}

bool RefreshQuerySettings() {
  QuerySettings fresh;
  fresh.idleTimeout = GetUIntClientOption(82);
  fresh.sleepTime = GetUIntClientOption(83);
  fresh.workTime = GetUIntClientOption(84);
  fresh.interruptSeconds = GetUIntClientOption(85);
  fresh.moMaxQueryTime = GetUIntClientOption(86);
  fresh.nmoMaxQueryTime = GetUIntClientOption(87);
  // The code is held, not the text: a change from one unknown text to another stays 2 and does not
  // count as a change.
  fresh.reportEncryptionMode = GetReportEncryptionMode();
  return Replace(State().query, std::move(fresh));
}

bool RefreshHttpServerSettings() {
  HttpServerSettings fresh;
  fresh.ombrelEnabled = GetBoolClientOption(54);
  fresh.maxConnections = GetUIntClientOption(110);
  fresh.hostName = GetStringClientOption(54);
  fresh.maxRequestLineLength = GetUIntClientOption(111);
  fresh.readTimeOut = GetUIntClientOption(112);
  fresh.writeTimeOut = GetUIntClientOption(113);
  fresh.throttleKBPS = GetUIntClientOption(114);
  fresh.bindAddressList = GetStringClientOption(55);
  fresh.useKeepAlive = GetBoolClientOption(65);
  fresh.ombrelIsPassive = GetBoolClientOption(55);
  return Replace(State().httpServer, std::move(fresh));
}

// Unlike GetResourceSettings, these four do not load on first use. They answer with the last
// refresh, or with the defaults before one.
const OmbrelSettings& GetOmbrelSettings() { return State().ombrel; }
const ScannerSettings& GetScannerSettings() { return State().scanner; }
const QuerySettings& GetQuerySettings() { return State().query; }
const HttpServerSettings& GetHttpServerSettings() { return State().httpServer; }

namespace {

// Case is ignored, so "Required" gives 0.
std::uint32_t ReportEncryptionCode(UText mode) {
  if (UTextEqualsIgnoringCase(mode, UText("required"))) return 0;
  if (UTextEqualsIgnoringCase(mode, UText("optional"))) return 1;
  return 2;
}

}  // namespace

std::uint32_t GetReportEncryptionMode() {
  const std::string mode = GetStringClientOption(22);
  // Handed the same mapping that yields the result below, so the check and the returned code
  // cannot disagree on which texts are known.
  TellStringOptionNotTaken(22, UText(mode), ReportEncryptionCode);
  return ReportEncryptionCode(UText(mode));
}

// Tries the two fixed words, then a date-time, and treats what is left as damaged. `value` is
// written only when the result is true.
bool ReadLockState(std::int64_t& value) {
  GroupState& state = State();
  std::string text;
  // An empty text counts as no state, which lets the masthead default or the migration fill it in.
  if (!ReadTextSetting(kLockStateName, text) || text.empty()) return false;
  if (UTextEqualsIgnoringCase(UText(text), UText("true"))) {
    value = kLockedWithoutEnd;
    return true;
  }
  if (UTextEqualsIgnoringCase(UText(text), UText("false"))) {
    value = kNotLocked;
    return true;
  }
  // Longer texts are not parsed at all and go straight to the damaged state.
  if (text.size() <= 63) {
    try {
      value = ParseTimeWithZone(UText(text)).ToMicroseconds();
      return true;
    } catch (...) {
      // Falls through to the damaged state below.
    }
  }
  // The lock state is read from several places, so only a text that differs from the last damaged
  // one is logged.
  if (text != state.lastUnreadableLockState) {
    state.lastUnreadableLockState = text;
    LogMessage(FormatText("The action lock state \"{s}\" cannot be read: actions stay locked.", UText(text)).AsUText());
  }
  // Returning true matters as much as the value: with false, ApplyMastheadLockDefault would
  // overwrite the damaged text, possibly with an unlocked state.
  value = kLockedWithoutEnd;
  return true;
}

// The inverse of ReadLockState: 0 is written as "true", 1 as "false", and another value as a
// date-time in the local time zone.
void WriteLockState(std::int64_t value, std::int64_t effective) {
  AssertMainThread();
  std::string text;
  if (value == kLockedWithoutEnd)
    text = "true";
  else if (value == kNotLocked)
    text = "false";
  else
    text = FormatMicrosecondsAsDateTimeText(value, LocalTimeZoneOffset()).Text().ToStdString();
  // The text goes in without a time stamp because the caller's `effective` is the stamp. The
  // option is invalidated last, after both text and stamp are in place.
  ClientSettingsSection().SetTextUndated(kLockStateName, UText(text));
  SetSettingTimeStamp(kLockStateName, effective);
  InvalidateClientOption(kLockStateName);
}

void SetMastheadLockDefault(UText text) { State().mastheadLockDefault = text.ToStdString(); }

// Needs SetMastheadLockDefault to have run, or the initial state is worked out from an empty text.
// A damaged state counts as a state and is left alone.
void ApplyMastheadLockDefault(std::int64_t now) {
  std::int64_t current = 0;
  if (ReadLockState(current)) return;
  WriteLockState(InitialActionLockState(UText(State().mastheadLockDefault), now), 0);
}

// Has to run before ApplyMastheadLockDefault: once a default is written there is a lock state, and
// the older values are no longer looked at.
void MigrateLockState() {
  std::int64_t current = 0;
  if (ReadLockState(current)) return;
  bool exists = false;
  const std::int64_t expire = GlobalOptionsSection().GetInt64(ActionLockTexts::ExpireSetting, exists);
  if (!exists) return;
  bool effectiveExists = false;
  const std::int64_t effective = GlobalOptionsSection().GetInt64(ActionLockTexts::EffectiveSetting, effectiveExists);
  // The old number is taken over as it is, so 0 becomes "true", 1 becomes "false" and another
  // value a date-time. A missing effective time is stamped 0.
  WriteLockState(expire, effectiveExists ? effective : 0);
}

void CheckLockStateTime(std::int64_t apparentServerTime) {
  std::int64_t value = 0;
  // The two fixed values are ruled out before the comparison because they are the small numbers 0
  // and 1. Compared as times, a lock without end would look long past and be cleared. A damaged
  // state reads as 0 and so stays locked too.
  if (!ReadLockState(value) || value == kLockedWithoutEnd || value == kNotLocked || value > apparentServerTime) return;
  WriteLockState(kNotLocked, apparentServerTime);
  // `value` still holds the old end, as the write above changed only the stored state.
  LogMessage(UText("The action lock ended at " +
                   FormatMicrosecondsAsDateTimeText(value, LocalTimeZoneOffset()).Text().ToStdString() +
                   ": the lock state is cleared."));
}

void SetActionLockController(UText text) {
  GroupState& state = State();
  // A known word is kept in the caller's spelling, so "Client" is stored as "Client" with code 0.
  // An unknown one such as "admin" is stored as "nobody" with code 2.
  std::string stored = text.ToStdString();
  if (UTextEqualsIgnoringCase(text, UText("client"))) {
    state.lockController = 0;
  } else if (UTextEqualsIgnoringCase(text, UText("console"))) {
    state.lockController = 1;
  } else {
    if (!UTextEqualsIgnoringCase(text, UText("nobody"))) stored = "nobody";
    state.lockController = 2;
  }
  GlobalOptionsSection().SetText(UText("ActionLockController"), UText(stored));
}

std::uint32_t GetActionLockController() { return State().lockController; }

void RecordEngineFailure(UText content) {
  AssertMainThread();
  SetStringClientOption(35, FormatIntoShortText(NowWithLocalZone()).Text());
  SetStringClientOption(36, content);
}

void RecordShutdownReason(UText text) {
  AssertMainThread();
  SetStringClientOption(34, text);
}

FileLocation GetTunnelCertificatePath() {
  AssertMainThread();
  return GetLocationClientOption(3);
}

// Handed out for writing: a component changes a value in place and the others see it at their next
// read.
SharedValues& GetSharedValues() { return State().shared; }

// The option is read once. A later change of it has no effect here, while a value set by
// SetRelaySelectUseMastheadApexrel holds at once, even before the first read.
bool GetRelaySelectUseMastheadApexrel() {
  GroupState& state = State();
  if (!state.useMastheadApexrel) state.useMastheadApexrel = GetBoolClientOption(64);
  return *state.useMastheadApexrel;
}

void SetRelaySelectUseMastheadApexrel(bool use) { State().useMastheadApexrel = use; }

// Keeps the order of first addition and drops exact repeats, at the cost of a linear search for
// each text.
void AddListedText(UText text) {
  std::vector<std::string>& texts = State().listedTexts;
  if (!ContainsListedText(text)) texts.push_back(text.ToStdString());
}

bool ContainsListedText(UText text) {
  const std::vector<std::string>& texts = State().listedTexts;
  return std::find(texts.begin(), texts.end(), text.View()) != texts.end();
}

// Replaces both sets whole, and repeated URLs collapse into one entry. References from SiteUrlSetA
// and SiteUrlSetB stay valid but show the new content, so do not call this while iterating over
// one.
void ReplaceSiteUrlSets(std::vector<std::string> setA, std::vector<std::string> setB) {
  GroupState& state = State();
  state.setA = std::set<std::string>(setA.begin(), setA.end());
  state.setB = std::set<std::string>(setB.begin(), setB.end());
}

bool IsSiteInSetA(UText url, bool allFlag) { return InSet(State().setA, url, allFlag); }
bool IsSiteInSetB(UText url, bool allFlag) { return InSet(State().setB, url, allFlag); }
bool IsSetANotEmpty() { return !State().setA.empty(); }
const std::set<std::string>& SiteUrlSetA() { return State().setA; }
const std::set<std::string>& SiteUrlSetB() { return State().setB; }

}  // namespace ClientSettings
