// Wake-on-LAN forwarding: the relay asks every forwarder of a subnet ("TVK12") to wake a list
// of MACs; each forwarder keeps them in one table and broadcasts "TVKWol" magic packets for
// them at a limited rate. Forwarders hear each other's packets on the listen port, so a MAC
// that another one has woken is not sent again and every packet heard counts against the rate.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/net/listener_ports.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"

// The wake-on-LAN block of the listener's configuration.
struct WakeOnLanConfig {
  bool forwardingEnabled = false;
  bool debugLogging = false;
  IPAddress ownAddress;
  IPAddress subnetAddress;
  IPAddress subnetMask;
  // Zero-filled; a first byte of 0 means no password.
  std::array<std::uint8_t, 8> password{};
  std::uint32_t packetsPerSecond = 0;
};

// The configuration as it crosses from the main thread to the UI session thread inside the
// listener's configuration message: its fields in order, each address as its IP address record,
// the rate big-endian.
namespace WakeOnLanBlock {
constexpr std::size_t Size = 2 + 3 * IPAddress::RecordSize + 8 + 4;
std::vector<std::uint8_t> Encode(const WakeOnLanConfig& config);
// A block of another size leaves forwarding off.
WakeOnLanConfig Decode(const std::vector<std::uint8_t>& block);
}  // namespace WakeOnLanBlock

struct WakeOnLanEntry {
  std::uint32_t macHigh = 0;  // the first two MAC bytes
  std::uint32_t macLow = 0;   // the last four
  bool pending = false;       // still to be sent by this agent
  bool sent = false;          // this agent has sent it
};

// One magic packet to broadcast.
struct WakeOnLanRequest {
  std::uint32_t macHigh = 0;
  std::uint32_t macLow = 0;
  IPAddress broadcastAddress;
  std::array<std::uint8_t, 8> password{};
};

namespace WakeOnLanPacket {
constexpr std::size_t ForwardRequestSize = 146;
constexpr std::size_t MagicSize = 112;
constexpr std::size_t MagicWithPasswordSize = 120;
constexpr std::size_t MacOffset = 12;
constexpr std::uint32_t ForwardCode = 20;  // WakeOnLanForward
constexpr std::uint32_t MaximumMacs = 20;

// "TVKWol", six 0xFF, the MAC sixteen times, the password when its first byte is set, "DONE".
std::string Magic(const WakeOnLanRequest& request);
}  // namespace WakeOnLanPacket

struct BroadcastWOLError : DebuggableException {
  BroadcastWOLError(std::string text, std::int64_t errorCode) : code(errorCode), message(std::move(text)) {}
  UText GetMessage() const override { return UText(message); }

  std::int64_t code;
  std::string message;
};

// Sends one magic packet to the request's broadcast address on `port`.
void BroadcastWOLMessage(std::uint16_t port, const WakeOnLanRequest& request);

class WOLActivityLoggerBase {
 public:
  virtual ~WOLActivityLoggerBase() = default;
  virtual void Log(std::int64_t now, UText text) = 0;
  virtual void LogEntry(std::int64_t now, UText text, const WakeOnLanEntry& entry) = 0;
};

// Debug lines "UDPMessage {date time}: {text}" through the UI session, while enabled.
class WOLActivityLogger : public WOLActivityLoggerBase {
 public:
  void Log(std::int64_t now, UText text) override;
  void LogEntry(std::int64_t now, UText text, const WakeOnLanEntry& entry) override;

  bool enabled = false;
  ListenerSession* session = nullptr;
};

class WakeOnLanForwardTable {
 public:
  static constexpr std::int64_t DelayWindow = 60 * 1000000LL;
  static constexpr std::int64_t InactivityLimit = 300 * 1000000LL;
  static constexpr std::uint32_t MaximumCapacity = 1023;

  using Clock = std::function<std::int64_t()>;
  // Packets arriving between two sends; false when receiving failed.
  using Drain = std::function<bool()>;

  // `clock` gives the time a configuration takes effect (the local time value by default).
  explicit WakeOnLanForwardTable(WOLActivityLoggerBase& logger, Clock clock = {});

  // Empties the table for a configuration that changes anything; forwarding enabled is assumed.
  void Configure(const WakeOnLanConfig& config, bool previousLogging);
  // Frees the entries: forward requests and magic packets are ignored until configured again.
  void Deactivate();
  bool IsActive() const { return active_; }

  void CorrectClock(std::int64_t now);
  // A 146-byte "TVK12" packet.
  void OnForwardRequest(UText packet, std::int64_t now);
  void OnMagicPacket(std::int64_t now, const IPAddress& sender, const std::uint8_t (&mac)[6]);
  // Clean-up and the sends of one tick to `port`; false when `drain` failed.
  bool SendStep(std::int64_t now, std::uint16_t port, const Drain& drain);

  std::uint32_t Rate() const { return rate_; }
  std::int64_t Interval() const { return interval_; }
  std::uint32_t PerTick() const { return perTick_; }
  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Count() const { return count_; }
  std::uint32_t PendingCount() const { return pendingCount_; }
  std::uint32_t Budget() const { return budget_; }
  bool Delay() const { return delay_; }
  std::int64_t LastEvent() const { return lastEvent_; }
  const IPAddress& BroadcastAddress() const { return broadcastAddress_; }
  const WakeOnLanEntry& Entry(std::uint32_t index) const { return entries_.at(index); }

 private:
  struct Lookup {
    WakeOnLanEntry* entry;  // null: a new MAC and no room for it
    bool added;
  };
  // The entry of a six-byte MAC, appended when it is new and there is room.
  Lookup FindOrAdd(const std::uint8_t* mac, bool pending);
  void Send(WakeOnLanEntry& entry, std::int64_t now, std::uint16_t port);

  WOLActivityLoggerBase& logger_;
  Clock clock_;
  IPAddress subnetMask_;
  IPAddress ownAddress_;
  IPAddress subnetAddress_;
  IPAddress broadcastAddress_;
  std::array<std::uint8_t, 8> password_{};
  std::uint32_t pendingCount_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t count_ = 0;
  bool active_ = false;
  std::vector<WakeOnLanEntry> entries_;
  std::uint32_t budget_ = 0;
  std::uint32_t perTick_ = 0;
  std::uint32_t rate_ = 0;
  std::int64_t interval_ = 0;
  std::int64_t lastEvent_ = 0;
  bool delay_ = false;
  std::uint32_t sendPosition_ = 0;
  std::optional<std::int64_t> lastTick_;
  // Kept across configurations: a repeat of the last request is dropped.
  std::optional<std::uint32_t> lastRequestId_;
};
