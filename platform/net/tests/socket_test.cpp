#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/socket_system.h"

namespace {

// A listening loopback socket that never accepts: connects complete, nothing is ever sent.
struct SilentListener {
  int descriptor = -1;
  sockaddr_in address{};
  SilentListener() {
    descriptor = Socket::Open(AF_INET, 0, SOCK_STREAM, IPPROTO_TCP, false);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(descriptor, 4), 0);
    EXPECT_EQ(getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length), 0);
  }
  ~SilentListener() { CloseSocketNoThrow(descriptor); }
};

// A loopback port with nothing listening on it.
sockaddr_in ClosedPort() {
  SilentListener taken;
  sockaddr_in address = taken.address;
  return address;
}

TEST(Socket, OpensCloseOnExec) {
  int descriptor = Socket::Open(AF_INET, 0, SOCK_STREAM, IPPROTO_TCP, false);
  ASSERT_GE(descriptor, 0);
  EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(CloseSocketNoThrow(descriptor), 0);
  EXPECT_EQ(CloseSocketNoThrow(descriptor), -1);
  EXPECT_EQ(LastSocketError(), EBADF);

  EXPECT_EQ(Socket::Open(AF_UNIX, 0, SOCK_STREAM, 0, false), -1);
  EXPECT_EQ(LastSocketError(), EAFNOSUPPORT);
}

TEST(Socket, DualStackOpensIPv6WithoutV6Only) {
  if (!SocketSystem::DualStackAvailable()) GTEST_SKIP() << "no dual stack on this host";
  int descriptor = Socket::Open(AF_INET, 0, SOCK_DGRAM, IPPROTO_UDP, true);
  ASSERT_GE(descriptor, 0);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ASSERT_EQ(getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length), 0);
  EXPECT_EQ(local.ss_family, AF_INET6);
  int v6only = 1;
  length = sizeof v6only;
  ASSERT_EQ(getsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length), 0);
  EXPECT_EQ(v6only, 0);
  CloseSocketNoThrow(descriptor);
}

TEST(Socket, ConnectToClosedPortIsRefused) {
  sockaddr_in closed = ClosedPort();
  int descriptor = Socket::Open(AF_INET, 2000000, SOCK_STREAM, IPPROTO_TCP, false);
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(connect(descriptor, reinterpret_cast<sockaddr*>(&closed), sizeof closed), -1);
  EXPECT_EQ(LastSocketError(), ECONNREFUSED);
  CloseSocketNoThrow(descriptor);

  // The same seen through a non-blocking connect and a wait for writability.
  descriptor = Socket::Open(AF_INET, 0, SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP, false);
  ASSERT_GE(descriptor, 0);
  int rc = connect(descriptor, reinterpret_cast<sockaddr*>(&closed), sizeof closed);
  if (rc == -1 && LastSocketError() == EINPROGRESS) {
    EXPECT_EQ(WaitForSocket(descriptor, SocketEvent::Writable, 5000), SocketWait::Ready);
  }
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
  EXPECT_TRUE(error == ECONNREFUSED || (rc == -1 && errno == ECONNREFUSED)) << error;
  CloseSocketNoThrow(descriptor);
}

TEST(Socket, ReceiveTimesOutAgainstASilentPeer) {
  SilentListener listener;
  int descriptor = Socket::Open(AF_INET, 100000, SOCK_STREAM, IPPROTO_TCP, false);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(connect(descriptor, reinterpret_cast<sockaddr*>(&listener.address), sizeof listener.address), 0);
  char byte;
  EXPECT_EQ(recv(descriptor, &byte, 1, 0), -1);
  int error = LastSocketError();
  EXPECT_TRUE(error == EAGAIN || error == EWOULDBLOCK) << error;

  EXPECT_EQ(WaitForSocket(descriptor, SocketEvent::Readable, 50), SocketWait::TimedOut);
  EXPECT_EQ(WaitForSocket(descriptor, SocketEvent::Writable, 50), SocketWait::Ready);
  CloseSocketNoThrow(descriptor);
}

TEST(Socket, WaitSeesAPendingConnection) {
  SilentListener listener;
  EXPECT_EQ(WaitForSocket(listener.descriptor, SocketEvent::Readable, 0), SocketWait::TimedOut);
  int client = Socket::Open(AF_INET, 0, SOCK_STREAM, IPPROTO_TCP, false);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&listener.address), sizeof listener.address), 0);
  EXPECT_EQ(WaitForSocket(listener.descriptor, SocketEvent::Readable, 5000), SocketWait::Ready);
  CloseSocketNoThrow(client);
}

}  // namespace
