// The Socket object against the kernel on the loopback interface: datagrams to a python3
// receiver, refused connects, reopening for another family, and an abort from another thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>

#include "platform/net/socket.h"
#include "platform/net/socket_system.h"
#include "platform/net/tests/network_namespace.h"

namespace {

SocketAddress LoopbackAddress(std::uint16_t port) { return SocketAddress::ForAddress(IPAddress::V4(127, 0, 0, 1), port); }

// A loopback port nothing listens on.
std::uint16_t ClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof bound;
  ::bind(probe, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length);
  ::close(probe);
  return ntohs(bound.sin_port);
}

int V6Only(int descriptor) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &value, &length);
  return value;
}

int BoundFamily(int descriptor) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length);
  return local.ss_family;
}

}  // namespace

TEST(SocketObject, SendToReachesAPythonReceiver) {
  FILE* receiver = ::popen(
      "python3 -c \"import socket,sys\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(('127.0.0.1',0)); s.settimeout(10)\n"
      "print(s.getsockname()[1], flush=True)\n"
      "d,a=s.recvfrom(100); print(d.hex(), a[0], flush=True)\"",
      "r");
  ASSERT_NE(receiver, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, receiver), nullptr);
  const auto port = static_cast<std::uint16_t>(std::stoi(line));

  SocketOptions options;
  options.SetDatagram();
  options.SetDualStack(false);
  options.SetOpenOnCreate();
  const auto socket = Socket::Create(options);
  ASSERT_NE(socket->Descriptor(), -1);
  EXPECT_EQ(socket->LastError(), 0);
  const char bytes[] = "probe\x01\x02";
  EXPECT_EQ(socket->SendTo(bytes, 7, 0, LoopbackAddress(port)), 7);
  EXPECT_EQ(socket->LastError(), 0);
  ASSERT_NE(std::fgets(line, sizeof line, receiver), nullptr);
  ::pclose(receiver);
  EXPECT_EQ(std::string(line), "70726f62650102 127.0.0.1\n");
  EXPECT_TRUE(socket->SetBroadcast(true));
  EXPECT_TRUE(socket->Broadcast());
}

TEST(SocketObject, ClosedSocketReportsBadDescriptor) {
  SocketOptions options;
  options.SetBacklog(17);
  const auto socket = Socket::Create(options);
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_EQ(socket->LastError(), EBADF);
  EXPECT_EQ(socket->ExtraValue(), 17);
  EXPECT_EQ(socket->SendTo("x", 1, 0, LoopbackAddress(9)), -1);
  EXPECT_EQ(socket->LastError(), EBADF);
  EXPECT_FALSE(socket->SetBroadcast(true));
  EXPECT_EQ(socket->LastError(), EBADF);
  socket->Close(false);
  EXPECT_EQ(socket->LastError(), 0);
  EXPECT_FALSE(socket->IsAborted());
  socket->Close(true, -7);
  EXPECT_TRUE(socket->IsAborted());
  EXPECT_FALSE(socket->EnsureOpen(AF_INET));

  // A family the socket system does not offer: the socket comes back closed with the reason.
  SocketOptions unix;
  unix.family = AF_UNIX;
  unix.SetDualStack(false);
  unix.SetOpenOnCreate();
  const auto failed = Socket::Create(unix);
  EXPECT_EQ(failed->Descriptor(), -1);
  EXPECT_EQ(failed->LastError(), EAFNOSUPPORT);
}

TEST(SocketObject, RefusedConnectLeavesItClosed) {
  SocketOptions options;
  options.SetDualStack(false);
  const auto socket = Socket::Create(options);
  EXPECT_FALSE(socket->Connect(LoopbackAddress(ClosedPort())));
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_FALSE(socket->IsConnected());
  EXPECT_EQ(socket->LastError(), ECONNREFUSED);
}

TEST(SocketObject, CopyTakesTheOptionsNotTheDescriptor) {
  SocketOptions options;
  options.SetTimeout(1234);
  options.SetDualStack(false);
  options.SetOpenOnCreate();
  const auto socket = Socket::Create(options);
  ASSERT_NE(socket->Descriptor(), -1);
  socket->Close(true, -2300);
  const Socket copy(*socket);
  EXPECT_EQ(copy.Descriptor(), -1);
  EXPECT_EQ(copy.Timeout(), 1234);
  EXPECT_FALSE(copy.IsAborted());
  Socket reopened(copy);
  EXPECT_TRUE(reopened.EnsureOpen(AF_INET));
  EXPECT_NE(reopened.Descriptor(), -1);
}

TEST(SocketObject, EnsureOpenServesIPv4FromDualStackOnly) {
  TVK_IN_NETWORK_NAMESPACE(SocketObject, EnsureOpenServesIPv4FromDualStackOnly);
  ASSERT_TRUE(SocketSystem::DualStackAvailable());
  SocketOptions dual;
  dual.SetOpenOnCreate();
  const auto dualStack = Socket::Create(dual);
  ASSERT_NE(dualStack->Descriptor(), -1);
  EXPECT_EQ(dualStack->Family(), AF_INET6);
  EXPECT_TRUE(dualStack->IsDualStack());
  EXPECT_EQ(V6Only(dualStack->Descriptor()), 0);
  const int before = dualStack->Descriptor();
  EXPECT_TRUE(dualStack->EnsureOpen(AF_INET));
  EXPECT_EQ(dualStack->Descriptor(), before);

  SocketOptions single;
  single.SetIPv6();
  single.SetDualStack(false);
  single.SetOpenOnCreate();
  const auto v6 = Socket::Create(single);
  ASSERT_NE(v6->Descriptor(), -1);
  EXPECT_FALSE(v6->IsDualStack());
  EXPECT_EQ(BoundFamily(v6->Descriptor()), AF_INET6);
  EXPECT_TRUE(v6->EnsureOpen(AF_INET));
  EXPECT_EQ(v6->Family(), AF_INET);
  EXPECT_EQ(BoundFamily(v6->Descriptor()), AF_INET);
  EXPECT_TRUE(v6->EnsureOpen(AF_INET));
}

TEST(SocketObject, AbortFromAnotherThreadKeepsItClosed) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof bound;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);

  SocketOptions options;
  options.SetDualStack(false);
  options.SetTimeout(0);
  const auto socket = Socket::Create(options);
  ASSERT_TRUE(socket->Connect(LoopbackAddress(ntohs(bound.sin_port))));
  const int descriptor = socket->Descriptor();
  // The owner blocks in a receive from a silent peer; the watchdog's abort ends it.
  std::thread watchdog([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket->Close(true, -2300);
  });
  char byte;
  EXPECT_LE(::recv(descriptor, &byte, 1, 0), 0);
  watchdog.join();
  EXPECT_TRUE(socket->IsAborted());
  EXPECT_EQ(socket->AbortReason(), -2300);
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_FALSE(socket->EnsureOpen(AF_INET));
  EXPECT_FALSE(socket->EnsureOpen(AF_INET6));
  EXPECT_EQ(socket->Descriptor(), -1);
  socket->Close(false);
  socket->Close(true, -5);
  EXPECT_TRUE(socket->IsAborted());
  EXPECT_EQ(socket->AbortReason(), -2300);
  ::close(listener);
}
