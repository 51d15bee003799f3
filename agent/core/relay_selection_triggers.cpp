// The relay-selection and registration triggers.
#include "agent/core/relay_selection_triggers.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "agent/core/clock_shift_tracker.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/parsed_url.h"
#include "agent/core/relay_urls.h"
#include "agent/core/selected_relay.h"
#include "crypto/wake_on_lan_adapter_info.h"
#include "data/system/site_data.h"
#include "data/url/url_encoding.h"
#include "platform/ascii.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"

namespace {

// Times here are in microseconds: 60 s times 1,000,000.
constexpr std::int64_t kMinute = 60000000;
constexpr std::int64_t kFiveMinutes = 300000000;

constexpr std::uint32_t kDisableIPChangeTrigger = 38;
constexpr std::uint32_t kDelayOnIPChange = 39;
constexpr std::uint32_t kAlwaysOnIPListChange = 40;
constexpr std::uint32_t kMaximumHopCount = 57;
constexpr std::uint32_t kMaxAffiliationsToCheck = 58;

// TriggerReasonText uses the reason code as the index, so a text's position is its code: "Backward
// clock shift" is 9 and "IP address changed" is 10. Inserting a text in the middle would shift the
// meaning of the later codes.
const char* const kTriggerReasons[] = {
    "No reason specified",
    "UI command",
    "Resend report command",
    "Register command",
    "Relay select command",
    "Trigger connection event",
    "Synchronize to server time",
    "Report failure limit reached",
    "Server is now up",
    "Backward clock shift",
    "IP address changed",
    "Configured interval reached",
    "Current relay is no longer valid",
    "Setting change",
    "Client reset",
    "Duplicate vuzazuvede",
    "Need authentication certificate",
    "Epoch changed",
};

// Turns a refused write into an exception, so that each caller decides: StoreRelaySelection logs
// it and goes on, ForgetRelaySelection lets it out.
void StoreGlobalText(const char* name, UText text) {
  if (!GlobalOptionsSection().SetText(UText(name), text)) throw GlobalOptionStoreError();
}

std::string ReadGlobalText(const char* name, bool& exists) {
  return GlobalOptionsSection().GetText(UText(name), exists);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The entries of the relay affiliation seek list: lower case, dots as underscores, trimmed.
std::vector<std::string> SeekListEntries() {
  std::string list = UText(ClientSettings::GetRegisterAffiliationSeekList()).ToLowerStdString();
  std::replace(list.begin(), list.end(), '.', '_');
  list = Trimmed(list);
  std::vector<std::string> entries;
  // The "<=" yields the empty entry after a final separator: "a;b" gives "a" and "b", "a;" gives
  // "a" and "", and an empty list gives a single "". The result therefore has at least one entry,
  // and callers must cope with empty ones.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(';', start), list.size());
    entries.push_back(Trimmed(list.substr(start, end - start)));
    start = end + 1;
  }
  return entries;
}

// A URL that cannot be parsed gives "", which CheckRelayPreference tests for before it compares
// hosts.
std::string HostOf(const std::string& url) {
  try {
    return ParsedURL(UText(url)).Info().Host().ToStdString();
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

const char* TriggerReasonText(std::int32_t code) {
  // A code outside the table, such as -1 or 18, gets the text of code 0 instead of reading past
  // the array.
  constexpr auto count = static_cast<std::int32_t>(std::size(kTriggerReasons));
  return code >= 0 && code < count ? kTriggerReasons[code] : kTriggerReasons[0];
}

RelaySelectionTriggers& RelaySelectionTriggers::Instance() {
  static RelaySelectionTriggers triggers(TheLocalAddressList(), SystemTimeMicroseconds);
  return triggers;
}

RelaySelectionTriggers::RelaySelectionTriggers(LocalAddressList& ipList, Clock clock)
    : ipList_(ipList), clock_(clock) {}

// The first reason wins: while a selection is pending, later causes do not replace it.
// RelaySelectionSucceeded and ResetRegistration clear it.
void RelaySelectionTriggers::SetRelaySelectReason(std::int32_t code) {
  if (relaySelectNeeded_) return;
  relaySelectNeeded_ = true;
  relaySelectReason_ = code;
}

// Keeps the first reason as SetRelaySelectReason does, until RegistrationSucceeded or
// ResetRegistration clears it.
void RelaySelectionTriggers::SetRegistrationReason(std::int32_t code) {
  if (registrationNeeded_) return;
  registrationNeeded_ = true;
  registrationReason_ = code;
}

// Family, all 16 address bytes and zone must agree. A listener text that cannot be parsed ends in
// false, so OnIPListChanged then treats the list change as a real one.
bool RelaySelectionTriggers::AddressOfListenerIsListed() {
  try {
    const WakeOnLANAdapterInfo info = ParseWakeOnLANAdapterInfo(ClientSettings::GetListenPortText());
    for (const LocalAddress& local : ipList_.Addresses()) {
      const IPAddress& a = local.address;
      if (a.isIPv6 == info.address.isIPv6 && std::equal(a.address, a.address + 16, info.address.address) &&
          UTextEquals(a.Zone(), info.address.Zone()))
        return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// Answers the time of the last change that counted; callers compare it with the time they saw
// before, so an unchanged answer means nothing new. The list is refreshed at most once a minute,
// and calls in between get the held time.
std::int64_t RelaySelectionTriggers::OnIPListChanged(std::int64_t now) {
  if (now - lastRefresh_ < kMinute) return lastChange_;
  lastRefresh_ = now;
  if (!ipList_.Refresh()) return lastChange_;
  EmitDebugMessage(UText("IPList changed."));
  // The listener's address still being listed excuses a change only for a registered agent without
  // the "always" option; otherwise any change of the list counts.
  if (!GetBoolClientOption(kAlwaysOnIPListChange) && !unregistered_) {
    LogMessage(UText("Check if current IP is contained in IP Address List."));
    if (AddressOfListenerIsListed()) {
      LogMessage(UText("IP contained in IP Address List: not triggering a new relay select."));
      return lastChange_;
    }
  }
  lastChange_ = now;
  return lastChange_;
}

// The caller must have set lastCheck, which is dereferenced here. With a last check at 1000 s, a
// clock now at 600 s is 400 s back and triggers, while one at 800 s does not. An already pending
// need keeps its own reason.
void RelaySelectionTriggers::CheckBackwardClock(std::int64_t now, std::optional<std::int64_t>& lastCheck, bool& needed,
                                                std::int32_t& reason) {
  if (!needed && *lastCheck - now > kFiveMinutes) {
    needed = true;
    reason = TriggerReason::kBackwardClockShift;
  }
  // Moved on in every case, so one backward shift is noticed once and not at each following check.
  lastCheck = now;
}

bool RelaySelectionTriggers::IsRelaySelectNeeded(bool& delay) {
  const std::int64_t now = clock_();
  // The first call takes the current time and change as its baseline. This comes before the list
  // is refreshed, so a change found during this same call still triggers.
  if (!selectCheckTime_) {
    selectCheckTime_ = now;
    selectSeenChange_ = lastChange_;
  }
  CheckBackwardClock(now, selectCheckTime_, relaySelectNeeded_, relaySelectReason_);
  const std::int64_t change = OnIPListChanged(now);
  if (change != *selectSeenChange_) {
    // The change is marked as seen even when the option disables the trigger, so switching the
    // trigger on later does not bring up an old change.
    selectSeenChange_ = change;
    if (!GetBoolClientOption(kDisableIPChangeTrigger)) {
      // "delay" is only ever set to true, never cleared, so the caller has to initialise it.
      if (GetBoolClientOption(kDelayOnIPChange)) delay = true;
      SetRelaySelectReason(TriggerReason::kIPAddressChanged);
      return true;
    }
  }
  if (relaySelectNeeded_) return true;
  if (now > RelaySelectBackoff().NextAttemptTime()) {
    SetRelaySelectReason(TriggerReason::kIntervalReached);
    return true;
  }
  return false;
}

bool RelaySelectionTriggers::IsRegistrationNeeded(bool& relaySelectNeeded, bool& delay) {
  const std::int64_t now = clock_();
  // A hold-off counts only when it ends less than five minutes ahead: one ending in 4 minutes
  // blocks the check, one ending in 6 is ignored, so a clock set back cannot block registration
  // for long.
  if (now < holdOff_ && holdOff_ - now < kFiveMinutes) return false;
  if (!registrationCheckTime_) {
    registrationCheckTime_ = now;
    registrationSeenChange_ = lastChange_;
  }
  CheckBackwardClock(now, registrationCheckTime_, registrationNeeded_, registrationReason_);
  // Read before IsRelaySelectNeeded refreshes the address list further down, so an address change
  // found in this call reaches the registration check at the next one.
  const std::int64_t change = lastChange_;
  if (change == *registrationSeenChange_ || GetBoolClientOption(kDisableIPChangeTrigger)) {
    registrationSeenChange_ = change;
    const std::int64_t interval = std::int64_t{ClientSettings::GetRegisterIntervalSeconds()} * 1000000;
    if (!registrationNeeded_ && !unregistered_ && lastRegistration_ + interval < now)
      SetRegistrationReason(TriggerReason::kIntervalReached);
  } else {
    if (GetBoolClientOption(kDelayOnIPChange)) delay = true;
    registrationSeenChange_ = change;
    SetRegistrationReason(TriggerReason::kIPAddressChanged);
  }
  // Asked even when a registration is already due, so that relaySelectNeeded and delay are filled
  // in on either return below.
  relaySelectNeeded = IsRelaySelectNeeded(delay);
  if (registrationNeeded_) {
    EmitRelaySelection3(UText("Registration triggered"), UText(TriggerReasonText(registrationReason_)));
    return true;
  }
  // True may thus mean a relay selection alone; the caller tells the two apart by
  // relaySelectNeeded.
  return relaySelectNeeded;
}

std::int64_t RelaySelectionTriggers::MicrosecondsToNextCheck() {
  const std::int64_t now = clock_();
  // Half the range leaves room to add an interval or the extra microsecond without overflow.
  static constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 2;
  // A time already past gives 0, never a negative wait.
  auto until = [now](std::int64_t time) { return std::clamp<std::int64_t>(time, now, kFar) - now; };
  std::int64_t next = until(lastRefresh_ + kMinute);
  // With a need pending the answer is 0, unless a hold-off that IsRegistrationNeeded would honour
  // is running: 20 s of hold-off with the list refresh due in 45 s gives 20 s.
  if (relaySelectNeeded_ || registrationNeeded_)
    return now < holdOff_ && holdOff_ - now < kFiveMinutes ? std::min(next, until(holdOff_)) : 0;
  // These compare "later than": the first moment they pass is a microsecond on.
  next = std::min(next, until(std::min(RelaySelectBackoff().NextAttemptTime(), kFar) + 1));
  if (!unregistered_) {
    const std::int64_t interval = std::int64_t{ClientSettings::GetRegisterIntervalSeconds()} * 1000000;
    next = std::min(next, until(std::min(lastRegistration_, kFar) + interval + 1));
  }
  return next;
}

// The intervals are read again at most once a minute, or at once when the clock stands before the
// last reading. The first call creates the object, so the reference can be used at any time.
RetryBackoff& RelaySelectionTriggers::RelaySelectBackoff() {
  const std::int64_t now = clock_();
  const bool due = !backoff_ || now - backoffReadTime_ > kMinute || backoffReadTime_ > now;
  if (!due) return *backoff_;
  backoffReadTime_ = now;
  const std::int64_t settings[3] = {std::int64_t{ClientSettings::GetRelaySelectMinRetryIntervalSeconds()} * 1000000,
                                    std::int64_t{ClientSettings::GetRelaySelectMaxRetryIntervalSeconds()} * 1000000,
                                    std::int64_t{ClientSettings::GetRelaySelectIntervalSeconds()} * 1000000};
  if (!backoff_) {
    backoff_.emplace(settings[0], settings[1], settings[2]);
  } else if (!std::equal(settings, settings + 3, backoffSettings_)) {
    // Restarted only when one of the three intervals differs; a re-read that finds the same values
    // leaves the running schedule untouched.
    backoff_->Restart(settings[0], settings[1], settings[2]);
  }
  std::copy(settings, settings + 3, backoffSettings_);
  return *backoff_;
}

void RelaySelectionTriggers::RegistrationSucceeded() {
  unregistered_ = false;
  registrationNeeded_ = false;
  registrationReason_ = TriggerReason::kNone;
  justRegistered_ = true;
  lastRegistration_ = clock_();
  // The hook may be unset, so it is tested before the call.
  if (auto configure = TheControlHooks().configureListener) configure();
}

// Drops both pending needs and counts as a failed selection at this moment, from which the backoff
// schedules the next attempt. While unregistered_ is set, the registration interval no longer
// triggers.
void RelaySelectionTriggers::ResetRegistration() {
  registrationNeeded_ = false;
  registrationReason_ = TriggerReason::kNone;
  relaySelectNeeded_ = false;
  relaySelectReason_ = TriggerReason::kNone;
  unregistered_ = true;
  lastRelaySelectFailure_ = clock_();
  RelaySelectBackoff().ScheduleNext(lastRelaySelectFailure_);
  if (auto configure = TheControlHooks().configureListener) configure();
}

void RelaySelectionTriggers::RelaySelectionSucceeded(UText gatherUrl) {
  relaySelectNeeded_ = false;
  relaySelectReason_ = TriggerReason::kNone;
  lastRelaySelect_ = clock_();
  RelaySelectBackoff().RecordAttempt(lastRelaySelect_);
  // Stored so that LogRelaySelectionState can give the backoff this time again.
  ClientSettings::SetLastRelaySelectTime(lastRelaySelect_);
  StoreRelaySelection(gatherUrl);
}

void RelaySelectionTriggers::StoreRelaySelection(UText gatherUrl) {
  const HostEntry& entry = SelectedRelayRecord();
  std::vector<char> bytes(HostEntry::SerializedSizeBound(entry));
  MutableUText cursor(bytes.data(), bytes.size());
  HostEntry::Write(cursor, entry);
  // Write moves cursor.begin forward, so the distance from the buffer's start is the length really
  // used, which may be below the bound.
  const UText written(bytes.data(), static_cast<std::size_t>(cursor.begin - bytes.data()));
  // Kept only to spare the next start a selection: a store that refuses it ends nothing.
  try {
    // The serialized record is binary, so it is URL-encoded to fit a text setting;
    // ReadStoredHostSelector decodes it.
    StoreGlobalText("HostSelector", UText(UrlEncodeToString(written, IdentifierCharacterSet())));
    StoreGlobalText("GatherUrl", gatherUrl);
  } catch (const GlobalOptionStoreError&) {
    LogMessage(UText("The selected relay cannot be stored in the settings: the next start selects a relay again."));
  }
}

// The stored gather URL acts as the key: a record kept for another URL is not used. A missing
// setting and a record that cannot be read both answer false, and the entry is meant for use only
// after true.
bool RelaySelectionTriggers::ReadStoredHostSelector(UText gatherUrl, HostEntry& entry) {
  try {
    bool exists = false;
    const std::string stored = ReadGlobalText("GatherUrl", exists);
    if (!exists || !UTextEquals(UText(stored), gatherUrl)) return false;
    const std::string encoded = ReadGlobalText("HostSelector", exists);
    if (!exists) return false;
    const std::string bytes = UrlDecodeToString(UText(encoded));
    UText cursor(bytes);
    HostEntry::Read(cursor, entry);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A refused write is raised to the caller, and the selection times below are then left as they
// were.
void RelaySelectionTriggers::ForgetRelaySelection() {
  StoreGlobalText("GatherUrl", UText(""));
  StoreGlobalText("HostSelector", UText(""));
  lastRelaySelect_ = 0;
  RelaySelectBackoff().RecordAttempt(0);
  ClientSettings::SetLastRelaySelectTime(0);
}

bool RelaySelectionTriggers::LogRelaySelectionState(UText gatherUrl) {
  EmitRelaySelectionMessage(UText("Gather URL: " + gatherUrl.ToStdString() + "."));
  std::int64_t last = 0;
  if (ClientSettings::GetLastRelaySelectTime(last)) {
    if (IsVerbose()) {
      const DateTime local = DateTime::FromMicroseconds(last, LocalTimeZoneOffset());
      EmitRelaySelectionMessage(
          UText("Last selection time: " + FormatTimeOfDayIntoShortText(local.time).ToStdString() + "."));
    }
    // Must come before IsRelaySelectNeeded, which would otherwise judge the interval without the
    // stored selection time.
    RelaySelectBackoff().RecordAttempt(last);
  }
  bool delay = false;
  const bool needed = IsRelaySelectNeeded(delay);
  EmitRelaySelectionMessage(UText(std::string("Need Relay selection: ") + (needed ? "true" : "false") +
                                  " - Reason: " + TriggerReasonText(relaySelectReason_) + "."));
  HostEntry entry;
  if (ReadStoredHostSelector(gatherUrl, entry)) {
    EmitRelaySelectionMessage(UText("Host selector entry: " + entry.name.AsUText().ToStdString() + " ."));
    RestoreSelectedRelay(entry);
  } else {
    // Without a usable stored record an empty entry is put in place, so this method sets the
    // selected relay in either case and does more than log.
    RestoreSelectedRelay(HostEntry());
  }
  return needed;
}

// The tests run from cheap to costly, and the first that holds settles it. With manual selection
// the current host must be one of the two configured relays; with automatic selection the
// affiliation must be in the seek list. When neither matches, the stored relay's distance decides.
bool RelaySelectionTriggers::CheckRelayPreference(UText actionSiteGatherUrl) {
  if (unregistered_) return false;
  if (ClientSettings::IsLocalRelayOrRoot()) return true;
  if (!ClientSettings::GetRelaySelectAutomatic()) {
    const std::string current = HostOf(ClientSettings::BuildRelayRootUrl().Text());
    for (const std::string& relay : {ClientSettings::GetRelayServer1(), ClientSettings::GetRelayServer2()}) {
      const std::string host = HostOf(relay);
      if (!host.empty() && UTextEqualsIgnoringCase(UText(host), UText(current))) return true;
    }
  } else if (!affiliation_.empty()) {
    const std::vector<std::string> entries = SeekListEntries();
    // The cap counts list positions, including the "*" entries skipped below: with five entries
    // and a limit of 3, only the first three are looked at, and a limit of 0 looks at none.
    const std::size_t checked = std::min<std::size_t>(entries.size(), GetUIntClientOption(kMaxAffiliationsToCheck));
    for (std::size_t i = 0; i < checked; ++i) {
      if (entries[i] == "*") continue;
      if (UTextEqualsIgnoringCase(UText(entries[i]), UText(affiliation_))) return true;
    }
  }
  HostEntry entry;
  const std::uint32_t maximumHops = GetUIntClientOption(kMaximumHopCount);
  // Both distances must be strictly below the limit: with a maximum of 5, distances 2 and 4 pass,
  // while 2 and 5 do not.
  return ReadStoredHostSelector(actionSiteGatherUrl, entry) && entry.distanceLow < maximumHops &&
         entry.distanceHigh < maximumHops;
}

// Unlike CheckRelayPreference, this looks at the whole list and lets "*" match any relay. Empty
// entries are skipped, so they do not match an empty affiliation.
bool RelaySelectionTriggers::CurrentRelayMatchesSeekList() const {
  for (const std::string& entry : SeekListEntries()) {
    if (entry == "*") return true;
    if (!entry.empty() && UTextEqualsIgnoringCase(UText(entry), UText(affiliation_))) return true;
  }
  return false;
}

void RelaySelectionTriggers::SetLocalAddress(UText text) {
  IPAddress address = IPAddress::Parse(text);
  // Unmapped before it is recorded, so GetLocalAddress gives back the unmapped form.
  IPAddress::UnmapIPv4(address);
  ControlManager::Instance().SetLocalAddressRecord(address);
}

IPAddress RelaySelectionTriggers::GetLocalAddress() const { return ControlManager::Instance().LocalAddressRecord(); }

// The CPU budget is checked once before the walk and again after each site, changed or not, so a
// long list does not run through without a checkpoint.
void RelaySelectionTriggers::SaveChangedSites() {
  ClientCpuBudget::Check();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (site->IsChanged()) {
      EmitDebugMessage(UText("SaveChangedSites: saving site " + site->Name()));
      try {
        // A changed site that has no record is passed over without a message.
        if (SiteData* record = site->Record()) site->Save(record->position);
      } catch (const std::exception&) {
        EmitDebugMessage(UText("Failed saving site, setup for full report."));
        // One site's failure does not stop the others from being saved; the full report flag
        // stands in for what could not be written.
        ClientSettings::SetFullReportNeeded(true);
      }
    }
    ClientCpuBudget::Check();
  }
}
