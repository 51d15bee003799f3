// Binding the listen port, the poll pass and the reading of datagrams and of the stream.
#include "agent/net/udp_listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "agent/net/packet_fields.h"
#include "platform/net/host_resolver.h"
#include "platform/net/socket.h"

namespace {

// The local port a socket is bound to; 0 when it has none or cannot tell.
std::uint16_t BoundPort(int descriptor) {
  // sockaddr_storage has room for either family, and the family that getsockname fills in decides
  // which layout is read. The port is stored in network byte order.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a state added
// without a name.
const char* ListenerStateName(ListenerState state) {
  switch (state) {
    case ListenerState::NotListening: return "NotListening";
    case ListenerState::StartupFailed: return "StartupFailed";
    case ListenerState::InvalidSocket: return "InvalidSocket";
    case ListenerState::SocketError: return "SocketError";
    case ListenerState::BindFailed: return "BindFailed";
    case ListenerState::IoctlFailed: return "IoctlFailed";
    case ListenerState::RecvFailed: return "RecvFailed";
    case ListenerState::ConnectionClosed: return "ConnectionClosed";
  }
  return "Unknown";
}

// Each resolved address is tried by itself: a failure is noted in the status and the loop goes on,
// so one family failing does not cost the listener the other.
UdpBindResult BindUdpListener(unsigned familyMode, std::uint16_t port) {
  bool dualStack = false;
  if (SocketSystem::Check() && familyMode != IPv4Only) {
    familyMode = IPv6Only;
    dualStack = true;
  }
  HostResolver resolver(UText(), port, familyMode, dualStack, AI_PASSIVE, IPPROTO_UDP, SOCK_DGRAM);
  SocketAddressList* addresses = nullptr;
  // The body is empty because each call advances the resolver, until it reports family 0. The list
  // may still be null then, which the loop below allows for.
  while (ResolveHostAddresses(resolver, addresses, false).family != 0) {
  }
  UdpBindResult result;
  for (SocketAddress* address = addresses ? addresses->First() : nullptr; address;
       address = SocketAddressList::Next(address)) {
    const int family = address->Family();
    if (family != AF_INET && family != AF_INET6) continue;
    const int descriptor = Socket::Open(family, 0, SOCK_DGRAM, IPPROTO_UDP, dualStack);
    if (descriptor == -1) {
      // A later success does not reset the status, so callers tell success by the flags or the
      // descriptors and read the status only when nothing was bound.
      result.status = ListenerState::InvalidSocket;
      continue;
    }
    if (::bind(descriptor, address->Address(), address->length) != 0) {
      result.status = ListenerState::BindFailed;
      // A descriptor enters the result only once it is bound and non-blocking, so every earlier
      // exit has to close it here.
      CloseSocketNoThrow(descriptor);
      continue;
    }
    int nonBlocking = 1;
    // ReceivePackets reads a marked descriptor until recvfrom reports that nothing is left. On a
    // blocking socket that last read would hold up the whole pass.
    if (::ioctl(descriptor, FIONBIO, &nonBlocking) != 0) {
      result.status = ListenerState::IoctlFailed;
      CloseSocketNoThrow(descriptor);
      continue;
    }
    result.descriptors.push_back(descriptor);
    // A dual-stack socket sets only this flag; `ipv6` and `ipv4` stay false although it serves
    // both.
    if (dualStack) {
      result.dualStack = true;
    } else if (family == AF_INET6) {
      result.ipv6 = true;
    } else {
      result.ipv4 = true;
    }
  }
  return result;
}

bool OpenUdpListenerSocket(unsigned familyMode, std::uint16_t port, int& descriptor) {
  UdpBindResult bound = BindUdpListener(familyMode, port);
  descriptor = -1;
  if (!bound.descriptors.empty()) {
    descriptor = bound.descriptors.back();
    // Removing the chosen socket leaves just the ones to close in the list. The caller owns the
    // one handed out.
    bound.descriptors.pop_back();
  }
  for (const int other : bound.descriptors) CloseSocketNoThrow(other);
  return bound.dualStack || bound.ipv6 || bound.ipv4;
}

// The table keeps a reference to the logger and the dispatcher is given the table, so the members
// must stay declared in the order logger, table, dispatcher. An empty clock makes the table use
// the system's current time.
UdpListener::UdpListener(ListenerSession& session, PersistentConnectionLink& connection, PeerGroupMembership& peers,
                         WakeOnLanForwardTable::Clock clock)
    : session_(session),
      connection_(connection),
      peers_(peers),
      wakeOnLan_(wakeOnLanLogger_, std::move(clock)),
      dispatcher_(session, wakeOnLan_) {}

UdpListener::~UdpListener() {
  // The state is set directly because SetListenerState would also log it.
  state_ = ListenerState::NotListening;
  try {
    ShutdownListener();
  } catch (const std::exception&) {
    // Destruction must not fail; the descriptors are closed by then or lost with the process.
  }
}

void UdpListener::SetListenerState(ListenerState state) {
  state_ = state;
  Log(UText(std::string("ListenerState: ") + ListenerStateName(state)));
}

void UdpListener::ShutdownListener() {
  // The connection is handed the list to close its stream, so this has to be finished before the
  // loop walks the same list.
  if (connection_.IsConnected()) connection_.CloseSocket(descriptors_, StreamCloseReason::Shutdown);
  for (const int descriptor : descriptors_) {
    // The group is left while the descriptor is still open; after the close its number could
    // already belong to another file.
    peers_.LeaveMulticastGroup(descriptor);
    if (descriptor != -1) CloseSocketNoThrow(descriptor);
    Log("ShutdownListener");
  }
  // Clearing makes a second call harmless, such as the destructor's after Close: no descriptor
  // number is closed twice.
  descriptors_.clear();
}

// The connection's own socket is reused if it is bound to the listen port, and then no other is
// opened. Otherwise new sockets are bound. Whichever they are, they are added to the list and
// joined to the multicast group.
void UdpListener::SetupListener(unsigned familyMode) {
  std::vector<int> opened;
  if (connection_.IsSocketOpen()) {
    // The released descriptor now belongs to this method, so both branches below either keep it or
    // close it.
    const int adopted = connection_.ReleaseSocket();
    // A socket parked before registration named another port would keep the agent deaf on
    // the port the relay now uses.
    if (adopted != -1 && BoundPort(adopted) == listenPort_) {
      Log("Setup Listener success: reusing existing socket.");
      opened.push_back(adopted);
    } else if (adopted != -1) {
      CloseSocketNoThrow(adopted);
    }
  }
  if (opened.empty()) {
    const UdpBindResult bound = BindUdpListener(familyMode, listenPort_);
    if (bound.dualStack) {
      Log("SetupListener success: IPV4/6");
    } else if (bound.ipv6 && bound.ipv4) {
      Log("SetupListener success: IPV4 and IPV6");
    } else if (bound.ipv6) {
      Log("SetupListener success: IPV6");
    } else if (bound.ipv4) {
      Log("SetupListener success: IPV4");
    } else {
      // Only a failure changes the state here. The status may still be NotListening if there was
      // no address to try.
      SetListenerState(bound.status);
      Log("ShutdownListener");
    }
    opened = bound.descriptors;
  }
  for (const int descriptor : opened) {
    descriptors_.push_back(descriptor);
    // An adopted socket may already be a member from earlier use, so it leaves first and joins
    // from the same starting point as a new one.
    peers_.LeaveMulticastGroup(descriptor);
    peers_.JoinMulticastGroup(descriptor);
  }
  connection_.Poll(descriptors_, session_);
}

// The event is created on the first call, which C++ makes thread-safe, and all callers share this
// one instance.
Event& ListenerWakeEvent() {
  static Event wake;
  return wake;
}

// The order matters. The connection is given the sockets to park before the shutdown closes what
// remains in the list, and the port is stored before SetupListener, which compares the parked
// socket with it and binds to it.
bool UdpListener::Reconfigure(std::uint16_t port, const WakeOnLanConfig& wakeOnLan, unsigned familyMode) {
  connection_.ParkListenSocket(descriptors_);
  ShutdownListener();
  listenPort_ = port;
  SetupListener(familyMode);
  ConfigureWakeOnLan(wakeOnLan);
  return !descriptors_.empty();
}

void UdpListener::ConfigureWakeOnLan(const WakeOnLanConfig& config) {
  if (!config.forwardingEnabled) {
    wakeOnLan_.Deactivate();
    wakeOnLanLogger_.enabled = false;
  } else {
    // The logger's flag still holds the previous setting here. If it were updated first, a change
    // of the debug flag alone would look like no change to the table.
    wakeOnLan_.Configure(config, wakeOnLanLogger_.enabled);
    wakeOnLanLogger_.enabled = config.debugLogging;
  }
  wakeOnLanLogger_.session = &session_;
}

void UdpListener::Poll(std::int64_t now) {
  connection_.Poll(descriptors_, session_);
  // The connection's step can change the list, so it is checked only afterwards. With no
  // descriptors there are no wake-on-LAN sends either.
  if (descriptors_.empty()) return;
  wakeOnLan_.CorrectClock(now);
  // Sending starts only after a successful read, so packets already waiting are taken into account
  // first. The table calls the lambda after each send to read again, with the same time, and a
  // failure there counts like one in the first read.
  const bool received =
      ReceivePackets(now) && wakeOnLan_.SendStep(now, listenPort_, [this, now] { return ReceivePackets(now); });
  if (!received) {
    SetListenerState(ListenerState::RecvFailed);
    ShutdownListener();
  }
}

bool UdpListener::ReceivePackets(std::int64_t now) {
  // Descriptors that the last poll found ready and that have not been read since; only the
  // first found after a poll is unmarked, the others are read until they are drained.
  std::vector<int> ready;
  StreamAssembly stream;
  for (;;) {
    // The search runs over the current list, not over the marks, so a descriptor that dispatching
    // has closed and removed is not read again. As an example, let 5 and 6 both be ready: 5 is
    // read once and unmarked, then 6 is read until it would block, which ends the call. What is
    // left on 5 waits for the next call.
    auto marked = std::find_if(descriptors_.begin(), descriptors_.end(), [&](int d) {
      return d != -1 && std::find(ready.begin(), ready.end(), d) != ready.end();
    });
    int descriptor = marked != descriptors_.end() ? *marked : -1;
    if (descriptor == -1) {
      std::vector<pollfd> watched;
      for (const int d : descriptors_) {
        if (d != -1) watched.push_back({d, POLLIN, 0});
      }
      if (watched.empty()) return true;
      // A timeout of 0 only asks for the present state, so the session thread is never held up
      // here.
      const int count = ::poll(watched.data(), watched.size(), 0);
      if (count == 0) return true;
      // An interrupted poll ends the call as a success, since the next pass polls again; other
      // errors count as a failed receive.
      if (count < 0) return errno == EINTR;
      ready.clear();
      for (const pollfd& entry : watched) {
        // POLLNVAL means a number in the list is not an open descriptor, which fails the whole
        // pass.
        if (entry.revents & POLLNVAL) return false;
        // Error and hang-up events also count as ready, so that recvfrom picks up and reports what
        // happened.
        if (entry.revents != 0) ready.push_back(entry.fd);
      }
      const auto first = std::find_if(descriptors_.begin(), descriptors_.end(), [&](int d) {
        return d != -1 && std::find(ready.begin(), ready.end(), d) != ready.end();
      });
      if (first == descriptors_.end()) return false;
      descriptor = *first;
      ready.erase(std::find(ready.begin(), ready.end(), descriptor));
    }
    switch (Read(descriptor, now, stream)) {
      case ReadOutcome::ReadMore: break;
      case ReadOutcome::Finished: return true;
      case ReadOutcome::Failed: return false;
    }
  }
}

UdpListener::ReadOutcome UdpListener::Read(int descriptor, std::int64_t now, StreamAssembly& stream) {
  const bool isStream = connection_.IsSocket(descriptor);
  char datagram[ReadSize];
  // A stream read is appended to the bytes kept from the read before. DispatchStream keeps at most
  // 512 of them and the buffer has 1024, so a full read always fits. A datagram longer than 512
  // bytes arrives cut to that length.
  char* buffer = isStream ? stream.bytes + stream.length : datagram;
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = ::recvfrom(descriptor, buffer, ReadSize, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n < 0) {
    const int error = errno;
    // A read error on the stream only ends this call, so a broken relay connection does not shut
    // down the UDP sockets.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EMSGSIZE || isStream) return ReadOutcome::Finished;
    return ReadOutcome::Failed;
  }
  if (n == 0) {
    // Zero bytes mean on the stream that the peer has closed it. For a UDP socket it is an empty
    // datagram, and nothing is dispatched.
    if (isStream) connection_.CloseSocket(descriptors_, StreamCloseReason::OrderlyClose);
    return ReadOutcome::Finished;
  }
  if (isStream) {
    stream.length += static_cast<std::size_t>(n);
    DispatchStream(descriptor, static_cast<std::size_t>(n), now, stream);
  } else {
    IPAddress sender = IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&from));
    // A dual-stack socket sees IPv4 senders in mapped form; the subnet and peer tests need them plain.
    IPAddress::UnmapIPv4(sender);
    dispatcher_.Dispatch(UText(datagram, static_cast<std::size_t>(n)), sender, MessageOrigin::Datagram, now);
  }
  return ReadOutcome::ReadMore;
}

