// Ombrel's peer datagrams read back by python3 struct, the payload reader, which received
// messages reach their handlers, the pacing of group messages on an injected clock, and, in a
// network namespace of the test's own, the group membership (ip maddr) and a multicast message
// as a python3 receiver gets it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/client_state.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "agent/peers/ombrel_debug_log.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

// Checks an Ombrel manager at its edges: the payloads and datagrams it builds, the received
// commands it hands on, the waits between group messages and the traffic it puts on a network
// interface. The fixture configures one manager as computer 42, priority 100, deployment 7; tests
// that change settings run ConfigurePeerGroup again before they look at the result. Client
// settings and the debug log's location are static, so they are shared within the process. The two
// DISABLED_ tests need interfaces that the last test creates, by running them in a child process
// inside its own namespace.
class OmbrelPeers : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ClientSettings::SetComputerId(42);
    CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"}, {"_TVKClient_Ombrel_Priority", "100"}});
    ombrel.Configure();
    ombrel.ConfigurePeerGroup();
    // Set after ConfigurePeerGroup, because that call reads the deployment id again and would
    // replace the 7. PassiveAgentsOnlyAsk shows the effect: its second call leaves 0 in the
    // payload.
    ombrel.SetDeploymentId(7);
    OmbrelDebugLog::Configure(FileLocation(tree.At("ombrel.log")), 1 << 20);
  }
  // The log's location is static and outlives the fixture, so it is cleared while the tree that
  // holds the file is still a live member.
  void TearDown() override { OmbrelDebugLog::Configure(FileLocation(), 0); }
  std::string DebugLines() const { return CoreTests::ReadFile(tree.At("ombrel.log")); }

  ScratchTree tree;
  Ombrel ombrel;
};

TEST_F(OmbrelPeers, DatagramReadByPythonStruct) {
  EXPECT_EQ(ombrel.BuildOwnPayload(UText("ab12")), "ab12,100,42,7,");
  // Only the priority differs from the payload above, 0 in place of 100. Priority 0 keeps a peer
  // from becoming a download candidate, as the peer download tests show.
  EXPECT_EQ(ombrel.BuildPassivePayload(UText("ab12")), "ab12,0,42,7,");
  const std::string datagram = ombrel.BuildPeerDatagram(UText("ab12"), 1, false);
  // The 5-byte tag and four 4-byte integers make 21 bytes, and the closing DONE brings the fixed
  // part to 25. The 1 is the kind written as text and 14 the length of "ab12,100,42,7,", so 40
  // bytes in all.
  ASSERT_EQ(datagram.size(), 25u + 1 + 14);
  const std::string fields = TestPeer::RunWithStdin(
      "python3 -c \"import struct,sys; d=bytes.fromhex(sys.stdin.read()); t,i,c,l1,l2=struct.unpack('>5sIIII', d[:21]);"
      " print(t.decode(), c, l1, l2, d[21:21+l1].decode(), d[21+l1:21+l1+l2].decode(), d[21+l1+l2:].decode())\"",
      TestPeer::Hex(datagram));
  // After the tag and the second integer come the two lengths, 1 and 14, then the bytes they cut
  // out: the kind "1", the payload and the remaining DONE. The first integer is unpacked but not
  // printed, so this line does not pin it.
  EXPECT_EQ(fields, "TVKOM 29 1 14 1 ab12,100,42,7, DONE\n");
  // Nothing passes 512 bytes, however long the hash.
  EXPECT_EQ(ombrel.BuildPeerDatagram(UText(std::string(600, 'a')), 4, false).size(), 512u);
}

