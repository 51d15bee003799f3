// Feeds a run of listen-port messages to the listener's dispatcher, each as a datagram from a
// host of the network, as a datagram from the relay's address or over the relay's stream, and
// the datagram commands on through the spacing the UI session puts them through. Checks what
// no sender may get past: the stream-only commands never come from a datagram, the relay's
// ping only from the relay, a peer message names its real sender, the copied data fits, and
// the spacing never lets two commands of a code from one side closer than the code's spacing.
//   cmake --preset fuzz && cmake --build --preset fuzz --target packet_dispatch_fuzz
//   build/fuzz/agent/net/packet_dispatch_fuzz -max_total_time=60 SCRATCH agent/net/fuzz/corpus
//
// The input is a list of records: a control byte (its low two bits choose the sender: a LAN
// host, the relay, the stream, a link-local IPv6 host; its high six bits the time since the
// last one in tens of milliseconds), two bytes of length (big-endian), the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "agent/net/command_pacing.h"
#include "agent/net/listener_ports.h"
#include "agent/net/packet_dispatch.h"
#include "agent/net/relay_sources.h"
#include "agent/net/wake_on_lan.h"
#include "platform/net/ip_address.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

const IPAddress& RelayAddress() {
  static const IPAddress relay = IPAddress::V4(10, 77, 0, 1);
  return relay;
}

// What one pacing hands on: each code no sooner than its spacing after the last.
class SpacedSide {
 public:
  SpacedSide() : pacing_([this](const ListenerCommand& command) { Forwarded(command); }) {}
  void Offer(const ListenerCommand& command, std::int64_t now) {
    now_ = now;
    pacing_.Offer(command, now);
  }
  void Release(std::int64_t now) {
    now_ = now;
    pacing_.Release(now);
  }

 private:
  void Forwarded(const ListenerCommand& command) {
    const auto last = lastSent_.find(command.code);
    if (last != lastSent_.end()) Check(now_ - last->second >= DatagramCommandPacing::SpacingFor(command.code));
    lastSent_[command.code] = now_;
  }

  DatagramCommandPacing pacing_;
  std::map<std::uint32_t, std::int64_t> lastSent_;
  std::int64_t now_ = 0;
};

class CheckingSession : public ListenerSession {
 public:
  // The message being dispatched.
  const IPAddress* sender = nullptr;
  MessageOrigin origin = MessageOrigin::Datagram;
  bool peerMessage = false;
  std::int64_t now = 0;
  SpacedSide relaySide;
  SpacedSide networkSide;

  void PostCommand(const ListenerCommand& command) override {
    const bool datagram = origin == MessageOrigin::Datagram;
    const bool relay = !datagram || IPAddress::Equals(*sender, RelayAddress());
    Check(command.dataLength <= ListenerCommand::DataCapacity);
    if (peerMessage) {
      // Posted as from its real sender; from the network only ever as a peer message.
      Check(!command.fromDatagram && !command.fromRelay);
      Check(command.text == IPAddress::Format(*sender, false, 2, 0, sender->IsIPv6()).ToStdString());
      if (datagram) Check(command.code == PeerMessageCode);
      return;
    }
    Check(command.fromDatagram == datagram);
    Check(command.fromRelay == relay);
    if (datagram) Check(command.code != SendUdpMessageCode && command.code != HeartbeatCode &&
                        command.code != PeerMessageCode);
    if (command.code == ReachabilityPingCode) Check(relay);
    if (!datagram) return;
    (command.fromRelay ? relaySide : networkSide).Offer(command, now);
  }
  void Log(UText, ListenerLogKind) override {}
};

class QuietWakeOnLanLog : public WOLActivityLoggerBase {
 public:
  void Log(std::int64_t, UText) override {}
  void LogEntry(std::int64_t, UText, const WakeOnLanEntry&) override {}
};

IPAddress LinkLocalHost() {
  const std::uint8_t bytes[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
  return IPAddress::V6(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static RelaySources& relays = *[] {
    auto* sources = new RelaySources();
    sources->Set({RelayAddress()});
    return sources;
  }();
  static const IPAddress lanHost = IPAddress::V4(10, 77, 0, 9);
  static const IPAddress linkLocal = LinkLocalHost();

  CheckingSession session;
  QuietWakeOnLanLog log;
  std::int64_t now = 1'000'000'000'000;
  WakeOnLanForwardTable wakeOnLan(log, [&now] { return now; });
  WakeOnLanConfig config;
  config.forwardingEnabled = true;
  config.ownAddress = IPAddress::V4(10, 77, 0, 2);
  config.subnetAddress = IPAddress::V4(10, 77, 0, 0);
  config.subnetMask = IPAddress::PrefixMask(IPAddress::V4(0, 0, 0, 0), 24, true);
  config.packetsPerSecond = 10;
  wakeOnLan.Configure(config, false);
  PacketDispatcher dispatcher(session, wakeOnLan, relays);

  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  while (end - p >= 3) {
    const std::uint8_t control = p[0];
    std::size_t length = (std::size_t{p[1]} << 8) | p[2];
    p += 3;
    if (length > static_cast<std::size_t>(end - p)) length = static_cast<std::size_t>(end - p);
    now += std::int64_t{control >> 2} * 10'000;
    const IPAddress* sender = &lanHost;
    MessageOrigin origin = MessageOrigin::Datagram;
    switch (control & 3) {
      case 1: sender = &RelayAddress(); break;
      case 2: origin = MessageOrigin::Stream; sender = &RelayAddress(); break;
      case 3: sender = &linkLocal; break;
    }
    session.sender = sender;
    session.origin = origin;
    session.now = now;
    session.peerMessage = length >= 5 && std::memcmp(p, "TVKOM", 5) == 0;
    session.relaySide.Release(now);
    session.networkSide.Release(now);
    dispatcher.Dispatch(UText(reinterpret_cast<const char*>(p), length), *sender, origin, now);
    Check(wakeOnLan.Count() <= wakeOnLan.Capacity());
    p += length;
  }
  return 0;
}
