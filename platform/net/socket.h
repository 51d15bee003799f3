// Sockets: opening and closing descriptors and waiting on one with poll (every descriptor is
// close-on-exec from its creation; time-outs are in microseconds), and the Socket object: an
// owned descriptor with its family, time-out, type and protocol, the error number its last
// operation left, and an abort that lets another thread (a transfer watchdog) close it for good.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "data/sharing/recursive_mutex.h"
#include "platform/net/socket_address.h"

// What a caller fills and hands to Socket::Create.
struct SocketOptions {
  SocketOptions();

  void SetIPv4() { family = AF_INET; }
  void SetIPv6() { family = AF_INET6; }
  void SetTimeout(std::int64_t microseconds) { timeout = microseconds; }
  void SetStream() {
    type = SOCK_STREAM;
    protocol = IPPROTO_TCP;
  }
  void SetDatagram() {
    type = SOCK_DGRAM;
    protocol = 0;
  }
  void SetDualStack(bool value) { dualStack = value; }
  void SetOpenOnCreate() { openOnCreate = true; }
  // Copied into the socket; nothing here reads it (listeners keep their backlog in it).
  void SetBacklog(std::int32_t value) { extraValue = value; }

  std::uint16_t family = AF_INET;
  std::int64_t timeout = 30000000;  // 0: none
  std::int32_t type = SOCK_STREAM;
  std::int32_t protocol = IPPROTO_TCP;
  bool dualStack = true;
  bool openOnCreate = false;
  std::int32_t extraValue = 0;
  SocketAddress address;  // 0.0.0.0 port 0
};

class Socket {
 public:
  // A descriptor of the family (or a dual-stack IPv6 one serving IPv4-mapped peers too, when
  // asked for and available), or -1 with errno set; EAFNOSUPPORT when the socket system does
  // not offer the family. A positive time-out bounds every send and receive.
  static int Open(int family, std::int64_t timeoutMicroseconds, int socketType, int protocol, bool dualStack);

  // Returned even when opening failed: the caller tests Descriptor and reports LastError.
  static std::unique_ptr<Socket> Create(const SocketOptions& options);
  // A copy takes the options of `other` (and its peer address), never its descriptor: it
  // starts closed, and a copy of an aborted socket is not aborted.
  Socket(const Socket& other);
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // Closes without abort, then opens for the stored family (IPv6 when dual stack is asked
  // for and available). LastError: the open's error number or 0.
  void Reopen();
  // A descriptor usable for `family`: an aborted socket only answers whether one is still
  // open; a dual-stack IPv6 one serves IPv4 too; otherwise it is reopened for the family.
  bool EnsureOpen(int family);
  // Opens for the address's family when closed; a failed connect closes the descriptor.
  bool Connect(const SocketAddress& address);
  // -1 and EBADF without a descriptor.
  ssize_t SendTo(const void* bytes, std::size_t length, int flags, const SocketAddress& address);
  bool SetBroadcast(bool value);
  // Shuts down and closes an open descriptor. `abort` is kept once set: EnsureOpen then never
  // opens the socket again; the reason given with the first abort is kept too. An abort only
  // shuts the descriptor down; its number is released by the owner's next Close (or the end
  // of the socket).
  void Close(bool abort, std::int32_t reason = 0);

  int Descriptor() const { return descriptor_.load(); }
  int LastError() const { return lastError_.load(); }
  int Family() const { return family_; }
  bool IsDualStack() const { return isDualStack_; }
  bool IsConnected() const { return connected_.load(); }
  bool IsAborted() const { return aborted_.load(); }
  std::int32_t AbortReason() const { return abortReason_.load(); }
  bool Broadcast() const { return broadcast_; }
  std::int32_t ExtraValue() const { return extraValue_; }
  const SocketAddress& Peer() const { return peer_; }
  std::int64_t Timeout() const { return timeout_; }

 private:
  explicit Socket(const SocketOptions& options);
  void CloseLocked(bool abort, std::int32_t reason);

  std::uint16_t family_;
  std::int64_t timeout_;
  std::int32_t type_;
  std::int32_t protocol_;
  bool dualStack_;
  bool isDualStack_ = false;
  std::int32_t extraValue_;
  SocketAddress peer_;
  // Written by the owner and by a thread that aborts it.
  std::atomic<int> lastError_{EBADF};
  std::atomic<int> descriptor_{-1};
  // Shut down by an abort, closed by the owner's next Close.
  int pendingClose_ = -1;
  std::atomic<bool> connected_{false};
  bool broadcast_ = false;
  std::atomic<bool> aborted_{false};
  std::atomic<std::int32_t> abortReason_{0};
  RecursiveMutex mutex_;
};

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