TEST(OmbrelPeerPayload, Fields) {
  struct Case {
    const char* payload;
    bool valid;
    const char* hash;
    std::uint32_t priority;
    std::uint64_t clientId;
    std::uint32_t deployment;
  };
  // Hash, priority and client id must each end in a comma, while an absent or unreadable
  // deployment id just reads as 0. A refused payload leaves nothing behind: "ab12,5," has a
  // readable hash and priority, yet both stay empty. The long client id is 2^64 - 1, the largest
  // the field holds.
  const Case cases[] = {
      {"ab12,100,42,7,", true, "ab12", 100, 42, 7},
      {"ab12,5,42,", true, "ab12", 5, 42, 0},  // no deployment id
      {"ab12,5,42,x,", true, "ab12", 5, 42, 0},
      {"ab12,5,18446744073709551615,3,tail", true, "ab12", 5, 18446744073709551615ull, 3},
      {"ab12,5,", false, "", 0, 0, 0},  // no client id
      {"ab12,x,42,", false, "", 0, 0, 0},
      {"ab12,5,4x2,", false, "", 0, 0, 0},
      {"ab12,5,42", false, "", 0, 0, 0},  // no comma after the client id
      {"", false, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const OmbrelRelayMessage m = ParsePeerPayload(UText(c.payload));
    EXPECT_EQ(m.valid, c.valid);
    // The payload text carries no kind, so the parser marks success with 7 and failure with 0. The
    // kind that picks a handler reaches HandlePeerCommand as a separate argument.
    EXPECT_EQ(m.kind, c.valid ? 7u : 0u);
    EXPECT_EQ(m.hash, c.hash);
    EXPECT_EQ(m.priority, c.priority);
    EXPECT_EQ(m.clientId, c.clientId);
    EXPECT_EQ(m.reserved, c.deployment);
  }
}

// Which received messages reach the handlers.
TEST_F(OmbrelPeers, ReceivedMessagesThatReachTheHandlers) {
  // The handlers refer to this local, while the manager they are given to is a fixture member that
  // lives longer. No peer command may be handled once the test body has ended.
  std::vector<std::string> heard;
  OmbrelPeerHandlers handlers;
  // The leading digit is a literal of each handler, not the message's own kind, so an entry proves
  // which handler ran.
  handlers.downloadRequest = [&](const OmbrelRelayMessage& m, UText from) {
    heard.push_back("1 " + m.hash + " " + from.ToStdString() + (m.valid ? "" : " invalid"));
  };
  handlers.peerDownloading = [&](const OmbrelRelayMessage& m) { heard.push_back("3 " + m.hash); };
  handlers.fileAvailable = [&](const OmbrelRelayMessage& m, UText from) {
    heard.push_back("4 " + m.hash + " " + from.ToStdString());
  };
  ombrel.SetPeerHandlers(handlers);
  struct Case {
    const char* name;
    std::uint32_t kind;
    const char* payload;
    const char* heard;  // empty: dropped
  };
  // The fixture's identity decides these cases: client id 42 is the manager itself, deployment 8
  // is not its 7, and deployment 0 is accepted from a peer that has none. In the last case the
  // hash is empty, hence the two spaces after the 1.
  const Case cases[] = {
      {"a request", 1, "ab12,50,43,7,", "1 ab12 10.0.0.9"},
      {"another deployment", 4, "ab12,50,43,8,", ""},
      {"a peer without deployment id", 4, "ab12,50,43,0,", "4 ab12 10.0.0.9"},
      {"its own echo", 1, "ab12,100,42,7,", ""},
      {"a hash that is a path", 4, "../../etc/x,50,43,7,", ""},
      {"downloading", 3, "cd34,50,43,7,", "3 cd34"},
      {"an unknown kind", 9, "ab12,50,43,7,", ""},
      {"an unreadable payload still reaches its handler", 1, "ab12,x,", "1  10.0.0.9 invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    ombrel.HandlePeerCommand(UText("10.0.0.9"), c.kind, UText(c.payload));
    EXPECT_EQ(heard.empty() ? "" : heard[0], c.heard);
  }
  // The log is not cleared between cases, so both lines can be looked for after the loop: the
  // failure comes from the "ab12,x," case, command 3 from the "downloading" case.
  EXPECT_NE(DebugLines().find("Ombrel: Failure reading the Peer message payload."), std::string::npos);
  EXPECT_NE(DebugLines().find("Ombrel: Received peer command 3"), std::string::npos);
}

std::int64_t fakeNow = 0;
std::vector<std::uint32_t> waits;
std::int64_t FakeClock() { return fakeNow; }
// The fake clock counts microseconds, so a 20 ms wait moves it by 20,000. Advancing it here lets
// the pacer see its wait as served without any real time passing.
void FakeSleep(std::uint32_t milliseconds) {
  waits.push_back(milliseconds);
  fakeNow += static_cast<std::int64_t>(milliseconds) * 1000;
}

TEST_F(OmbrelPeers, GroupMessagesArePaced) {
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"},
                                {"_TVKClient_Ombrel_MulticastIntervalMilliseconds", "20"}});
  ombrel.ConfigurePeerGroup();
  ombrel.SetPacingClock(FakeClock, FakeSleep);
  fakeNow = 1'000'000'000;
  waits.clear();
  for (int i = 0; i < 5; ++i) ombrel.PaceGroupMessage();  // a burst
  // Five messages make four waits, since the first goes at once. The gaps start at 100 ms and
  // shrink until they reach the configured 20, where they stay.
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{100, 50, 20, 20}));
  fakeNow += 30'000;  // 30 ms later: 20 have passed already
  waits.clear();
  ombrel.PaceGroupMessage();
  EXPECT_TRUE(waits.empty());
  fakeNow += 61'000'000;  // after a minute of silence the next goes at once, and the count starts again
  ombrel.PaceGroupMessage();
  ombrel.PaceGroupMessage();
  // The list was last cleared before a message that added nothing, so this single entry belongs to
  // the second message after the silence. It is 100 again, not 20, because the burst count
  // restarted.
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{100}));
}

