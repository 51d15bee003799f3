// What one message of the listen port means: a relay command, a peer message or a
// wake-on-LAN packet, told apart by tag and length and checked before anything is posted.
// Datagrams may come from any host of the network; the persistent connection's stream comes
// from the relay, so the commands that make the agent send or speak for a peer are taken only
// from the stream.
#pragma once

#include <cstdint>

#include "agent/net/listener_ports.h"
#include "agent/net/wake_on_lan.h"
#include "platform/net/ip_address.h"

// Client command codes that the listener treats apart.
enum ListenerCommandCode : std::uint32_t {
  HighestShortCommandCode = 30,  // "TVK10" carries no code above this
  SendUdpMessageCode = 26,
  PeerMessageCode = 29,
};

enum class MessageOrigin {
  Datagram,
  Stream,
};

class PacketDispatcher {
 public:
  static constexpr std::size_t RecentIdCount = 5;

  PacketDispatcher(ListenerSession& session, WakeOnLanForwardTable& wakeOnLan);

  // `sender`: the datagram's source, IPv4 in plain form (the stream's peer for the stream).
  void Dispatch(UText message, const IPAddress& sender, MessageOrigin origin, std::int64_t now);

 private:
  // Records the id; true when it was among the last five recorded.
  bool IsRecent(std::uint32_t id);
  void DispatchCommand(UText message, UText tag, MessageOrigin origin);
  void DispatchPeerMessage(UText message, const IPAddress& sender, MessageOrigin origin);

  ListenerSession& session_;
  WakeOnLanForwardTable& wakeOnLan_;
  std::uint32_t recentIds_[RecentIdCount] = {};
  std::size_t recentCount_ = 0;
};
