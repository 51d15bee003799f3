// Whether the agent must register with its relay again, or select a relay again, and why: the
// first reason of each stays until a success or a reset clears both flag and reason. The machine's IP address
// list is watched (refreshed at most once a minute), a clock set back by more than five
// minutes counts as a reason, and the relay-selection back-off says when a periodic
// selection is due. The outcome of the last selection is kept in the global option store
// ("GatherUrl", "HostSelector"). Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agent/core/local_address_list.h"
#include "platform/net/host_entry.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"
#include "settings/retry_backoff.h"

namespace TriggerReason {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kUICommand = 1;
inline constexpr std::int32_t kResendReportCommand = 2;
inline constexpr std::int32_t kRegisterCommand = 3;
inline constexpr std::int32_t kRelaySelectCommand = 4;
inline constexpr std::int32_t kConnectionEvent = 5;
inline constexpr std::int32_t kSynchronizeToServerTime = 6;
inline constexpr std::int32_t kReportFailureLimit = 7;
inline constexpr std::int32_t kServerIsNowUp = 8;
inline constexpr std::int32_t kBackwardClockShift = 9;
inline constexpr std::int32_t kIPAddressChanged = 10;
inline constexpr std::int32_t kIntervalReached = 11;
}  // namespace TriggerReason

// The text of a trigger reason (0 to 17); "No reason specified" for any other code.
const char* TriggerReasonText(std::int32_t code);

class RelaySelectionTriggers {
 public:
  // Microseconds since 1970 UTC.
  using Clock = std::int64_t (*)();

  // The agent's triggers, over the agent's IP list and the system clock.
  static RelaySelectionTriggers& Instance();

  explicit RelaySelectionTriggers(LocalAddressList& ipList, Clock clock);

  void SetRelaySelectReason(std::int32_t code);
  void RequestRelaySelectCommand() { SetRelaySelectReason(TriggerReason::kRelaySelectCommand); }
  void SetRegistrationReason(std::int32_t code);
  std::int32_t RelaySelectReason() const { return relaySelectReason_; }
  std::int32_t RegistrationReason() const { return registrationReason_; }
  bool RelaySelectionFlag() const { return relaySelectNeeded_; }
  bool RegistrationFlag() const { return registrationNeeded_; }

  bool IsUnregistered() const { return unregistered_; }
  bool IsJustRegistered() const { return justRegistered_; }
  void ClearJustRegistered() { justRegistered_ = false; }
  void SetRegistrationDeadlineFromNow(std::int64_t interval) { holdOff_ = clock_() + interval; }

  // The time of the last IP list change; the list is refreshed at most once a minute.
  std::int64_t CheckIPListChange() { return OnIPListChanged(clock_()); }
  std::int64_t OnIPListChanged(std::int64_t now);
  std::int64_t LastIPListChange() const { return lastChange_; }
  // `delay` is set when the caller should hold back before selecting (an IP change).
  bool IsRelaySelectNeeded(bool& delay);
  bool IsRegistrationNeeded(bool& relaySelectNeeded, bool& delay);
  // Microseconds until one of the checks above could first answer differently with nothing
  // else changed (the IP list's next refresh, the selection back-off, the registration
  // interval, the hold-off); 0 when a selection or registration is asked for already.
  std::int64_t MicrosecondsToNextCheck();
  // Created on first use; the settings are read again when the last reading is over a
  // minute old or in the future.
  RetryBackoff& RelaySelectBackoff();

  void RegistrationSucceeded();
  void ResetRegistration();
  // Records the success and stores the selected relay for `gatherUrl`.
  void RelaySelectionSucceeded(UText gatherUrl);
  void StoreRelaySelection(UText gatherUrl);
  // True when the stored gather URL is `gatherUrl` (byte for byte) and the stored host
  // selector decodes.
  bool ReadStoredHostSelector(UText gatherUrl, HostEntry& entry);
  // A client reset at start-up: the stored selection and its time go, so one is due at once.
  void ForgetRelaySelection();
  // The start-up's state lines; hands the stored selection (or a cleared one) to the selected
  // relay; whether a selection is needed.
  bool LogRelaySelectionState(UText gatherUrl);

  void SetCurrentRelayAffiliation(UText text) { affiliation_ = text.ToStdString(); }
  // Whether the current relay is one the configuration prefers; `actionSiteGatherUrl` names
  // the stored selection to look at.
  bool CheckRelayPreference(UText actionSiteGatherUrl);
  // Whether the current relay's affiliation is named by the affiliation seek list, or the list
  // holds "*", which any relay matches.
  bool CurrentRelayMatchesSeekList() const;

  // An IPv4 address in IPv6 form is kept as IPv4; a text that is no address raises.
  void SetLocalAddress(UText text);
  IPAddress GetLocalAddress() const;
  const LocalAddressList& IPList() const { return ipList_; }

  // Saves every changed site; a failed save asks for a full report instead.
  static void SaveChangedSites();

  // Marks the agent unregistered or not, as the start-up finds it.
  void SetUnregistered(bool unregistered) { unregistered_ = unregistered; }

 private:
  bool AddressOfListenerIsListed();
  void CheckBackwardClock(std::int64_t now, std::optional<std::int64_t>& lastCheck, bool& needed,
                          std::int32_t& reason);

  LocalAddressList& ipList_;
  Clock clock_;
  bool relaySelectNeeded_ = false;
  std::int32_t relaySelectReason_ = 0;
  bool registrationNeeded_ = false;
  std::int32_t registrationReason_ = 0;
  bool unregistered_ = false;
  bool justRegistered_ = false;
  std::int64_t lastRegistration_ = 0;
  std::int64_t lastRelaySelectFailure_ = 0;
  std::int64_t lastRelaySelect_ = 0;
  std::int64_t holdOff_ = 0;
  std::int64_t lastRefresh_ = 0;
  std::int64_t lastChange_ = RetryBackoff::kNever;
  std::optional<std::int64_t> selectCheckTime_, registrationCheckTime_;
  std::optional<std::int64_t> selectSeenChange_, registrationSeenChange_;
  std::optional<RetryBackoff> backoff_;
  std::int64_t backoffReadTime_ = 0;
  std::int64_t backoffSettings_[3] = {};
  std::string affiliation_;
};