TEST_F(OmbrelPeers, PassiveAgentsOnlyAsk) {
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"}, {"_TVKClient_Ombrel_IsPassive", "1"}});
  ombrel.ConfigurePeerGroup();
  ombrel.SetPacingClock(FakeClock, FakeSleep);
  ombrel.SetListenerEnabled(false);
  ombrel.SendMessage(UText("ab12"), 1, 1, false);  // listener off: nothing at all
  EXPECT_EQ(DebugLines().find("Sending peer message"), std::string::npos);
  // A passive agent's own payload carries priority 0 (the deployment id was read again: none).
  EXPECT_EQ(ombrel.BuildOwnPayload(UText("ab12")), "ab12,0,42,0,");
}

// A datagram receiver joined to 224.0.0.75 on a port of its own, in the namespace.
const char kReceiver[] =
    "import json, socket, struct, sys\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('0.0.0.0', 0))\n"
    "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack('4s4s', socket.inet_aton('224.0.0.75'),"
    " socket.inet_aton('10.77.0.5')))\n"
    "s.settimeout(10)\n"
    "print(json.dumps({'port': s.getsockname()[1]}), flush=True)\n"
    "data, sender = s.recvfrom(1024)\n"
    "open(sys.argv[1], 'w').write(data.hex() + ' ' + sender[0])\n"
    "sys.stdin.read()\n";

