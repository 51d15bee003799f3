// The dispatch table of the listen port: datagrams from python3 on 127.0.0.1 reach a real
// listener, and what it posts is compared with what each packet must become.
#include <ostream>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/net/tests/listener_fixtures.h"
#include "agent/net/udp_listener.h"

namespace {

struct Posted {
  std::uint32_t code;
  std::uint32_t param1;
  std::uint32_t param2;
  std::uint32_t id;
  std::string text;
  std::uint32_t dataLength;
};

struct DispatchCase {
  const char* name;
  std::vector<std::string> packets;
  std::vector<Posted> posted;
};
// Named in test names by its name, not its bytes.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

const DispatchCase kDispatchCases[] = {
    {"ShortCommand", {"c10(1, 4, 7)"}, {{4, 7, 0, 1, "UDP", 0}}},
    {"CommandWithTwoParameters", {"c11(2, 9, 5, 6)"}, {{9, 5, 6, 2, "UDP", 0}}},
    {"RepeatedIdPostedOnce", {"c10(1, 4, 7)", "c10(1, 4, 7)"}, {{4, 7, 0, 1, "UDP", 0}}},
    {"IdAcceptedAgainAfterFiveOthers",
     {"c10(1, 4, 0)", "c10(2, 4, 0)", "c10(3, 4, 0)", "c10(4, 4, 0)", "c10(5, 4, 0)", "c10(6, 4, 0)", "c10(1, 4, 9)"},
     {{4, 0, 0, 1, "UDP", 0},
      {4, 0, 0, 2, "UDP", 0},
      {4, 0, 0, 3, "UDP", 0},
      {4, 0, 0, 4, "UDP", 0},
      {4, 0, 0, 5, "UDP", 0},
      {4, 0, 0, 6, "UDP", 0},
      {4, 9, 0, 1, "UDP", 0}}},
    {"IdStillRecentAfterFourOthers",
     {"c10(1, 4, 0)", "c10(2, 4, 0)", "c10(3, 4, 0)", "c10(4, 4, 0)", "c10(5, 4, 0)", "c10(1, 4, 9)"},
     {{4, 0, 0, 1, "UDP", 0}, {4, 0, 0, 2, "UDP", 0}, {4, 0, 0, 3, "UDP", 0}, {4, 0, 0, 4, "UDP", 0}, {4, 0, 0, 5, "UDP", 0}}},
    {"CodeAbove30RecordedThenDropped", {"c10(9, 31, 1)", "c11(9, 4, 1, 2)", "c11(10, 4, 1, 2)"},
     {{4, 1, 2, 10, "UDP", 0}}},
    // No relay command has a code above 30, and codes nothing acts on would only take room.
    {"CodesNothingActsOnDropped",
     {"c11(11, 1000, 0, 0)", "c13(12, 31, b'', b'')", "c13(13, 0xFFFFFFFF, b'a', b'b')", "c10(14, 3, 0)",
      "c11(15, 20, 0, 0)", "c13(16, 0, b'', b'')", "c11(17, 30, 1, 2)"},
     {{30, 1, 2, 17, "UDP", 0}}},
    {"CommandWithTextAndData", {"c13(3, 24, b'Push', pat(10))"}, {{24, 4, 10, 3, "Push", 10}}},
    {"DataCutAt384", {"c13(3, 24, b'', pat(400))"}, {{24, 0, 384, 3, "", 384}}},
    {"LengthsBeyondDatagram", {"c13(3, 24, b'ab', pat(10))[:-8] + b'DONE'"}, {}},
    {"LengthsOverflowing",
     {"struct.pack('>5sIIII', b'TVK13', 3, 24, 0xFFFFFFF0, 0x20) + b'x' * 20 + b'DONE'"}, {}},
    {"MisplacedDone", {"c10(1, 4, 7)[:-4] + b'DONX'", "c11(2, 4, 1, 2)[:-4] + b'xDON'",
                       "c13(3, 24, b'ab', b'')[:-4] + b'NODE'"}, {}},
    {"WrongLengths", {"c10(1, 4, 7) + b'DONE'", "c11(2, 4, 1, 2)[:-5] + b'DONE'"}, {}},
    {"PeerMessage", {"om(77, 29, b'7', pat(5))"}, {{29, 7, 5, 77, "127.0.0.1", 5}}},
    {"PeerMessageIdsNotDeduplicated", {"om(77, 29, b'1', b'')", "om(77, 29, b'2', b'')"},
     {{29, 1, 0, 77, "127.0.0.1", 0}, {29, 2, 0, 77, "127.0.0.1", 0}}},
    {"PeerKindWithLetterDropped", {"om(77, 29, b'7a', b'')", "c10(1, 4, 7)"}, {{4, 7, 0, 1, "UDP", 0}}},
    {"PeerKindAbove32BitsDropped", {"om(77, 29, b'4294967296', b'')", "om(78, 29, b'4294967295', b'')"},
     {{29, 4294967295u, 0, 78, "127.0.0.1", 0}}},
    // Any host can send datagrams: it must not make the agent send chosen bytes, nor speak as a
    // peer with an address of its choice.
    {"SendAndPeerCodesRefusedByDatagram",
     {"c10(1, 26, 0)", "c11(2, 29, 0, 0)", "c13(3, 26, b'10.0.0.9', b'x')", "c13(4, 29, b'10.0.0.9', b'x')",
      "om(5, 26, b'7', b'x')", "c10(1, 4, 0)"},
     {}},
    // The heartbeat interval is the persistent connection's own; the relay's ping is its own.
    {"HeartbeatRefusedByDatagram", {"c10(1, 27, 600)", "c11(2, 27, 4294967295, 0)"}, {}},
    {"ReachabilityPingFromTheRelay", {"c10(1, 25, 0)"}, {{25, 0, 0, 1, "UDP", 0}}},
    {"ForwardRequestWithoutForwarding", {"wolf(1, '127.0.0.0', 8, [b'\\x01' * 6])"}, {}},
    {"UnknownTagDropped", {"b'TVK99' + bytes(16) + b'DONE'"}, {}},
};

class UdpDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(UdpDispatch, PostsWhatEachPacketMeans) {
  ListenerTest::ListeningAgent<> agent;
  ASSERT_TRUE(agent.Listen());
  RecordingSession& session = agent.session;
  UdpListener& listener = agent.listener;
  const std::uint16_t port = agent.port;
  const std::size_t setupLines = session.lines.size();

