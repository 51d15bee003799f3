// Opening the listen port: the sockets each IP communications mode asks for, with ss as the
// oracle of what is bound, failures, adopting the persistent connection's parked socket, and
// a receive failure closing the listener until it is reconfigured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/net/tests/listener_fixtures.h"
#include "agent/net/tests/socket_pair_connection.h"
#include "agent/net/udp_listener.h"
#include "platform/net/socket.h"
#include "platform/net/tests/network_namespace.h"

namespace {

// The local addresses ss lists for UDP sockets bound to `port`.
std::vector<std::string> BoundAddresses(std::uint16_t port) {
  const std::string output =
      TestPeer::Run("ss -Huln | awk '{print $4}' | grep -E ':" + std::to_string(port) + "$'");
  std::vector<std::string> addresses;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    addresses.push_back(output.substr(at, end - at));
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return addresses;
}

class RecordingPeers : public PeerGroupMembership {
 public:
  void LeaveMulticastGroup(int descriptor) override { calls.push_back("leave " + std::to_string(descriptor)); }
  void JoinMulticastGroup(int descriptor) override { calls.push_back("join " + std::to_string(descriptor)); }
  std::vector<std::string> calls;
};

struct ModeCase {
  unsigned mode;
  const char* line;
  const char* bound;  // as ss prints it: "*" is a dual-stack socket
};

void ExpectModes(const std::vector<ModeCase>& cases) {
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    RecordingSession session;
    NoPersistentConnection connection;
    RecordingPeers peers;
    UdpListener listener(session, connection, peers);
    const std::uint16_t port = ListenerTest::FreeUdpPort();
    ASSERT_TRUE(listener.Reconfigure(port, WakeOnLanConfig{}, c.mode));
    ASSERT_EQ(listener.Descriptors().size(), 1u);
    EXPECT_EQ(session.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(BoundAddresses(port), std::vector<std::string>{std::string(c.bound) + ":" + std::to_string(port)});
    const std::string fd = std::to_string(listener.Descriptors()[0]);
    EXPECT_EQ(peers.calls, (std::vector<std::string>{"leave " + fd, "join " + fd}));

    listener.Close();
    EXPECT_TRUE(BoundAddresses(port).empty());
    EXPECT_EQ(peers.calls.back(), "leave " + fd);
    EXPECT_EQ(session.lines.back(), "ShutdownListener");
  }
}

TEST(ListenerSetup, ModesBindWhatTheyAsk) {
  TVK_IN_NETWORK_NAMESPACE(ListenerSetup, ModesBindWhatTheyAsk);
  ExpectModes({{IPv4ThenIPv6, "SetupListener success: IPV4/6", "*"},
               {IPv6ThenIPv4, "SetupListener success: IPV4/6", "*"},
               {IPv4Only, "SetupListener success: IPV4", "0.0.0.0"}});
}

TEST(ListenerSetup, ModesWithoutUsableIPv6) {
  TVK_IN_NETWORK_NAMESPACE(ListenerSetup, ModesWithoutUsableIPv6);
  // Before the socket system's first look at the interfaces: no IPv6 address is left.
  ASSERT_EQ(std::system("ip -6 addr flush dev lo"), 0);
  ExpectModes({{IPv4ThenIPv6, "SetupListener success: IPV4", "0.0.0.0"},
               {IPv6ThenIPv4, "SetupListener success: IPV4", "0.0.0.0"},
               {IPv4Only, "SetupListener success: IPV4", "0.0.0.0"}});
}

TEST(ListenerSetup, OpenForThePersistentConnectionKeepsOneSocket) {
  const std::uint16_t port = ListenerTest::FreeUdpPort();
  int descriptor = -1;
  ASSERT_TRUE(OpenUdpListenerSocket(IPv4Only, port, descriptor));
  ASSERT_NE(descriptor, -1);
  EXPECT_EQ(BoundAddresses(port), std::vector<std::string>{"0.0.0.0:" + std::to_string(port)});
  EXPECT_NE(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
  CloseSocketNoThrow(descriptor);
}

TEST(ListenerSetup, BindFailureLeavesTheListenerClosed) {
  for (const unsigned mode : {IPv4ThenIPv6, IPv4Only}) {
    SCOPED_TRACE(mode);
    const std::uint16_t port = ListenerTest::FreeUdpPort();
    // Someone else holds the port on both families.
    const int holder = ::socket(AF_INET6, SOCK_DGRAM, 0);
    int off = 0;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    RecordingSession session;
    NoPersistentConnection connection;
    NoPeerGroupMembership peers;
    UdpListener listener(session, connection, peers);
    EXPECT_FALSE(listener.Reconfigure(port, WakeOnLanConfig{}, mode));
    EXPECT_EQ(listener.State(), ListenerState::BindFailed);
    EXPECT_EQ(session.lines, (std::vector<std::string>{"ListenerState: BindFailed", "ShutdownListener"}));
    int descriptor = 0;
    EXPECT_FALSE(OpenUdpListenerSocket(mode, port, descriptor));
    EXPECT_EQ(descriptor, -1);
    ::close(holder);
  }
}

TEST(ListenerSetup, ReconfigureAdoptsTheParkedSocket) {
  ListenerTest::ListeningAgent<SocketPairConnection> agent;
  ASSERT_TRUE(agent.Listen());
  auto& [session, connection, peers, listener, port] = agent;
  const int socket = listener.Descriptors().at(0);
  // A datagram waits in the socket while it changes hands.
  ListenerTest::SendDatagrams(port, {"c10(1, 4, 7)"});

  session.lines.clear();
  ASSERT_TRUE(listener.Reconfigure(port, WakeOnLanConfig{}, IPv4ThenIPv6));
  EXPECT_EQ(session.lines,
            (std::vector<std::string>{"ShutdownListener", "Setup Listener success: reusing existing socket."}));
  EXPECT_EQ(listener.Descriptors(), ListenDescriptors{socket});
  listener.Poll(1000000);
  ASSERT_EQ(session.commands.size(), 1u);
  EXPECT_EQ(session.commands[0].param1, 7u);
}

// A parked socket of another port is closed, and the listener binds the port it was given.
TEST(ListenerSetup, ReconfigureToAnotherPortBindsItAfresh) {
  ListenerTest::ListeningAgent<SocketPairConnection> agent;
  ASSERT_TRUE(agent.Listen());
  auto& [session, connection, peers, listener, port] = agent;
  const std::uint16_t other = ListenerTest::FreeUdpPort();

  session.lines.clear();
  ASSERT_TRUE(listener.Reconfigure(other, WakeOnLanConfig{}, IPv4ThenIPv6));
  EXPECT_EQ(session.lines, (std::vector<std::string>{"ShutdownListener", "SetupListener success: IPV4/6"}));
  ASSERT_EQ(listener.Descriptors().size(), 1u);
  ListenerTest::SendDatagrams(other, {"c10(2, 4, 9)"});
  listener.Poll(1000000);
  ASSERT_EQ(session.commands.size(), 1u);
  EXPECT_EQ(session.commands[0].param1, 9u);
}

TEST(ListenerSetup, ReceiveFailureClosesUntilReconfigured) {
  ListenerTest::ListeningAgent<SocketPairConnection> agent;
  ASSERT_TRUE(agent.Listen());
  auto& [session, connection, peers, listener, port] = agent;
  // A readable descriptor that is no socket: receiving from it fails.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
  connection.extra = pipeEnds[0];

  session.lines.clear();
  listener.Poll(1000000);
  EXPECT_EQ(listener.State(), ListenerState::RecvFailed);
  EXPECT_EQ(session.lines,
            (std::vector<std::string>{"ListenerState: RecvFailed", "ShutdownListener", "ShutdownListener"}));
  EXPECT_TRUE(listener.Descriptors().empty());
  EXPECT_EQ(::fcntl(pipeEnds[0], F_GETFD), -1);  // closed with the others

  ListenerTest::SendDatagrams(port, {"c10(1, 4, 7)"});
  listener.Poll(2000000);
  EXPECT_TRUE(session.commands.empty());
  ASSERT_TRUE(listener.Reconfigure(port, WakeOnLanConfig{}, IPv4ThenIPv6));
  ListenerTest::SendDatagrams(port, {"c10(2, 4, 7)"});
  listener.Poll(3000000);
  EXPECT_EQ(session.commands.size(), 1u);
  EXPECT_EQ(listener.State(), ListenerState::RecvFailed);  // a successful setup does not reset it
  ::close(pipeEnds[1]);
}

}  // namespace
