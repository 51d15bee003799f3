// What the UDP listener needs of the objects around it, which live in later targets: the UI
// session that takes its commands and log lines, the persistent relay connection whose socket
// shares the listener's descriptor list, and the peer-sharing group membership of each
// listening socket. The UI session wires real ones in; the neutral ones stand in meanwhile.
#pragma once

#include "platform/threads/event.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_range.h"

// The listening sockets and, while connected, the persistent connection's socket. An entry of
// -1 is a socket the persistent connection has taken back.
using ListenDescriptors = std::vector<int>;

// What a relay command, a peer message or a stream message becomes.
struct ListenerCommand {
  static constexpr std::size_t DataCapacity = 384;

  std::uint32_t code = 0;
  std::uint32_t param1 = 0;
  std::uint32_t param2 = 0;
  std::uint32_t id = 0;
  std::string text;
  // Valid bytes of `data`: 0 for the short commands, otherwise the copied data length.
  // Handlers read only these (param1 and param2 carry the packet's own numbers).
  std::uint32_t dataLength = 0;
  std::uint8_t data[DataCapacity] = {};
  // A relay command that came by datagram, from any host of the network, rather than over the
  // relay's stream: the session spaces these.
  bool fromDatagram = false;
  // Over the relay's stream, or by datagram from the relay's own address: spaced apart from
  // what other hosts send, so that they cannot crowd the relay out.
  bool fromRelay = false;
};

enum class ListenerLogKind {
  AgentLog = 0,  // written to the agent's log
  Debug = 1,     // emitted as a debug message
};

class ListenerSession {
 public:
  virtual ~ListenerSession() = default;
  virtual void PostCommand(const ListenerCommand& command) = 0;
  virtual void Log(UText text, ListenerLogKind kind) = 0;
};

// Why the listener closes the persistent connection's socket.
enum class StreamCloseReason : std::int32_t {
  OrderlyClose = 3,  // the stream read returned 0 bytes
  Shutdown = 5,      // the listener shuts down
};

// Set by any thread that changes what the listener's thread has to do (the persistent
// connection marked, configured or reset, a message for the UI clients): that thread sleeps
// between passes while nothing is due and wakes on this, on its sockets or on the stop.
Event& ListenerWakeEvent();

class PersistentConnectionLink {
 public:
  virtual ~PersistentConnectionLink() = default;
  // The step has work on a timer (opening, heartbeats, retries, a reset) and needs the
  // listener's regular passes; false while the connection is off or disabled.
  virtual bool NeedsRegularPolls() const { return false; }
  // The connection's step; may add its socket to the list or remove it.
  virtual void Poll(ListenDescriptors& descriptors, ListenerSession& session) = 0;
  // The connection has an open socket and it is `descriptor`.
  virtual bool IsSocket(int descriptor) const = 0;
  virtual bool IsConnected() const = 0;
  // Removes the connection's socket from the list and closes it.
  virtual void CloseSocket(ListenDescriptors& descriptors, StreamCloseReason reason) = 0;
  // Closes the connection; when it is enabled and the list holds exactly one descriptor, keeps
  // that descriptor and leaves -1 in its entry.
  virtual void ParkListenSocket(ListenDescriptors& descriptors) = 0;
  // A parked listening socket is held.
  virtual bool IsSocketOpen() const = 0;
  // Hands the parked socket over (-1 when none) and keeps none.
  virtual int ReleaseSocket() = 0;
};

// The peer-sharing multicast group on a listening socket.
class PeerGroupMembership {
 public:
  virtual ~PeerGroupMembership() = default;
  virtual void LeaveMulticastGroup(int descriptor) = 0;
  virtual void JoinMulticastGroup(int descriptor) = 0;
};

// Without a persistent connection: never connected, nothing parked.
class NoPersistentConnection : public PersistentConnectionLink {
 public:
  void Poll(ListenDescriptors&, ListenerSession&) override {}
  bool IsSocket(int) const override { return false; }
  bool IsConnected() const override { return false; }
  void CloseSocket(ListenDescriptors&, StreamCloseReason) override {}
  void ParkListenSocket(ListenDescriptors&) override {}
  bool IsSocketOpen() const override { return false; }
  int ReleaseSocket() override { return -1; }
};

// Without peer sharing: the sockets join nothing.
class NoPeerGroupMembership : public PeerGroupMembership {
 public:
  void LeaveMulticastGroup(int) override {}
  void JoinMulticastGroup(int) override {}
};
