// Magic packets on a real subnet: each test runs in a network namespace of its own with a
// bridge holding 10.77.0.2/24 (the agent's address) and two more agents' addresses, 10.77.0.1
// and 10.77.0.3. The packets are compared with what `wakeonlan` sends, and the listener hears
// its own broadcasts and the other agents' packets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "agent/net/tests/listener_fixtures.h"
#include "agent/net/udp_listener.h"
#include "platform/net/tests/network_namespace.h"

namespace {

constexpr std::int64_t T = 1700000000LL * 1000000;
constexpr std::int64_t Second = 1000000;

bool SetUpSubnet() {
  return std::system("ip link add br0 type bridge && ip link add v0 type veth peer name v1 && "
                     "ip link set v0 master br0 && ip addr add 10.77.0.2/24 dev br0 && "
                     "ip addr add 10.77.0.1/24 dev br0 && ip addr add 10.77.0.3/24 dev br0 && "
                     "ip link set br0 up && ip link set v0 up && ip link set v1 up") == 0;
}

WakeOnLanConfig SubnetConfig(std::uint32_t packetsPerSecond) {
  WakeOnLanConfig config;
  config.forwardingEnabled = true;
  config.debugLogging = true;
  config.ownAddress = IPAddress::V4(10, 77, 0, 2);
  config.subnetAddress = IPAddress::V4(10, 77, 0, 0);
  config.subnetMask = IPAddress::V4(255, 255, 255, 0);
  config.packetsPerSecond = packetsPerSecond;
  return config;
}

// A plain IPv4 socket on the port, as another machine of the subnet would listen.
class Receiver {
 public:
  explicit Receiver(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    timeval wait{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Receiver() { ::close(fd_); }
  bool Bound() const { return bound_; }
  std::string Next() {
    char buffer[600];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(WakeOnLanBroadcast, MagicPacketsCarryWhatWakeonlanSends) {
  TVK_IN_NETWORK_NAMESPACE(WakeOnLanBroadcast, MagicPacketsCarryWhatWakeonlanSends);
  ASSERT_TRUE(SetUpSubnet());
  const std::uint16_t port = ListenerTest::FreeUdpPort();
  Receiver receiver(port);
  ASSERT_TRUE(receiver.Bound());
  RecordingSession session;
  WOLActivityLogger logger;
  WakeOnLanForwardTable table(logger, [] { return T; });
  const char* macs[] = {"02:00:00:00:00:01", "0a:1b:2c:3d:4e:5f", "fe:ed:fa:ce:00:99"};

  for (const bool withPassword : {false, true}) {
    SCOPED_TRACE(withPassword);
    WakeOnLanConfig config = SubnetConfig(100);
    if (withPassword) config.password = {'s', 'e', 'c', 'r', 'e', 't', '1', '2'};
    table.Configure(config, true);
    const std::string request = ListenerTest::PacketBytes(
        {"wolf(" + std::to_string(withPassword) +
         ", '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x01', b'\\x0a\\x1b\\x2c\\x3d\\x4e\\x5f', b'\\xfe\\xed\\xfa\\xce\\0\\x99'])"});
    table.OnForwardRequest(UText(request), T);
    ASSERT_EQ(table.PendingCount(), 3u);
    ASSERT_TRUE(table.SendStep(T, port, [] { return true; }));
    ASSERT_TRUE(table.SendStep(T + Second, port, [] { return true; }));
    EXPECT_EQ(table.PendingCount(), 0u);

    std::vector<std::string> sent;
    for (int i = 0; i < 3; ++i) sent.push_back(receiver.Next());
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(macs[i]);
      TestPeer::Run(std::string("wakeonlan -i 10.77.0.255 -p ") + std::to_string(port) + " " + macs[i]);
      const std::string reference = receiver.Next();
      ASSERT_EQ(reference.size(), 102u);
      ASSERT_EQ(sent[i].size(), withPassword ? 120u : 112u);
      EXPECT_EQ(sent[i].substr(0, 6), "TVKWol");
      EXPECT_EQ(TestPeer::Hex(sent[i].substr(6, 102)), TestPeer::Hex(reference));
      EXPECT_EQ(sent[i].substr(108), withPassword ? "secret12DONE" : "DONE");
    }
  }
}

// Polls the listener until it has heard `count` of its own broadcasts back.
void HearOwnBroadcasts(UdpListener& listener, RecordingSession& session, std::size_t count, std::int64_t now) {
  for (int i = 0; i < 200 && session.CountDebug("Recv magic packet(ignore self).") < count; ++i) {
    ASSERT_TRUE(listener.ReceivePackets(now));
    ::usleep(5000);
  }
  EXPECT_EQ(session.CountDebug("Recv magic packet(ignore self)."), count);
}

struct RateCase {
  std::uint32_t packetsPerSecond;
  std::size_t sends[5];            // in the passes at T, T + 1 s, ..., T + 4 s
  std::uint32_t budgets[5];        // after each pass
};

TEST(WakeOnLanBroadcast, SendsFollowTheRate) {
  TVK_IN_NETWORK_NAMESPACE(WakeOnLanBroadcast, SendsFollowTheRate);
  ASSERT_TRUE(SetUpSubnet());
  const RateCase cases[] = {
      {0, {0, 0, 1, 0, 1}, {0, 0, 1, 1, 1}},        // a tick every two seconds, one packet each
      {5, {0, 5, 1, 1, 1}, {0, 5, 5, 5, 5}},
      {55, {0, 12, 0, 0, 0}, {0, 12, 7, 2, 0}},     // the budget falls by 5 per tick
      {250, {0, 12, 0, 0, 0}, {0, 12, 2, 0, 0}},    // as 100: by 10
  };
  std::vector<std::string> macs;
  for (int i = 1; i <= 12; ++i) macs.push_back("b'\\x02\\0\\0\\0\\0' + bytes([" + std::to_string(i) + "])");
  std::string list;
  for (const std::string& mac : macs) list += mac + ",";
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.packetsPerSecond);
    ListenerTest::ListeningAgent<> agent([] { return T; });
    ASSERT_TRUE(agent.Listen(SubnetConfig(c.packetsPerSecond)));
    auto& [session, connection, peers, listener, port] = agent;
    ListenerTest::SendDatagrams(port, {"wolf(7, '10.77.0.0', 24, [" + list + "])"});
    std::size_t total = 0;
    for (int pass = 0; pass < 5; ++pass) {
      SCOPED_TRACE(pass);
      listener.Poll(T + pass * Second);
      const std::size_t sent = session.CountDebug("Send magic packet");
      EXPECT_EQ(sent - total, c.sends[pass]);
      EXPECT_EQ(listener.WakeOnLan().Budget(), c.budgets[pass]);
      total = sent;
    }
    HearOwnBroadcasts(listener, session, total, T + 4 * Second);
    EXPECT_EQ(listener.State(), ListenerState::NotListening);
  }
}

TEST(WakeOnLanBroadcast, AnotherAgentsPacketClearsAPendingMac) {
  TVK_IN_NETWORK_NAMESPACE(WakeOnLanBroadcast, AnotherAgentsPacketClearsAPendingMac);
  ASSERT_TRUE(SetUpSubnet());
  ListenerTest::ListeningAgent<> agent([] { return T; });
  ASSERT_TRUE(agent.Listen(SubnetConfig(10)));
  auto& [session, connection, peers, listener, port] = agent;
  ListenerTest::SendDatagrams(port, {"wolf(1, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x01', b'\\x02\\0\\0\\0\\0\\x02'])"});
  ListenerTest::SendDatagrams(port, {"magic(b'\\x02\\0\\0\\0\\0\\x01')"}, "10.77.0.2", "10.77.0.3");
  listener.Poll(T);
  EXPECT_EQ(listener.WakeOnLan().PendingCount(), 1u);
  EXPECT_EQ(session.CountDebug("Recv magic packet(became not pending) 02-00-00-00-00-01."), 1u);

  listener.Poll(T + 2 * Second);
  EXPECT_EQ(session.CountDebug("Send magic packet"), 1u);
  EXPECT_EQ(session.CountDebug("Send magic packet 02-00-00-00-00-02, sent."), 1u);
  HearOwnBroadcasts(listener, session, 1, T + 2 * Second);
}

TEST(WakeOnLanBroadcast, ALowerForwarderDelaysTheRest) {
  TVK_IN_NETWORK_NAMESPACE(WakeOnLanBroadcast, ALowerForwarderDelaysTheRest);
  ASSERT_TRUE(SetUpSubnet());
  const struct {
    const char* sender;
    const char* line;
    bool delayed;
  } cases[] = {
      {"10.77.0.1", "Recv magic packet(from lower IP so delay) 02-00-00-00-00-01, sent.", true},
      {"10.77.0.3", "Recv magic packet(from higher IP) 02-00-00-00-00-01, sent.", false},
  };
  const char* second = "Send magic packet 02-00-00-00-00-02, sent.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender);
    ListenerTest::ListeningAgent<> agent([] { return T; });
    ASSERT_TRUE(agent.Listen(SubnetConfig(1)));
    auto& [session, connection, peers, listener, port] = agent;
    ListenerTest::SendDatagrams(port, {"wolf(1, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x01', b'\\x02\\0\\0\\0\\0\\x02'])"});
    listener.Poll(T);
    listener.Poll(T + 2 * Second);  // sends the first MAC
    ASSERT_EQ(session.CountDebug("Send magic packet"), 1u);
    HearOwnBroadcasts(listener, session, 1, T + 2 * Second);

    ListenerTest::SendDatagrams(port, {"magic(b'\\x02\\0\\0\\0\\0\\x01')"}, "10.77.0.2", c.sender);
    listener.Poll(T + 3 * Second);
    EXPECT_EQ(session.CountDebug(c.line), 1u);
    EXPECT_EQ(listener.WakeOnLan().Delay(), c.delayed);
    // A minute without events: the delayed forwarder leaves the rest to the other one.
    listener.Poll(T + 64 * Second);
    listener.Poll(T + 66 * Second);
    EXPECT_EQ(session.CountDebug(second), c.delayed ? 0u : 1u);
    if (c.delayed) {
      // A new event ends the pause.
      ListenerTest::SendDatagrams(port, {"wolf(2, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x03'])"});
      listener.Poll(T + 70 * Second);
      EXPECT_EQ(session.CountDebug(second), 1u);
      EXPECT_FALSE(listener.WakeOnLan().Delay());
    }
  }
}

}  // namespace