TEST_F(OmbrelPeers, DISABLED_GroupsInNamespace) {
  ombrel.SetListenerEnabled(true);
  ombrel.SelectInterface(UText("10.77.0.5"));
  ASSERT_NE(ombrel.InterfaceIndex(), 0u);
  // The listening socket joins and leaves the IPv4 group on v0.
  const int listening = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ombrel.JoinMulticastGroup(listening);
  // The kernel's own membership list is read, so the result does not depend on what the manager
  // believes it joined.
  EXPECT_NE(TestPeer::Run("ip maddr show dev v0").find("224.0.0.75"), std::string::npos);
  ombrel.LeaveMulticastGroup(listening);
  EXPECT_EQ(TestPeer::Run("ip maddr show dev v0").find("224.0.0.75"), std::string::npos);
  EXPECT_NE(DebugLines().find("Ombrel: Socket was already joined to the IPv4 multicast group. Dropping it."),
            std::string::npos);
  ::close(listening);

  // Inside the selected subnet and link-local senders count; others do not.
  EXPECT_TRUE(ombrel.IsOnLink(IPAddress::ParseText(UText("10.77.0.9"))));
  EXPECT_TRUE(ombrel.IsOnLink(IPAddress::ParseText(UText("::ffff:10.77.0.9"))));
  EXPECT_TRUE(ombrel.IsOnLink(IPAddress::ParseText(UText("fe80::9"))));
  EXPECT_FALSE(ombrel.IsOnLink(IPAddress::ParseText(UText("10.78.0.9"))));
  EXPECT_FALSE(ombrel.IsOnLink(IPAddress::ParseText(UText("192.0.2.1"))));

  // A group message over IPv4 reaches a receiver on the peer port.
  const std::string script = tree.Write("receiver.py", kReceiver);
  TestPeer::HttpPeerProcess receiver(script, {tree.At("received")});
  ASSERT_TRUE(receiver.Ready());
  ClientSettings::SetListenPort(static_cast<std::uint16_t>(receiver.Port()), UText(std::to_string(receiver.Port())));
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"}});
  ombrel.ConfigurePeerGroup();
  ombrel.SelectInterface(UText("10.77.0.5"));
  ombrel.SendMessage(UText("ab12"), 1, 1, false);
  // Waits up to 500 times 10 ms, 5 seconds, for the datagram. Content is tested rather than
  // existence, because the receiver creates the file before it writes to it.
  for (int i = 0; i < 500 && CoreTests::ReadFile(tree.At("received")).empty(); ++i) usleep(10000);
  const std::string received = CoreTests::ReadFile(tree.At("received"));
  EXPECT_EQ(received.substr(received.find(' ') + 1), "10.77.0.5") << DebugLines();
  // The deployment id is 0 although SetUp set 7, because ConfigurePeerGroup ran again above.
  // Including DONE in the search also proves that the payload is the last field before the
  // trailer.
  EXPECT_NE(received.find(TestPeer::Hex(std::string("ab12,100,42,0,DONE"))), std::string::npos) << received;
  EXPECT_NE(DebugLines().find("Ombrel: sent ipv4 peer multicast UDP message."), std::string::npos) << DebugLines();
}

// Receives one datagram on the port of its first argument's family: "4" binds 0.0.0.0 (a
// broadcast reaches it), "6" binds :: and joins ff02::75 on v0.
const char kAnyReceiver[] =
    "import json, os, socket, struct, sys, threading\n"
    "threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()\n"
    "if sys.argv[2] == '6':\n"
    "    s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)\n"
    "    s.bind(('::', 0))\n"
    "    group = socket.inet_pton(socket.AF_INET6, 'ff02::75') + struct.pack('@I', socket.if_nametoindex('v0'))\n"
    "    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_JOIN_GROUP, group)\n"
    "else:\n"
    "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "    s.bind(('0.0.0.0', 0))\n"
    "s.settimeout(10)\n"
    "print(json.dumps({'port': s.getsockname()[1]}), flush=True)\n"
    "data, sender = s.recvfrom(1024)\n"
    "open(sys.argv[1], 'w').write(data.hex() + ' ' + sender[0])\n"
    "sys.stdin.read()\n";

