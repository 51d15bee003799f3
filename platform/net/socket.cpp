// Socket descriptors: creation with send and receive time-outs (struct timeval, the form the
// socket options take), dual-stack IPv6, and waiting on one descriptor with poll, which has
// no limit on descriptor numbers.
#include "platform/net/socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/socket_system.h"

int Socket::Open(int family, std::int64_t timeoutMicroseconds, int socketType, int protocol, bool dualStack) {
  if (!SocketSystem::IsInitialized() || !SocketSystem::FamilyAvailable(family)) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  bool dual = dualStack && SocketSystem::DualStackAvailable();
  if (dual) family = AF_INET6;
  int descriptor = socket(family, socketType | SOCK_CLOEXEC, protocol);
  if (descriptor < 0) return -1;
  if (timeoutMicroseconds > 0) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeoutMicroseconds / 1000000);
    limit.tv_usec = static_cast<suseconds_t>(timeoutMicroseconds % 1000000);
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  if (dual) {
    int off = 0;
    setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  return descriptor;
}

int CloseSocketNoThrow(int descriptor) noexcept { return close(descriptor); }

int LastSocketError() { return errno; }

SocketWait WaitForSocket(int descriptor, SocketEvent event, int timeoutMilliseconds) {
  pollfd entry{};
  entry.fd = descriptor;
  entry.events = event == SocketEvent::Readable ? POLLIN : POLLOUT;
  int rc = poll(&entry, 1, timeoutMilliseconds < 0 ? -1 : timeoutMilliseconds);
  if (rc < 0) return SocketWait::Failed;
  return rc == 0 ? SocketWait::TimedOut : SocketWait::Ready;
}
