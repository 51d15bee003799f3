#include "agent/context/agent_identity_contexts.h"

#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_urls.h"
#include "agent/core/selected_relay.h"

const HostEntry& TVKAgentHostSelectorContext::CurrentHostEntry() { return SelectedRelayRecord(); }

void ClientIdentityContext::FillClientRecord(ActionLockRecord& record) {
  record.computerId = ClientSettings::GetComputerId();
  record.currentRelayAuthenticating = ClientSettings::GetSharedValues().automaticKeyExchange;
  std::int64_t selected = 0;
  if (ClientSettings::GetLastRelaySelectTime(selected)) record.lastRelaySelectTime = selected;
  record.apparentRegistrationServerTime = ClockShiftTracker::Instance().ApparentServerTime();
  record.registrationServerVersion = ClientSettings::GetLastRegistrationServerVersion().ToStdString();
  record.registrationServerName = ClientSettings::GetServerName();
  record.currentRelayVersion = ClientSettings::GetLastRelayVersion().ToStdString();
  // Downloads come from the relay in use; before a relay is known there is no name.
  if (!ClientSettings::GetCurrentRelay().empty()) {
    try {
      record.downloadServerName = ClientSettings::BuildRelayDownloadUrl().Info().Host().ToStdString();
    } catch (const std::exception&) {
    }
  }
}
