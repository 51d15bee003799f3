// The agent's UDP listener: the sockets of the listen port and, while the persistent relay
// connection is up, its stream, read in one pass by the UI session thread every 100 ms. What
// arrives is dispatched (packet_dispatch.h); the wake-on-LAN table's sends run in the same pass.
#pragma once

#include <cstdint>
#include <vector>

#include "agent/net/listener_ports.h"
#include "agent/net/packet_dispatch.h"
#include "agent/net/wake_on_lan.h"

enum class ListenerState : int {
  NotListening = 0,
  StartupFailed = 1,
  InvalidSocket = 2,
  SocketError = 3,
  BindFailed = 4,
  IoctlFailed = 5,
  RecvFailed = 6,
  ConnectionClosed = 7,
};

// "NotListening", ..., "Unknown" for a value outside the table.
const char* ListenerStateName(ListenerState state);

struct UdpBindResult {
  // The last failure, NotListening when nothing failed or nothing was tried.
  ListenerState status = ListenerState::NotListening;
  bool ipv6 = false;
  bool ipv4 = false;
  bool dualStack = false;
  std::vector<int> descriptors;  // bound and non-blocking
};

// Opens and binds a datagram socket on `port` for each passive address of the mode's
// families: one dual-stack socket when IPv6 is usable and the mode is not IPv4-only.
UdpBindResult BindUdpListener(unsigned familyMode, std::uint16_t port);
// The start-up form for the persistent connection: the last socket bound (the others are
// closed) in `descriptor`, -1 when none; true when any was bound.
bool OpenUdpListenerSocket(unsigned familyMode, std::uint16_t port, int& descriptor);

class UdpListener {
 public:
  static constexpr std::size_t ReadSize = 512;

  UdpListener(ListenerSession& session, PersistentConnectionLink& connection, PeerGroupMembership& peers,
              WakeOnLanForwardTable::Clock clock = {});
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;
  ~UdpListener();

  void Close() { ShutdownListener(); }
  // Reopens on `port` and applies the wake-on-LAN block; true when a socket is listening.
  bool Reconfigure(std::uint16_t port, const WakeOnLanConfig& wakeOnLan, unsigned familyMode);
  void SetupListener(unsigned familyMode);
  void ShutdownListener();
  void SetListenerState(ListenerState state);
  // One pass: the persistent connection's step, everything ready, the wake-on-LAN sends.
  void Poll(std::int64_t now);
  // Reads and dispatches until nothing is ready; false when receiving failed.
  bool ReceivePackets(std::int64_t now);
  void ConfigureWakeOnLan(const WakeOnLanConfig& config);
  // Something in the pass runs on a timer (the persistent connection's steps, wake-on-LAN
  // sends); otherwise only a readable socket or a wake gives the pass work.
  bool NeedsRegularPolls() const { return wakeOnLan_.IsActive() || connection_.NeedsRegularPolls(); }

  ListenerState State() const { return state_; }
  std::uint16_t ListenPort() const { return listenPort_; }
  const ListenDescriptors& Descriptors() const { return descriptors_; }
  const WakeOnLanForwardTable& WakeOnLan() const { return wakeOnLan_; }
  const WOLActivityLogger& WakeOnLanLogger() const { return wakeOnLanLogger_; }

 private:
  enum class ReadOutcome { ReadMore, Finished, Failed };
  // Bytes of the stream kept from one read to the next within one ReceivePackets call.
  struct StreamAssembly {
    char bytes[2 * ReadSize];
    std::size_t length = 0;
  };

  ReadOutcome Read(int descriptor, std::int64_t now, StreamAssembly& stream);
  void DispatchStream(int descriptor, std::size_t readLength, std::int64_t now, StreamAssembly& stream);
  void Log(UText text) { session_.Log(text, ListenerLogKind::AgentLog); }

  ListenerSession& session_;
  PersistentConnectionLink& connection_;
  PeerGroupMembership& peers_;
  ListenerState state_ = ListenerState::NotListening;
  ListenDescriptors descriptors_;
  std::uint16_t listenPort_ = 0;
  WOLActivityLogger wakeOnLanLogger_;
  WakeOnLanForwardTable wakeOnLan_;
  PacketDispatcher dispatcher_;
};
