/*
 * Wraps the system's socket calls so that a result of -1 becomes an exception, and keeps the list
 * of descriptors for poll. A SocketSet is filled with Add, waited on once with Wait and then asked
 * per descriptor; its answers are those of the latest Wait. WaitUntilReadable and
 * WaitUntilWritable do these three steps for a single descriptor.
 */
#include "http/server/server_sockets.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/net/socket_errors.h"

int CreateSocket(int domain, int type, int protocol) {
  const int descriptor = CheckSocketResult(::socket(domain, type, protocol));
  ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

void SetSocketOption(int descriptor, int level, int name, const void* value, socklen_t length) {
  CheckSocketResult(::setsockopt(descriptor, level, name, value, length));
}

void SetIntegerSocketOption(int descriptor, int level, int name, int value) {
  SetSocketOption(descriptor, level, name, &value, sizeof value);
}

void SetNonBlocking(int descriptor) {
  int on = 1;
  CheckSocketResult(::ioctl(descriptor, FIONBIO, &on));
}

// Lingering switched on with a time of zero makes close discard unsent data and send a reset.
void SetAbortiveClose(int descriptor) {
  linger value{};
  value.l_onoff = 1;
  value.l_linger = 0;
  SetSocketOption(descriptor, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

void BindSocket(int descriptor, const sockaddr* address, socklen_t length) {
  CheckSocketResult(::bind(descriptor, address, length));
}

void ListenSocket(int descriptor, int backlog) { CheckSocketResult(::listen(descriptor, backlog)); }

// On a non-blocking socket a connection still being set up also ends in the exception, with
// EINPROGRESS as its errno.
void ConnectSocket(int descriptor, const sockaddr* address, socklen_t length) {
  CheckSocketResult(::connect(descriptor, address, length));
}

int AcceptSocket(int descriptor, sockaddr* address, socklen_t* length) {
  // Close-on-exec like every other descriptor: programs the agent starts must not keep a
  // client's connection open.
  return CheckSocketResult(::accept4(descriptor, address, length, SOCK_CLOEXEC));
}

// An inverted range counts as empty. A result of 0 means that a stream peer has ended its sending,
// or that the range had no room, so callers should pass a range that is not empty. On a
// non-blocking socket, having nothing to read is thrown like other errors.
std::size_t ReceiveSocket(int descriptor, MutableUText& range, int flags) {
  const std::size_t size = range.end > range.begin ? static_cast<std::size_t>(range.end - range.begin) : 0;
  const ssize_t received = ::recv(descriptor, range.begin, size, flags);
  if (received == -1) ThrowLastSocketError();
  const auto count = static_cast<std::size_t>(received);
  range.begin += count;
  return count;
}

// The system may take fewer bytes than offered: if 4 of 10 go out, the range is left holding the
// other 6 and can be passed again.
std::size_t SendSocket(int descriptor, UText& range, int flags) {
  const std::size_t size = range.end > range.begin ? static_cast<std::size_t>(range.end - range.begin) : 0;
  // A peer that went away is an error of this call, not a signal to the process.
  const ssize_t sent = ::send(descriptor, range.begin, size, flags | MSG_NOSIGNAL);
  if (sent == -1) ThrowLastSocketError();
  const auto count = static_cast<std::size_t>(sent);
  range.begin += count;
  return count;
}

// Returns how many records have events, 0 when the time ran out; a negative time-out waits without
// limit.
int PollSockets(pollfd* records, nfds_t count, int timeoutMilliseconds) {
  return CheckSocketResult(::poll(records, count, timeoutMilliseconds));
}

void ShutdownSocket(int descriptor, int how) {
  const int direction = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  CheckSocketResult(::shutdown(descriptor, direction));
}

SocketSet::SocketSet() { records_.reserve(100); }

void SocketSet::Add(int descriptor, short events) {
  if (descriptor < 0) return;
  const auto index = static_cast<std::size_t>(descriptor);
  // Growing at least to double keeps rising descriptors from causing a resize each. In an empty
  // set, adding descriptor 7 makes 8 places and sets the last to 1, the first record plus one. The
  // resize has to precede the reference taken below, which it would invalidate.
  if (index >= positions_.size()) positions_.resize(std::max<std::size_t>(index + 1, 2 * positions_.size()), 0);
  std::uint32_t& position = positions_[index];
  if (position == 0) {
    records_.push_back(pollfd{descriptor, events, 0});
    position = static_cast<std::uint32_t>(records_.size());
  } else {
    records_[position - 1].events = static_cast<short>(records_[position - 1].events | events);
  }
}

// Rounds down: 1,500 microseconds wait 1 millisecond, and 999 only look without waiting. Longer
// times than poll's int can hold are cut to INT_MAX.
void SocketSet::Wait(std::uint64_t timeoutMicroseconds) {
  const std::uint64_t milliseconds = timeoutMicroseconds / 1000;
  const int limit = milliseconds > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(milliseconds);
  // Cleared first, so that a poll that throws leaves no answers from an earlier wait.
  for (pollfd& record : records_) record.revents = 0;
  if (!records_.empty()) {
    PollSockets(records_.data(), records_.size(), limit);
  } else if (limit > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(limit));
  }
}

// A descriptor that was never added answers false. So does one for which poll reported only
// POLLERR or POLLHUP, since just the asked bit is tested.
bool SocketSet::Returned(int descriptor, short event) const {
  if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= positions_.size()) return false;
  const std::uint32_t position = positions_[static_cast<std::size_t>(descriptor)];
  return position != 0 && (records_[position - 1].revents & event) != 0;
}

// A negative descriptor is not added, so the call sleeps for the time-out and returns false.
bool WaitUntilReadable(int descriptor, std::uint64_t timeoutMicroseconds) {
  SocketSet set;
  set.AddForReading(descriptor);
  set.Wait(timeoutMicroseconds);
  return set.IsReadable(descriptor);
}

bool WaitUntilWritable(int descriptor, std::uint64_t timeoutMicroseconds) {
  SocketSet set;
  set.AddForWriting(descriptor);
  set.Wait(timeoutMicroseconds);
  return set.IsWritable(descriptor);
}
