// The Socket object: every operation leaves its error number behind instead of raising.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/net/socket.h"
#include "platform/net/socket_system.h"

namespace {

SocketAddress AnyIPv4Address() {
  SocketAddress address;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  std::memcpy(&address.storage, &any, sizeof any);
  address.length = sizeof any;
  address.sourceFamily = AF_INET;
  return address;
}

}  // namespace

SocketOptions::SocketOptions() : address(AnyIPv4Address()) {}

Socket::Socket(const SocketOptions& options)
    : family_(options.family),
      timeout_(options.timeout),
      type_(options.type),
      protocol_(options.protocol),
      dualStack_(options.dualStack),
      extraValue_(options.extraValue),
      peer_(options.address) {}

Socket::Socket(const Socket& other)
    : family_(other.family_),
      timeout_(other.timeout_),
      type_(other.type_),
      protocol_(other.protocol_),
      dualStack_(other.dualStack_),
      extraValue_(other.extraValue_),
      peer_(other.peer_) {}

std::unique_ptr<Socket> Socket::Create(const SocketOptions& options) {
  std::unique_ptr<Socket> socket(new Socket(options));
  if (options.openOnCreate) socket->Reopen();
  return socket;
}

Socket::~Socket() { Close(false); }

void Socket::Reopen() {
  ScopedRecursiveLock lock(mutex_);
  CloseLocked(false, 0);
  const bool dual = dualStack_ && SocketSystem::DualStackAvailable();
  const int family = dual ? AF_INET6 : family_;
  const int descriptor = Open(family, timeout_, type_, protocol_, dualStack_);
  if (descriptor < 0) {
    lastError_ = errno;
    return;
  }
  family_ = static_cast<std::uint16_t>(family);
  isDualStack_ = dual;
  descriptor_ = descriptor;
  lastError_ = 0;
}

bool Socket::EnsureOpen(int family) {
  ScopedRecursiveLock lock(mutex_);
  if (aborted_) return descriptor_ != -1;
  if (descriptor_ == -1) {
    family_ = static_cast<std::uint16_t>(family);
    Reopen();
    return descriptor_ != -1;
  }
  if (family_ == family) return true;
  if (isDualStack_) return true;
  CloseLocked(false, 0);
  family_ = static_cast<std::uint16_t>(family);
  Reopen();
  return descriptor_ != -1;
}

bool Socket::Connect(const SocketAddress& address) {
  lastError_ = EBADF;
  if (descriptor_ == -1 && !EnsureOpen(address.Family())) return false;
  peer_.CopyFrom(address);
  const int descriptor = descriptor_;
  const bool connected = ::connect(descriptor, address.Address(), address.length) == 0;
  connected_ = connected;
  if (connected) {
    lastError_ = 0;
    return true;
  }
  lastError_ = errno;
  // Closed without shutdown; an abort meanwhile may have closed it already.
  int expected = descriptor;
  if (descriptor_.compare_exchange_strong(expected, -1)) CloseSocketNoThrow(descriptor);
  return false;
}

ssize_t Socket::SendTo(const void* bytes, std::size_t length, int flags, const SocketAddress& address) {
  lastError_ = EBADF;
  const int descriptor = descriptor_;
  if (descriptor == -1) return -1;
  const ssize_t sent = ::sendto(descriptor, bytes, length, flags, address.Address(), address.length);
  lastError_ = sent == -1 ? errno : 0;
  return sent;
}

bool Socket::SetBroadcast(bool value) {
  lastError_ = EBADF;
  const int descriptor = descriptor_;
  if (descriptor == -1) return false;
  const std::int32_t option = value ? 1 : 0;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &option, sizeof option) != 0) {
    lastError_ = errno;
    return false;
  }
  broadcast_ = value;
  lastError_ = 0;
  return true;
}

void Socket::Close(bool abort, std::int32_t reason) {
  ScopedRecursiveLock lock(mutex_);
  CloseLocked(abort, reason);
}

void Socket::CloseLocked(bool abort, std::int32_t reason) {
  const int descriptor = descriptor_.exchange(-1);
  int error = 0;
  if (descriptor != -1) {
    ::shutdown(descriptor, SHUT_RDWR);
    // An abort comes from another thread while the owner may still be inside a call on the
    // descriptor: the shutdown ends that call, and the number stays taken until the owner's
    // next close, so the call can never land on a file opened meanwhile under the same number.
    if (abort)
      pendingClose_ = descriptor;
    else if (CloseSocketNoThrow(descriptor) != 0)
      error = errno;
  }
  if (!abort && pendingClose_ != -1) {
    CloseSocketNoThrow(pendingClose_);
    pendingClose_ = -1;
  }
  connected_ = false;
  lastError_ = error;
  if (abort && !aborted_.exchange(true)) abortReason_ = reason;
}