TEST_F(OmbrelPeers, DISABLED_BroadcastAndIPv6InNamespace) {
  struct Case {
    const char* name;
    const char* family;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* line;
  };
  const Case cases[] = {
      {"broadcast mode", "4", {{"_TVKClient_Ombrel_UseBroadcast", "1"}},
       "Ombrel: sent peer broadcast UDP message on 10.77.0.255."},
      {"the IPv6 group", "6", {}, "Ombrel: sent ipv6 peer multicast UDP message."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each case; otherwise the wait below would end at once on the previous
    // case's datagram, and the log could still hold its lines.
    std::filesystem::remove(tree.At("received"));
    std::filesystem::remove(tree.At("ombrel.log"));
    const std::string script = tree.Write("any.py", kAnyReceiver);
    TestPeer::HttpPeerProcess receiver(script, {tree.At("received"), c.family});
    ASSERT_TRUE(receiver.Ready());
    ClientSettings::SetListenPort(static_cast<std::uint16_t>(receiver.Port()), UText(std::to_string(receiver.Port())));
    auto settings = c.settings;
    settings.push_back({"_TVKClient_Ombrel_Enabled", "1"});
    CoreTests::UseClientSettings(settings);
    // A new manager per case keeps broadcast mode from carrying over into the IPv6 case.
    Ombrel agent;
    agent.Configure();
    agent.ConfigurePeerGroup();
    agent.SelectInterface(UText("10.77.0.5"));
    agent.SetListenerEnabled(true);
    agent.SendMessage(UText("cd34"), 1, 1, false);
    for (int i = 0; i < 500 && CoreTests::ReadFile(tree.At("received")).empty(); ++i) usleep(10000);
    const std::string received = CoreTests::ReadFile(tree.At("received"));
    EXPECT_NE(received.find(TestPeer::Hex(std::string("cd34,100,42,0,DONE"))), std::string::npos) << DebugLines();
    EXPECT_NE(DebugLines().find(c.line), std::string::npos) << DebugLines();
  }

  // A subnet on the excluded list switches Ombrel off: the socket joins no group.
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"},
                                {"_TVKClient_Ombrel_ExcludedSubnetList", " 10.0.0.0/24 ; 10.77.0.0/24 ;192.168.1.0/24"}});
  // The settings enable this manager, and the first excluded subnet does not contain 10.77.0.5.
  // The second entry does, so it must be found despite the blanks around it.
  Ombrel excluded;
  excluded.Configure();
  excluded.ConfigurePeerGroup();
  excluded.SelectInterface(UText("10.77.0.5"));
  excluded.SetListenerEnabled(true);
  const int listening = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  excluded.JoinMulticastGroup(listening);
  EXPECT_FALSE(excluded.Enabled());
  EXPECT_EQ(TestPeer::Run("ip maddr show dev v0").find("224.0.0.75"), std::string::npos);
  ::close(listening);
}

TEST_F(OmbrelPeers, GroupsInANamespace) {
  // The steps are chained with && so that a failed one keeps the tests from starting and shows in
  // the exit status. Both ends of a veth pair must be up before it carries traffic, and nodad
  // makes the IPv6 address usable without waiting for duplicate address detection. The text is
  // placed inside single quotes below, so it must contain none.
  const std::string setup =
      "ip link set lo up && ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
      "ip addr add 10.77.0.5/24 broadcast 10.77.0.255 dev v0 && ip addr add fd77::5/64 dev v0 nodad && "
      "ip link add v2 type veth peer name v3 && ip link set v2 up && "
      "ip link set v3 up && ip addr add 10.78.0.5/24 dev v2 && ip route add 224.0.0.0/4 dev v0";
  // unshare -rn gives the child a network of its own and root rights inside it, so interfaces can
  // be added without touching the host's. The test program and its arguments follow the wrapper
  // and become $0 and $@ of the shell, which exec then runs.
  const CoreTests::ChildResult child = CoreTests::RunChild("OmbrelPeers.DISABLED_*InNamespace", {},
                                                           "unshare -rn sh -c '" + setup + " && exec \"$0\" \"$@\"'");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  // The exit status alone is not enough, since a filter that matches no test normally exits with 0
  // too. The count has to change when another test matches the pattern.
  EXPECT_NE(child.out.find("[  PASSED  ] 2 tests"), std::string::npos) << child.out;
}

}  // namespace
