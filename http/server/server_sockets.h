// The socket calls under the HTTPS server, each turning a failing call into the socket failure
// of its errno, and the poll set one pump pass waits on.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "platform/text_range.h"

// Close-on-exec from its creation.
int CreateSocket(int domain, int type, int protocol);
void SetSocketOption(int descriptor, int level, int name, const void* value, socklen_t length);
void SetIntegerSocketOption(int descriptor, int level, int name, int value);
void SetNonBlocking(int descriptor);
// Closing resets the connection instead of ending it in order.
void SetAbortiveClose(int descriptor);
void BindSocket(int descriptor, const sockaddr* address, socklen_t length);
void ListenSocket(int descriptor, int backlog);
void ConnectSocket(int descriptor, const sockaddr* address, socklen_t length);
// `length` holds the buffer's size and receives the address's.
int AcceptSocket(int descriptor, sockaddr* address, socklen_t* length);
// Each advances the range's begin by the count it returns.
std::size_t ReceiveSocket(int descriptor, MutableUText& range, int flags);
std::size_t SendSocket(int descriptor, UText& range, int flags);
int PollSockets(pollfd* records, nfds_t count, int timeoutMilliseconds);
// 0 the reading direction, 1 the writing one, anything else both.
void ShutdownSocket(int descriptor, int how);

namespace PlatformNoOp {
// The socket layer's start-up step: nothing to do on this platform.
inline int ClientStartStep(int argument) { return argument; }
}  // namespace PlatformNoOp

// Each descriptor once; adding it again widens its events.
class SocketSet {
 public:
  SocketSet();

  // -1 is ignored.
  void Add(int descriptor, short events);
  void AddForReading(int descriptor) { Add(descriptor, POLLIN); }
  void AddForWriting(int descriptor) { Add(descriptor, POLLOUT); }
  // Whole milliseconds of the time-out; without descriptors it sleeps that long.
  void Wait(std::uint64_t timeoutMicroseconds);
  bool IsReadable(int descriptor) const { return Returned(descriptor, POLLIN); }
  bool IsWritable(int descriptor) const { return Returned(descriptor, POLLOUT); }
  bool IsEmpty() const { return records_.empty(); }

 private:
  bool Returned(int descriptor, short event) const;

  // By descriptor: its record's place plus one, 0 for none (descriptors are small numbers).
  std::vector<std::uint32_t> positions_;
  std::vector<pollfd> records_;
};

// One descriptor: waits and answers whether it became readable (writable).
bool WaitUntilReadable(int descriptor, std::uint64_t timeoutMicroseconds);
bool WaitUntilWritable(int descriptor, std::uint64_t timeoutMicroseconds);
