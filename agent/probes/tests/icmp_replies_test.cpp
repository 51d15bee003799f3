// Reply processing: datagrams built byte by byte, as hosts and routers send them back to the
// raw sockets, change the distances, floors and hops of the group being measured, or are
// logged and dropped.
#include <ostream>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/probes/icmp_pinger.h"
#include "agent/probes/tests/icmp_pinger_test_support.h"

using namespace PingerTest;

namespace {

const IPAddress Self4 = IPAddress::V4(192, 0, 2, 1);
const IPAddress Target4 = IPAddress::V4(192, 0, 2, 7);
const IPAddress Router4 = IPAddress::V4(198, 51, 100, 1);
const IPAddress Self6 = V6("2001:db8::1");
const IPAddress Target6 = V6("2001:db8::7");
const IPAddress Router6 = V6("2001:db8:ff::1");

struct Expected {
  std::int32_t matched;
  std::int32_t echoReply;
  // The target's floor and distance afterwards.
  std::uint8_t floor;
  std::uint8_t distance;
};

struct ReplyCase {
  const char* what;
  // The pinger's current TTL and the target's fields before the datagram arrives.
  std::uint8_t ttl;
  std::uint8_t floor;
  std::uint8_t distance;
  // Builds the datagram from the pinger's identifier; `source` is where it comes from.
  std::function<std::string(unsigned id)> datagram;
  IPAddress source;
  IPAddress target;
  Expected expected;
  // A line the log must hold ("" for none).
  std::string logLine;
  // The hop entry that holds the router afterwards (0 for none); the others stay as they were.
  int hopSet = 0;
};
// Named in test names by its name, not its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.what; }

std::string EchoReply4(unsigned id, unsigned probeTTL, unsigned replyTTL, const IPAddress& target = Target4) {
  return IPv4(target, Self4, replyTTL, 1, Icmp(0, 0, Echo(id, probeTTL << 8, AddressBytes(target))));
}

std::string TimeExceeded4(const std::string& quoted) { return IPv4(Router4, Self4, 63, 1, Icmp(11, 0, ErrorBody(quoted))); }
std::string Unreachable4(const std::string& quoted) { return IPv4(Router4, Self4, 63, 1, Icmp(3, 1, ErrorBody(quoted))); }

class IcmpReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(IcmpReplies, ChangeTheGroupOrAreLoggedAndDropped) {
  const ReplyCase& c = GetParam();
  LogLines log;
  std::vector<HostCandidate> candidates = {Candidate(Target4), Candidate(Target6), Candidate(IPAddress::V4(192, 0, 2, 99))};
  IcmpPinger pinger(std::move(candidates), 30, 0, HostCandidate(), false, 0, &log);
  IcmpPingerInspection::StartGroup(pinger);
  IcmpPingerInspection::SetTTL(pinger, c.ttl);
  HostCandidate& target = IcmpPingerInspection::Member(pinger, c.target);
  target.Floor = c.floor;
  target.Distance = c.distance;
  const std::uint16_t id = IcmpPingerInspection::Identifier(pinger);

