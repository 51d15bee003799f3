#include "agent/registration/listener_configuration.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/power_save.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/net/relay_sources.h"
#include "agent/registration/command_polling.h"
#include "agent/registration/relay_queries.h"
#include "agent/registration/relay_selection.h"
#include "crypto/wake_on_lan_adapter_info.h"
#include "http/client/persistent_connection.h"
#include "platform/net/host_resolver.h"
#include "platform/slot_census.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "sites/gather/site_gatherer.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

constexpr std::int32_t kTriggerConnectionEvent = 5;

void TellOmbrel(bool served) {
  if (TheListenerHooks().ombrelServedByListener) TheListenerHooks().ombrelServedByListener(served);
}

bool Registered() { return !RelaySelectionTriggers::Instance().IsUnregistered(); }

// The addresses the current relay's name resolves to, and this computer's loopback addresses
// when the parent is a relay or server service here.
std::vector<IPAddress> CurrentRelayAddresses() {
  std::vector<IPAddress> addresses;
  if (ClientSettings::IsLocalRelayOrRoot()) {
    addresses.push_back(IPAddress::Loopback(IPv4Only));
    addresses.push_back(IPAddress::Loopback(IPv6Only));
  }
  const RelayAddress relay = SplitRelayAddress(UText(ClientSettings::GetCurrentRelay()));
  if (relay.host.empty()) return addresses;
  HostResolver resolver(UText(relay.host), relay.port, IPv4ThenIPv6, false, 0, IPPROTO_UDP, SOCK_DGRAM);
  SocketAddressList* results = nullptr;
  try {
    while (ResolveHostAddresses(resolver, results, false).family != 0) {
    }
  } catch (const std::exception&) {
    // A relay text that does not resolve leaves only what is listed so far.
  }
  for (SocketAddress* address = results ? results->First() : nullptr; address;
       address = SocketAddressList::Next(address))
    addresses.push_back(IPAddress::FromSocketAddress(address->Address()));
  return addresses;
}

std::uint32_t ModeValue(AddressFamilyMode mode) {
  if (mode == IPv6ThenIPv4) return 1;
  if (mode == IPv4Only) return 3;
  return 0;
}

}  // namespace

ListenerConfigRecord::ListenerConfigRecord() { adapterAddresses.fill(MakeAddressRecord(IPAddress::V4(0, 0, 0, 0))); }

ListenerConfigRecord::AddressRecord ListenerConfigRecord::MakeAddressRecord(const IPAddress& address) {
  AddressRecord record{};
  const std::uint16_t family = address.IsIPv6() ? 2 : 1;
  std::memcpy(record.data(), &family, sizeof family);
  IPAddress::WriteRecord(MutableUText(reinterpret_cast<char*>(record.data()) + 2, IPAddress::RecordSize), address);
  return record;
}

WakeOnLanConfig ListenerConfigRecord::WakeOnLan() const {
  WakeOnLanConfig config;
  config.forwardingEnabled = wakeOnLanForwarding != 0;
  config.debugLogging = wakeOnLanDebugLogging != 0;
  IPAddress* addresses[] = {&config.ownAddress, &config.subnetAddress, &config.subnetMask};
  for (std::size_t i = 0; i < adapterAddresses.size(); ++i) {
    const char* bytes = reinterpret_cast<const char*>(adapterAddresses[i].data()) + 2;
    IPAddress::ReadRecord(UText(bytes, IPAddress::RecordSize), *addresses[i]);
  }
  std::memcpy(config.password.data(), subnetPassword.data(), config.password.size());
  config.packetsPerSecond = packetsPerSecond;
  return config;
}

ListenerHooks& TheListenerHooks() {
  static ListenerHooks hooks;
  return hooks;
}

ListenerInputs ReadListenerInputs() {
  ListenerInputs inputs;
  inputs.listenEnabled = ClientSettings::GetCommListenEnable();
  inputs.wakeOnLanForwarding = ClientSettings::GetCommWakeOnLanForwardingEnable();
  inputs.wakeOnLanDebugLogging = ClientSettings::GetCommWakeOnLanForwardingDebugLogging();
  inputs.debugLevelAbove9 = DebugMessageLevelAbove9();
  inputs.packetsPerSecond = ClientSettings::GetCommWakeOnLanForwardingPacketsPerSecond();
  inputs.subnetPassword = ClientSettings::GetCommWakeOnLanForwardingSubnetPassword();
  inputs.listenPort = ClientSettings::GetListenPort();
  inputs.adapterInfo = ClientSettings::GetListenPortText();
  inputs.ipCommunicationsMode = ModeValue(ProxySettings::GetIPCommunicationsMode());
  return inputs;
}

