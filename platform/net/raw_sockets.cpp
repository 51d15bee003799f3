// Raw descriptor calls. The wait uses poll, as the rest of the socket layer does, so a
// descriptor of 1024 or more is waited on like any other.
#include "platform/net/raw_sockets.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/net/socket.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_errors.h"

int CreateIcmpSocket(int family) {
  if (family != AF_INET && family != AF_INET6) ThrowLastSocketError();
  const int protocol = family == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
  const int descriptor = Socket::Open(family, 0, SOCK_RAW, protocol, false);
  if (descriptor == -1) throw SocketError(-1);
  return descriptor;
}

void CloseSocket(int descriptor) {
  if (descriptor == -1) return;
  if (CloseSocketNoThrow(descriptor) == -1) ThrowLastSocketError();
}

void SendDatagram(int descriptor, const IPAddress& address, UText bytes) {
  const SocketAddress target = SocketAddress::ForAddress(address, 0);
  if (target.length == 0) ThrowSocketError(EINVAL);
  CheckSocketResult(static_cast<int>(
      ::sendto(descriptor, bytes.begin, bytes.Length(), 0, target.Address(), target.length)));
}

void ReceiveDatagram(int descriptor, MutableUText& buffer, IPAddress& source) {
  sockaddr_in6 from{};
  socklen_t length = sizeof from;
  const ssize_t got =
      ::recvfrom(descriptor, buffer.begin, buffer.Length(), 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (got == -1) {
    if (errno == EAGAIN) return;
    throw SocketError(errno);
  }
  buffer.begin += got;
  source = IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&from));
}

int SelectAndReceive(std::span<const int> descriptors, MutableUText& buffer, std::int64_t timeoutMicroseconds,
                     IPAddress& source) {
  const std::int64_t milliseconds = std::min<std::int64_t>(timeoutMicroseconds / 1000, INT_MAX);
  std::vector<pollfd> entries;
  std::vector<int> indexes;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    if (descriptors[i] == -1) continue;
    entries.push_back(pollfd{descriptors[i], POLLIN, 0});
    indexes.push_back(static_cast<int>(i));
  }
  const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(milliseconds));
  if (ready == -1) ThrowLastSocketError();
  if (ready == 0) return -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].revents == 0) continue;
    ReceiveDatagram(entries[i].fd, buffer, source);
    return indexes[i];
  }
  return -1;
}

void SetHopLimit(int descriptor, bool ipv6, int hops) {
  const std::int32_t value = hops;
  if (ipv6)
    CheckSocketResult(::setsockopt(descriptor, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value));
  else
    CheckSocketResult(::setsockopt(descriptor, IPPROTO_IP, IP_TTL, &value, sizeof value));
}

pid_t CachedProcessId() {
  static const pid_t id = ::getpid();
  return id;
}
