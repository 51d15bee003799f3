// What one message of the listen port means: a relay command, a peer message or a
// wake-on-LAN packet, told apart by tag and length and checked before anything is posted.
// Datagrams may come from any host of the network; the persistent connection's stream comes
// from the relay, so the commands that make the agent send, speak for a peer or change the
// connection's heartbeat are taken only from the stream, and the relay's reachability ping and
// wake-on-LAN forward requests only from the stream or the relay's own address.
#pragma once

#include <cstdint>

#include "agent/net/listener_ports.h"
#include "agent/net/relay_sources.h"
#include "agent/net/wake_on_lan.h"
#include "platform/net/ip_address.h"

// Client command codes that the listener treats apart.
enum ListenerCommandCode : std::uint32_t {
  HighestCommandCode = 30,  // no relay command carries a code above this
  ReachabilityPingCode = 25,
  SendUdpMessageCode = 26,
  HeartbeatCode = 27,
  PeerMessageCode = 29,
};

enum class MessageOrigin {
  Datagram,
  Stream,
};

// Whether the agent acts on a relay command of this code; others are dropped as they arrive,
// so that they take no room among the commands that wait and no pass of the service loop.
bool IsActedOnCommandCode(std::uint32_t code);

class PacketDispatcher {
 public:
  static constexpr std::size_t RecentIdCount = 5;

  PacketDispatcher(ListenerSession& session, WakeOnLanForwardTable& wakeOnLan,
                   const RelaySources& relays = TheRelaySources());

  // `sender`: the datagram's source, IPv4 in plain form (the stream's peer for the stream).
  void Dispatch(UText message, const IPAddress& sender, MessageOrigin origin, std::int64_t now);

 private:
  // Records the id; true when it was among the last five recorded for the relay, or for the
  // other hosts: ids another host sends do not push out the relay's, nor stand in for its next.
  bool IsRecent(std::uint32_t id, bool fromRelay);
  void DispatchCommand(UText message, UText tag, const IPAddress& sender, MessageOrigin origin);
  bool FromRelay(const IPAddress& sender, MessageOrigin origin) const {
    return origin == MessageOrigin::Stream || relays_.Contains(sender);
  }
  void DispatchPeerMessage(UText message, const IPAddress& sender, MessageOrigin origin);

  ListenerSession& session_;
  WakeOnLanForwardTable& wakeOnLan_;
  const RelaySources& relays_;
  struct RecentIds {
    std::uint32_t ids[RecentIdCount] = {};
    std::size_t count = 0;
  };
  RecentIds relayIds_;
  RecentIds otherIds_;
};