  ListenerTest::SendDatagrams(port, GetParam().packets);
  listener.Poll(1000000);

  const std::vector<Posted>& expected = GetParam().posted;
  ASSERT_EQ(session.commands.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ListenerCommand& got = session.commands[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(got.code, expected[i].code);
    EXPECT_EQ(got.param1, expected[i].param1);
    EXPECT_EQ(got.param2, expected[i].param2);
    EXPECT_EQ(got.id, expected[i].id);
    EXPECT_EQ(got.text, expected[i].text);
    ASSERT_EQ(got.dataLength, expected[i].dataLength);
    for (std::uint32_t b = 0; b < got.dataLength; ++b) ASSERT_EQ(got.data[b], b % 251) << b;
  }
  // Nothing a packet holds is logged or closes the listener.
  EXPECT_EQ(session.lines.size(), setupLines);
  EXPECT_TRUE(session.debugLines.empty());
  EXPECT_EQ(listener.Descriptors().size(), 1u);
  // Relay commands by datagram are marked for the session's spacing; peer messages are not.
  for (const ListenerCommand& command : session.commands) EXPECT_EQ(command.fromDatagram, command.code != PeerMessageCode);
}

// Another host of the network may send the ordinary commands, which the session spaces, but
// not the relay's reachability ping.
TEST(UdpDispatchSenders, AReachabilityPingIsTakenOnlyFromTheRelaysAddress) {
  ListenerTest::ListeningAgent<> agent;
  ASSERT_TRUE(agent.Listen());
  ListenerTest::SendDatagrams(agent.port, {"c10(1, 25, 0)", "c10(2, 4, 7)"}, "127.0.0.1", "127.0.0.2");
  agent.listener.Poll(1000000);
  ASSERT_EQ(agent.session.commands.size(), 1u);
  EXPECT_EQ(agent.session.commands[0].code, 4u);
  EXPECT_EQ(agent.session.commands[0].id, 2u);
  EXPECT_FALSE(agent.session.commands[0].fromRelay);
  // The relay's own datagrams are marked as the relay's, for room of their own.
  ListenerTest::SendDatagrams(agent.port, {"c10(3, 25, 0)", "c11(4, 23, 9, 0)"}, "127.0.0.1", "127.0.0.1");
  agent.listener.Poll(2000000);
  ASSERT_EQ(agent.session.commands.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(agent.session.commands[i].fromRelay) << i;
    EXPECT_TRUE(agent.session.commands[i].fromDatagram) << i;
  }
}

// Ids another host sends neither push the relay's out nor take the place of the relay's next:
// the relay's command under an id another host just used is taken, and each side's repeat is
// still dropped.
TEST(UdpDispatchSenders, AnotherHostsIdsDoNotStandInForTheRelays) {
  ListenerTest::ListeningAgent<> agent;
  ASSERT_TRUE(agent.Listen());
  ListenerTest::SendDatagrams(agent.port, {"c10(20, 2, 0)", "c10(21, 12, 0)", "c10(22, 12, 0)", "c10(23, 12, 0)",
                                           "c10(24, 12, 0)", "c10(25, 12, 0)", "c10(21, 12, 0)"},
                              "127.0.0.1", "127.0.0.2");
  agent.listener.Poll(1000000);
  ListenerTest::SendDatagrams(agent.port, {"c10(19, 4, 0)", "c10(21, 4, 0)", "c10(19, 4, 0)"}, "127.0.0.1",
                              "127.0.0.1");
  agent.listener.Poll(2000000);
  std::vector<std::pair<std::uint32_t, bool>> taken;
  for (const ListenerCommand& command : agent.session.commands) taken.emplace_back(command.id, command.fromRelay);
  EXPECT_EQ(taken, (std::vector<std::pair<std::uint32_t, bool>>{
                       {20, false}, {21, false}, {22, false}, {23, false}, {24, false}, {25, false}, {19, true}, {21, true}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UdpDispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