std::unique_ptr<ListenerConfigRecord> BuildListenConfig(const ListenerInputs& inputs, std::string& line) {
  auto record = std::make_unique<ListenerConfigRecord>();
  record->listenPort = inputs.listenPort;
  record->ipCommunicationsMode = inputs.ipCommunicationsMode;
  if (!inputs.listenEnabled) {
    line = "Configuring listener disabled";
    return record;
  }
  record->listenEnabled = 1;
  if (!inputs.wakeOnLanForwarding) {
    line = "Configuring listener without wake-on-lan";
    return record;
  }
  try {
    const WakeOnLANAdapterInfo info = ParseWakeOnLANAdapterInfo(inputs.adapterInfo);
    record->adapterAddresses[0] = ListenerConfigRecord::MakeAddressRecord(info.address);
    record->adapterAddresses[1] = ListenerConfigRecord::MakeAddressRecord(info.subnet.address);
    record->adapterAddresses[2] = ListenerConfigRecord::MakeAddressRecord(info.subnet.mask);
    record->packetsPerSecond = inputs.packetsPerSecond;
    record->wakeOnLanDebugLogging = inputs.wakeOnLanDebugLogging && inputs.debugLevelAbove9 ? 1 : 0;
    std::copy_n(inputs.subnetPassword.begin(),
                std::min(inputs.subnetPassword.size(), ListenerConfigRecord::kPasswordSize),
                record->subnetPassword.begin());
    record->wakeOnLanForwarding = 1;
    line = "Configuring listener as wake-on-lan forwarder(AdapterInfo=" + inputs.adapterInfo + ").";
  } catch (const std::exception&) {
    line = "Configuring listener failed to initialize as wake-on-lan forwarder(AdapterInfo=" + inputs.adapterInfo +
           ").";
  }
  return record;
}

void ConfigureListener() {
  ControlManager::Instance().ClearCommandPending();
  TheRelaySources().Set(CurrentRelayAddresses());
  const ListenerInputs inputs = ReadListenerInputs();
  std::string line;
  std::unique_ptr<ListenerConfigRecord> record = BuildListenConfig(inputs, line);
  LogMessage(UText(line));
  TellOmbrel(inputs.listenEnabled && Registered());
  auto message = std::make_unique<UIListenConfigData>();
  message->enabled = record->listenEnabled != 0;
  message->port = record->listenPort;
  message->listenerConfig = WakeOnLanBlock::Encode(record->WakeOnLan());
  message->listenerValue = record->ipCommunicationsMode;
  UIDataHolder holder = std::move(message);
  PostUIMessage(holder);
}

namespace ConnectionState {
namespace {
bool cached = true;
}

void SetConnected(bool connected) {
  if (connected != cached) SetBoolClientOption(0, connected);
  cached = connected;
}

bool Refresh() {
  SetConnected(GetBoolClientOption(0));
  return cached;
}
}  // namespace ConnectionState

bool ConnectionTriggersEnabled() { return GetBoolClientOption(1); }

void OnNetworkConnectionEvent(HttpConnectionSettings& pollSettings) {
  LogNetworkConnectionEvent();
  if (!ConnectionTriggersEnabled()) return;
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  if (triggers.IsUnregistered()) triggers.SetRegistrationReason(kTriggerConnectionEvent);
  const ListenerHooks& hooks = TheListenerHooks();
  if (hooks.markConnectionEvent) hooks.markConnectionEvent();
  PollForCommands(pollSettings, true);
  if (hooks.flagSitesForGathering) hooks.flagSitesForGathering();
  if (hooks.setActionPending) hooks.setActionPending();
  if (hooks.flagActionEntriesForRetry) hooks.flagActionEntriesForRetry();
}

void InstallRegistrationHooks() {
  TheControlHooks().configureListener = ConfigureListener;
  TheListenerHooks().markConnectionEvent = [] { RelaySelector::Instance().ForceStep(); };
  TheListenerHooks().flagSitesForGathering = [] { FlagAllSites(GatherState::Instance()); };
  ThePowerSaveHooks().pollForCommands = [] {
    ConfigureRelayQuerySettings();
    PollForCommands(RelayQuerySettings(), true);
  };
}

// Each member of the table, by name, and whether it is filled.
void CensusOfListenerHooks(SlotCensus& census) {
  static_assert(HoldsOnly<ListenerHooks, void*>(5), "a new member of ListenerHooks belongs in its census");
  const ListenerHooks& hooks = TheListenerHooks();
  census.Member("ListenerHooks", "ombrelServedByListener", hooks.ombrelServedByListener);
  census.Member("ListenerHooks", "markConnectionEvent", hooks.markConnectionEvent);
  census.Member("ListenerHooks", "flagSitesForGathering", hooks.flagSitesForGathering);
  census.Member("ListenerHooks", "setActionPending", hooks.setActionPending);
  census.Member("ListenerHooks", "flagActionEntriesForRetry", hooks.flagActionEntriesForRetry);
}
