// The persistent connection's stream: messages cut at "DONE", joined across reads only when
// a read filled the buffer, and the codes that datagrams may not carry accepted from here.
#include <gtest/gtest.h>

#include "agent/net/tests/listener_fixtures.h"
#include "agent/net/tests/socket_pair_connection.h"
#include "agent/net/udp_listener.h"

namespace {

class PersistentStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream's relay also sends datagrams, from 127.0.0.1.
    TheRelaySources().Set({IPAddress::V4(127, 0, 0, 1)});
    port = ListenerTest::FreeUdpPort();
    ASSERT_TRUE(listener.Reconfigure(port, WakeOnLanConfig{}, IPv4ThenIPv6));
    connection.Connect();
    listener.Poll(0);
    ASSERT_EQ(listener.Descriptors().size(), 2u);  // the UDP socket and the stream
  }

  RecordingSession session;
  SocketPairConnection connection;
  NoPeerGroupMembership peers;
  UdpListener listener{session, connection, peers};
  std::uint16_t port = 0;
};

TEST_F(PersistentStream, JoinsAMessageSplitByAFullRead) {
  // 21 + 525 + 37 bytes: the first read of 512 ends inside the second message.
  const std::string bytes = ListenerTest::PacketBytes(
      {"c10(1, 26, 0)", "c13(2, 24, b'', pat(500))", "c13(3, 29, b'fe80::1%2', pat(3))"});
  ASSERT_EQ(bytes.size(), 21u + 525u + 37u);
  connection.Write(bytes);
  listener.Poll(1000000);

  ASSERT_EQ(session.commands.size(), 3u);
  EXPECT_EQ(session.commands[0].code, 26u);
  EXPECT_EQ(session.commands[0].text, "UDP");
  EXPECT_EQ(session.commands[1].code, 24u);
  EXPECT_EQ(session.commands[1].param2, 384u);
  ASSERT_EQ(session.commands[1].dataLength, 384u);
  for (std::uint32_t b = 0; b < 384; ++b) ASSERT_EQ(session.commands[1].data[b], b % 251);
  EXPECT_EQ(session.commands[2].code, 29u);
  EXPECT_EQ(session.commands[2].param1, 9u);
  EXPECT_EQ(session.commands[2].text, "fe80::1%2");
  EXPECT_EQ(session.commands[2].dataLength, 3u);
}

TEST_F(PersistentStream, DropsAPartialMessageAfterAShortRead) {
  const std::string message = ListenerTest::PacketBytes({"c13(5, 24, b'', pat(200))"});
  connection.Write(message.substr(0, 100));
  listener.Poll(1000000);
  connection.Write(message.substr(100));
  listener.Poll(2000000);
  EXPECT_TRUE(session.commands.empty());

  connection.Write(ListenerTest::PacketBytes({"c10(6, 4, 1)"}));
  listener.Poll(3000000);
  ASSERT_EQ(session.commands.size(), 1u);
  EXPECT_EQ(session.commands[0].id, 6u);
}

TEST_F(PersistentStream, SharesRecentIdsWithDatagrams) {
  ListenerTest::SendDatagrams(port, {"c10(8, 4, 1)"});
  connection.Write(ListenerTest::PacketBytes({"c10(8, 4, 2)", "c11(9, 4, 1, 2)"}));
  listener.Poll(1000000);
  ASSERT_EQ(session.commands.size(), 2u);
  EXPECT_EQ(session.commands[0].param1, 1u);
  EXPECT_EQ(session.commands[1].id, 9u);
}

TEST_F(PersistentStream, OrderlyCloseEndsOnlyTheStream) {
  connection.CloseRelaySide();
  listener.Poll(1000000);
  ASSERT_EQ(connection.closeReasons.size(), 1u);
  EXPECT_EQ(connection.closeReasons[0], StreamCloseReason::OrderlyClose);
  ASSERT_EQ(listener.Descriptors().size(), 1u);

  ListenerTest::SendDatagrams(port, {"c10(1, 4, 7)"});
  listener.Poll(2000000);
  ASSERT_EQ(session.commands.size(), 1u);
  EXPECT_EQ(listener.State(), ListenerState::NotListening);
}

TEST_F(PersistentStream, ShutdownClosesTheStreamFirst) {
  listener.Close();
  ASSERT_EQ(connection.closeReasons.size(), 1u);
  EXPECT_EQ(connection.closeReasons[0], StreamCloseReason::Shutdown);
  EXPECT_TRUE(listener.Descriptors().empty());
  EXPECT_EQ(std::count(session.lines.begin(), session.lines.end(), "ShutdownListener"), 1);
}

}  // namespace