// One read may hold several messages or only part of one, so the text is cut after each end mark.
// With "ab" kept and "cDONEde" read, "abcDONE" is dispatched and "de" is left over.
void UdpListener::DispatchStream(int descriptor, std::size_t readLength, std::int64_t now, StreamAssembly& stream) {
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  IPAddress sender;
  // If the peer's address cannot be obtained, the messages are dispatched with a
  // default-constructed sender.
  if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
    sender = IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&peer));
    IPAddress::UnmapIPv4(sender);
  }
  const UText assembly(stream.bytes, stream.length);
  const char* position = assembly.begin;
  for (;;) {
    const std::ptrdiff_t found = UText::Find(UText(position, assembly.end), PacketFields::EndMark);
    if (found < 0) break;
    // The end mark is four bytes long and stays part of the message.
    const char* end = position + found + 4;
    dispatcher_.Dispatch(UText(position, end), sender, MessageOrigin::Stream, now);
    position = end;
  }
  const std::size_t rest = static_cast<std::size_t>(assembly.end - position);
  // A read that filled its 512 bytes may have stopped inside a message, so the rest moves to the
  // front and the next read continues behind it: 100 bytes left over give a length of 100. The
  // ranges can overlap, hence memmove. The move comes after the loop because the dispatched texts
  // point into this buffer.
  if (readLength == ReadSize && rest <= ReadSize) {
    std::memmove(stream.bytes, position, rest);
    stream.length = rest;
  } else {
    stream.length = 0;
  }
}
