// Opening and closing socket descriptors, and waiting on one with poll. Every descriptor is
// close-on-exec from its creation; time-outs are in microseconds.
#pragma once

#include <cstdint>

namespace Socket {
// A descriptor of the family (or a dual-stack IPv6 one serving IPv4-mapped peers too, when
// asked for and available), or -1 with errno set; EAFNOSUPPORT when the socket system does
// not offer the family. A positive time-out bounds every send and receive.
int Open(int family, std::int64_t timeoutMicroseconds, int socketType, int protocol, bool dualStack);
}  // namespace Socket

// The close result; never raises.
int CloseSocketNoThrow(int descriptor) noexcept;

// The calling thread's errno.
int LastSocketError();

enum class SocketEvent : short { Readable = 1, Writable = 2 };

enum class SocketWait {
  Ready,     // the event, an error or a hang-up is pending
  TimedOut,
  Failed,    // poll failed; LastSocketError tells why (EINTR for a signal)
};

// Waits up to `timeoutMilliseconds` (negative: without limit) for the event on a descriptor.
SocketWait WaitForSocket(int descriptor, SocketEvent event, int timeoutMilliseconds);
