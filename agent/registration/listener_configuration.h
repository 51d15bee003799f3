// The listener's configuration, pushed to the UI channel's session thread as one record
// whenever registration succeeds or the client is reset; the report of a possible network
// connection change; and the "connected" client option kept in step with the agent's view.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/net/wake_on_lan.h"
#include "http/client/http_connection_settings.h"
#include "platform/net/ip_address.h"

class SlotCensus;

// The payload of the UI message of kind 20 (its own name: the channel's record of that kind is
// uichannel/messages' UIListenConfigData). Address records not set are IPv4 zero (family word 1).
struct ListenerConfigRecord {
  static constexpr std::uint32_t kKind = 20;
  static constexpr std::size_t kAddressRecordSize = 28;
  static constexpr std::size_t kPasswordSize = 8;
  using AddressRecord = std::array<std::uint8_t, kAddressRecordSize>;

  ListenerConfigRecord();
  virtual ~ListenerConfigRecord() = default;

  // A 16-bit family word (1 IPv4, 2 IPv6, host order) and the address's 26-byte record.
  static AddressRecord MakeAddressRecord(const IPAddress& address);
  // The wake-on-LAN fields, as the listener applies them.
  WakeOnLanConfig WakeOnLan() const;

  std::uint32_t kind = kKind;
  std::uint8_t listenEnabled = 0;
  std::uint16_t listenPort = 0;
  std::uint8_t wakeOnLanForwarding = 0;
  std::uint8_t wakeOnLanDebugLogging = 0;
  std::array<AddressRecord, 3> adapterAddresses;
  // The first eight bytes of the subnet password, zero-padded.
  std::array<char, kPasswordSize> subnetPassword{};
  std::uint32_t packetsPerSecond = 0;
  // 1 "Ipv6ThenIpv4", 3 "OnlyIpv4", 0 otherwise.
  std::uint32_t ipCommunicationsMode = 0;
};

// What ConfigureListener reads, gathered by the caller (or ReadListenerInputs).
struct ListenerInputs {
  bool listenEnabled = true;
  bool wakeOnLanForwarding = false;
  bool wakeOnLanDebugLogging = false;
  bool debugLevelAbove9 = false;
  std::uint32_t packetsPerSecond = 10;
  std::string subnetPassword;
  std::uint16_t listenPort = 0;
  std::string adapterInfo;
  std::uint32_t ipCommunicationsMode = 0;
};

// The parts of the agent built later; null answers: nothing told, registered.
struct ListenerHooks {
  void (*ombrelServedByListener)(bool served) = nullptr;
  // Network connection events: the relay selector's flag, the site and action marks.
  void (*markConnectionEvent)() = nullptr;
  void (*flagSitesForGathering)() = nullptr;
  void (*setActionPending)() = nullptr;
  void (*flagActionEntriesForRetry)() = nullptr;
};
ListenerHooks& TheListenerHooks();
// The table's members, each by name with whether it is filled.
void CensusOfListenerHooks(SlotCensus& census);

ListenerInputs ReadListenerInputs();
// The record for these inputs; `line` receives the log line.
std::unique_ptr<ListenerConfigRecord> BuildListenConfig(const ListenerInputs& inputs, std::string& line);
// Clears the control manager's pending command, builds the record and posts it to the UI
// session thread, whose listener takes it.
void ConfigureListener();

namespace ConnectionState {
// Writes client option 0 when the value differs from the cached one.
void SetConnected(bool connected);
bool Refresh();
}  // namespace ConnectionState
bool ConnectionTriggersEnabled();
// `pollSettings` are the request settings the poll at once uses.
void OnNetworkConnectionEvent(HttpConnectionSettings& pollSettings);

// Fills the control manager's listener hook, power save's poll hook and the connection event's
// relay-selector and site marks.
void InstallRegistrationHooks();