  const std::string datagram = c.datagram(id);
  const ProbeReplyResult result = pinger.ProcessPacket(UText(datagram.data(), datagram.size()), c.source);
  EXPECT_EQ(result.matched, c.expected.matched);
  EXPECT_EQ(result.echoReply, c.expected.echoReply);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(+target.Floor, +c.expected.floor);
  EXPECT_EQ(+target.Distance, +c.expected.distance);
  if (!c.logLine.empty()) {
    EXPECT_TRUE(log.HasPrefix(c.logLine)) << log.All();
  }
  const HostCandidate untouched;
  for (int hop = 1; hop <= HostCandidate::HopCount; ++hop) {
    const IPAddress& expected = hop == c.hopSet ? c.source : untouched.Hops[hop - 1];
    EXPECT_EQ(Text(target.Hops[hop - 1]), Text(expected)) << "hop " << hop;
  }
  // The bystander is never touched.
  const HostCandidate& other = IcmpPingerInspection::Member(pinger, IPAddress::V4(192, 0, 2, 99));
  EXPECT_EQ(+other.Floor, 0);
  EXPECT_EQ(+other.Distance, 255);
}

std::vector<ReplyCase> Cases() {
  const auto mapped = [] {
    IPAddress address = Router4;
    IPAddress::MapToIPv6(address);
    return address;
  }();
  return {
      // Echo replies: the distance from the probe's TTL and the reply's own.
      {"reply TTL 4 to probe 10: twice a distance of 2", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 10, 4); },
       Target4, Target4, {1, 1, 0, 2}, "Received echo reply from 192.0.2.7 at distance 2"},
      {"reply TTL 5 to probe 10: an odd gap", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 10, 5); }, Target4,
       Target4, {1, 1, 0, 9}, "Received echo reply from 192.0.2.7 at distance 9"},
      {"reply TTL 64 to probe 10", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 10, 64); }, Target4, Target4,
       {1, 1, 0, 9}, "Received echo reply from 192.0.2.7 at distance 9"},
      {"the floor comes down with the distance", 10, 12, 255, [](unsigned id) { return EchoReply4(id, 10, 64); },
       Target4, Target4, {1, 1, 9, 9}, ""},
      {"a second reply at the same distance", 10, 0, 9, [](unsigned id) { return EchoReply4(id, 10, 64); }, Target4,
       Target4, {0, 0, 0, 9}, "Received echo reply from 192.0.2.7 at distance 9"},
      {"another process's identifier", 10, 0, 255, [](unsigned id) { return EchoReply4((id + 1) & 0xFFFF, 10, 64); },
       Target4, Target4, {0, 0, 0, 255}, "ProcessEchoReply - bad identifier or length, id="},
      {"data of the wrong length", 10, 0, 255,
       [](unsigned id) { return IPv4(Target4, Self4, 64, 1, Icmp(0, 0, Echo(id, 10 << 8, AddressBytes(Target4) + "x"))); },
       Target4, Target4, {0, 0, 0, 255}, "ProcessEchoReply - bad identifier or length, id="},
      {"a probe TTL above the current one", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 11, 64); }, Target4,
       Target4, {0, 0, 0, 255}, "ProcessEchoReply - bad reply TTL =11 pingTTL=10"},
      {"a probe TTL of 0", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 0, 64); }, Target4, Target4,
       {0, 0, 0, 255}, "ProcessEchoReply - bad reply TTL =0 pingTTL=10"},
      {"an IPv4-mapped source counts as IPv4", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 3, 64); }, mapped,
       Target4, {1, 1, 0, 2}, ""},
      {"a wrong ICMP checksum", 10, 0, 255,
       [](unsigned id) {
         std::string d = EchoReply4(id, 10, 64);
         d[22] = static_cast<char>(d[22] ^ 1);
         return d;
       },
       Target4, Target4, {0, 0, 0, 255}, "Received a packet causing exception: 14BadICMPMessage"},
      {"not ICMP at all", 10, 0, 255, [](unsigned) { return IPv4(Target4, Self4, 64, 17, "udp payload"); }, Target4,
       Target4, {0, 0, 0, 255}, "message is not ICMP"},
      {"an invalid source", 10, 0, 255, [](unsigned id) { return EchoReply4(id, 10, 64); }, IPAddress(), Target4,
       {0, 0, 0, 255}, ""},

      // Time exceeded: the floor rises and the router is the hop at that TTL.
      {"time exceeded at TTL 20 fills the last hop", 30, 3, 255,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, id, 20)); }, Router4, Target4,
       {1, 0, 20, 255}, "Received time exceeded for 192.0.2.7 at distance 20 from gateway 198.51.100.1", 20},
      {"time exceeded at TTL 21 records no hop", 30, 3, 255,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, id, 21)); }, Router4, Target4,
       {1, 0, 21, 255}, "Received time exceeded for 192.0.2.7 at distance 21"},
      {"time exceeded not above the floor", 30, 5, 255,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, id, 5)); }, Router4, Target4,
       {0, 0, 5, 255}, "Received time exceeded for 192.0.2.7 at distance 5"},
      {"time exceeded not below the distance", 30, 0, 4,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, id, 4)); }, Router4, Target4,
       {0, 0, 0, 4}, "Received time exceeded for 192.0.2.7 at distance 4"},
      {"time exceeded quoting only 28 bytes of the probe", 30, 0, 255,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, id, 2).substr(0, 28)); }, Router4, Target4,
       {1, 0, 2, 255}, "Received time exceeded for 192.0.2.7 at distance 2", 2},
      {"time exceeded for another process's probe", 30, 0, 255,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, (id + 1) & 0xFFFF, 2)); }, Router4, Target4,
       {0, 0, 0, 255}, "Bad identifier="},
      {"time exceeded for a probe TTL above the current one", 5, 0, 255,
       [](unsigned id) { return TimeExceeded4(QuotedProbe4(Self4, Target4, id, 6)); }, Router4, Target4,
       {0, 0, 0, 255}, "Bad failedTTL=6 pingTTL=5"},
      {"time exceeded quoting an echo reply", 30, 0, 255,
       [](unsigned id) {
         return TimeExceeded4(IPv4(Self4, Target4, 1, 1, Icmp(0, 0, Echo(id, 2 << 8, AddressBytes(Target4)))));
       },
       Router4, Target4, {0, 0, 0, 255}, "Bad reply type or code, type=0 code=0"},

      // Unreachable: a candidate not yet measured is ruled out.
      {"unreachable quoting the whole probe", 30, 0, 255,
       [](unsigned id) { return Unreachable4(QuotedProbe4(Self4, Target4, id, 2)); }, Router4, Target4,
       {1, 0, 255, 255}, "Received host unreachable for 192.0.2.7"},
      {"unreachable for a candidate with a distance", 30, 0, 3,
       [](unsigned id) { return Unreachable4(QuotedProbe4(Self4, Target4, id, 2)); }, Router4, Target4,
       {0, 0, 0, 3}, "Received host unreachable for 192.0.2.7"},
      {"unreachable quoting only 28 bytes of the probe", 30, 0, 255,
       [](unsigned id) { return Unreachable4(QuotedProbe4(Self4, Target4, id, 2).substr(0, 28)); }, Router4, Target4,
       {0, 0, 0, 255}, "Received a packet causing exception: 16IP4PacketTooLong"},

      // ICMPv6: the raw socket gives no IPv6 header, but one in front is skipped.
      {"IPv6 echo reply", 10, 0, 255,
       [](unsigned id) { return Icmp(129, 0, Echo(id, 4 << 8, AddressBytes(Target6)), false); }, Target6, Target6,
       {1, 1, 0, 3}, "Received echo reply from 2001:db8::7 at distance 3"},
      {"IPv6 echo reply behind an IPv6 header", 10, 0, 255,
       [](unsigned id) { return IPv6(Target6, Self6, 60, Icmp(129, 0, Echo(id, 4 << 8, AddressBytes(Target6)), false)); },
       Target6, Target6, {1, 1, 0, 3}, ""},
      {"IPv6 echo reply with IPv4-sized data", 10, 0, 255,
       [](unsigned id) { return Icmp(129, 0, Echo(id, 4 << 8, AddressBytes(Target4)), false); }, Target6, Target6,
       {0, 0, 0, 255}, "ProcessEchoReply - bad identifier or length, id="},
      {"IPv6 time exceeded", 10, 0, 255,
       [](unsigned id) { return Icmp(3, 0, ErrorBody(QuotedProbe6(Self6, Target6, id, 1)), false); }, Router6, Target6,
       {1, 0, 1, 255}, "Received time exceeded for 2001:db8::7 at distance 1 from gateway 2001:db8:ff::1", 1},
      {"IPv6 time exceeded quoting 63 bytes", 10, 0, 255,
       [](unsigned id) { return Icmp(3, 0, ErrorBody(QuotedProbe6(Self6, Target6, id, 1).substr(0, 63)), false); },
       Router6, Target6, {0, 0, 0, 255}, "Bad ipv6 packet length=63"},
      {"IPv6 time exceeded for a probe TTL above the current one", 3, 0, 255,
       [](unsigned id) { return Icmp(3, 0, ErrorBody(QuotedProbe6(Self6, Target6, id, 4)), false); }, Router6, Target6,
       {0, 0, 0, 255}, "Bad ipv6 failedTTL=4 pingTTL=3"},
      {"IPv6 unreachable", 10, 0, 255,
       [](unsigned id) { return Icmp(1, 0, ErrorBody(QuotedProbe6(Self6, Target6, id, 1)), false); }, Router6, Target6,
       {1, 0, 255, 255}, "Received host unreachable for 2001:db8::7"},
      {"an ICMPv6 checksum is never looked at", 10, 0, 255,
       [](unsigned id) {
         std::string d = Icmp(129, 0, Echo(id, 4 << 8, AddressBytes(Target6)), false);
         d[2] = 0x12;
         return d;
       },
       Target6, Target6, {1, 1, 0, 3}, ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Datagrams, IcmpReplies, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(IcmpReplyParts, RaiseWhatProcessPacketLogs) {
  LogLines log;
  IcmpPinger pinger({Candidate(Target6)}, 30, 0, HostCandidate(), false, 0, &log);
  IcmpPingerInspection::StartGroup(pinger);
  const std::string quoted = QuotedProbe6(Self6, Target6, IcmpPingerInspection::Identifier(pinger), 1).substr(0, 63);
  const std::string message = Icmp(3, 0, ErrorBody(quoted), false);
  const IcmpMessage read = ReadIcmpMessage(UText(message.data(), message.size()));
  EXPECT_THROW(pinger.ProcessTimeExceeded(read, Router6), BadIP6Packet);
  const std::string echo = Icmp(0, 0, "");
  EXPECT_THROW(pinger.ProcessTimeExceeded(ReadIcmpMessage(UText(echo.data(), echo.size())), Router6), BadIPPacketType);
  EXPECT_THROW(pinger.ProcessUnreachable(ReadIcmpMessage(UText(echo.data(), echo.size()))), BadIPPacketType);
  EXPECT_TRUE(log.Has("Bad ipv6 packet length=63")) << log.All();
}

}  // namespace
