// The raw ICMP calls inside a network namespace of the test's own: the kernel answers an echo
// request to 127.0.0.1, and the hop limits read back with getsockopt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/raw_sockets.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tests/network_namespace.h"

namespace {

// The ones' complement sum of big-endian 16-bit words, with carries folded back in. For the words
// 0x0800 and 0xFFFF the sum is 0x107FF, which folds to 0x0800 and inverts to 0xF7FF. An odd last
// byte counts as the high half of a word.
std::uint16_t InternetChecksum(const unsigned char* bytes, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (length % 2) sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The value stays -1 when getsockopt fails, which matches no hop limit expected below.
int GetIntOption(int descriptor, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(descriptor, level, name, &value, &length);
  return value;
}

}  // namespace

TEST(RawSockets, EchoRequestIsAnsweredByTheKernel) {
  // Outside the namespace this returns from the test after the rerun, so nothing may be opened
  // before it. The two names form the gtest filter and must match those of the test.
  TVK_IN_NETWORK_NAMESPACE(RawSockets, EchoRequestIsAnsweredByTheKernel);
  const int descriptor = CreateIcmpSocket(AF_INET);
  ASSERT_GE(descriptor, 0);

  // Eight bytes of ICMP header and eight of payload. The code and checksum bytes start as zero.
  std::array<unsigned char, 16> request{};
  request[0] = ICMP_ECHO;
  const auto id = static_cast<std::uint16_t>(CachedProcessId());
  request[4] = static_cast<unsigned char>(id >> 8);
  request[5] = static_cast<unsigned char>(id);
  request[7] = 1;  // sequence
  std::memcpy(request.data() + 8, "tvkprobe", 8);
  // Must come after all other bytes are set and while the checksum field is still zero, since the
  // sum covers the whole message.
  const std::uint16_t checksum = InternetChecksum(request.data(), request.size());
  request[2] = static_cast<unsigned char>(checksum >> 8);
  request[3] = static_cast<unsigned char>(checksum);
  SendDatagram(descriptor, IPAddress::V4(127, 0, 0, 1), UText(reinterpret_cast<const char*>(request.data()), 16));

  // The raw socket sees the request itself too; read until the reply.
  bool replied = false;
  // Bounded, so that a missing reply ends in a failure; each wait lasts at most two seconds.
  for (int i = 0; i < 4 && !replied; ++i) {
    char storage[256];
    MutableUText buffer(storage, sizeof storage);
    IPAddress source;
    const int descriptors[] = {-1, descriptor};
    ASSERT_EQ(SelectAndReceive(descriptors, buffer, 2000000, source), 1);
    // Receiving moves the beginning of the buffer past the bytes it stored, so the distance is the
    // length received.
    const std::size_t got = static_cast<std::size_t>(buffer.begin - storage);
    ASSERT_GE(got, 20u + 16u);
    const auto* ip = reinterpret_cast<const unsigned char*>(storage);
    // A raw IPv4 socket delivers the IP header too. Its low four bits count 32-bit words: 5 means
    // 20 bytes.
    const std::size_t header = (ip[0] & 0x0F) * 4u;
    const unsigned char* icmp = ip + header;
    EXPECT_TRUE(IPAddress::Equals(source, IPAddress::V4(127, 0, 0, 1)));
    if (icmp[0] == ICMP_ECHOREPLY) {
      replied = true;
      EXPECT_EQ(icmp[4] << 8 | icmp[5], id);
      EXPECT_EQ(std::memcmp(icmp + 8, "tvkprobe", 8), 0);
    }
  }
  EXPECT_TRUE(replied);
  EXPECT_EQ(CachedProcessId(), CachedProcessId());

  SetHopLimit(descriptor, false, 7);
  EXPECT_EQ(GetIntOption(descriptor, IPPROTO_IP, IP_TTL), 7);
  CloseSocket(descriptor);
  // A descriptor of -1 is accepted without raising, unlike one that was already closed.
  CloseSocket(-1);
  EXPECT_THROW(CloseSocket(descriptor), SocketError);  // EBADF now

  const int v6 = CreateIcmpSocket(AF_INET6);
  SetHopLimit(v6, true, 3);
  EXPECT_EQ(GetIntOption(v6, IPPROTO_IPV6, IPV6_UNICAST_HOPS), 3);
  CloseSocket(v6);
}

TEST(RawSockets, WaitsHonourTheTimeOut) {
  char storage[16];
  MutableUText buffer(storage, sizeof storage);
  IPAddress source;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(SelectAndReceive({}, buffer, 999, source), -1);  // under a millisecond: no wait
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  const auto waited = std::chrono::steady_clock::now();
  EXPECT_EQ(SelectAndReceive({}, buffer, 60000, source), -1);
  // The time-out is in microseconds, so 60000 is 60 ms. Only the lower bound is checked, as a busy
  // machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(60));
  EXPECT_EQ(buffer.begin, storage);
  EXPECT_THROW(CreateIcmpSocket(AF_UNIX), DebuggableException);
}

TEST(RawSockets, HighDescriptorIsWaitedOnToo) {
  int sockets[2];
  // A local socket pair needs no raw socket rights, so this test runs outside the namespace.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, sockets), 0);
  // Beyond what a select set holds.
  const int high = ::fcntl(sockets[0], F_DUPFD_CLOEXEC, 1500);
  // The duplicate gets a number of 1500 or more. Where the limit on open files is too low for
  // that, fcntl gives -1 and the test stops here.
  ASSERT_GE(high, 1024);
  ASSERT_EQ(::send(sockets[1], "dgram", 5, 0), 5);
  char storage[16];
  MutableUText buffer(storage, sizeof storage);
  IPAddress source;
  const int descriptors[] = {-1, high};
  EXPECT_EQ(SelectAndReceive(descriptors, buffer, 1000000, source), 1);
  EXPECT_EQ(std::string(storage, static_cast<std::size_t>(buffer.begin - storage)), "dgram");
  ::close(high);
  ::close(sockets[0]);
  ::close(sockets[1]);
}
