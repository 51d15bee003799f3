// The pinger probing a real network of the test's own: A (the test) -- R (a router) -- B, in
// network namespaces made by the test (tests/data/pinger_topology.sh). traceroute and ping
// from A say what the distances and the hops are.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/probes/icmp_pinger.h"
#include "agent/probes/tests/icmp_pinger_test_support.h"
#include "platform/net/socket_errors.h"
#include "platform/net/tests/network_namespace.h"
#include "testsupport/peer.h"

using namespace PingerTest;

namespace {

const IPAddress RouterA4 = IPAddress::V4(10, 95, 1, 2);
const IPAddress B4 = IPAddress::V4(10, 95, 2, 2);
const IPAddress Unreachable4 = IPAddress::V4(10, 95, 3, 7);
const IPAddress Silent4 = IPAddress::V4(10, 95, 4, 4);
const IPAddress LocalBlackhole4 = IPAddress::V4(10, 95, 9, 9);
const IPAddress B6 = V6("fd95:2::2");
const IPAddress Unreachable6 = V6("fd95:3::7");
const IPAddress Silent6 = V6("fd95:4::4");

void MakeTopology() {
  int status = -1;
  const std::string output = TestPeer::Run("sh -e " TVK_TEST_DATA_DIR "/pinger_topology.sh 2>&1", &status);
  ASSERT_EQ(status, 0) << output;
}

// traceroute's hops to a host, one address per hop; the last line's "!" mark, if any, in `mark`.
// One probe at a time (-N1): R's IPv4 unreachable answers come from a small per-sender token
// bucket (five, refilled once a second), which a burst of probes would use up before the
// pinger's turn.
std::vector<std::string> Traceroute(const IPAddress& host, std::string& mark) {
  const std::string command = std::string("traceroute ") + (host.IsIPv6() ? "-6 " : "-4 ") + "-I -n -q1 -N1 -m 10 " +
                              Text(host) + " 2>/dev/null";
  std::istringstream lines(TestPeer::Run(command));
  std::vector<std::string> hops;
  mark.clear();
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string number, address, field;
    if (!(fields >> number >> address) || number.find_first_not_of("0123456789") != std::string::npos) continue;
    hops.push_back(address);
    while (fields >> field)
      if (field[0] == '!') mark = field;
  }
  return hops;
}

// The smallest TTL at which ping reaches the host (0 when none up to `limit` does), and the
// text of the last failure.
int PingReachesAt(const IPAddress& host, int limit, std::string& lastFailure) {
  for (int ttl = 1; ttl <= limit; ++ttl) {
    int status = -1;
    const std::string output = TestPeer::Run(std::string("ping ") + (host.IsIPv6() ? "-6" : "-4") +
                                                 " -n -c1 -W1 -t " + std::to_string(ttl) + " " + Text(host) + " 2>&1",
                                             &status);
    if (status == 0) return ttl;
    lastFailure = output;
  }
  return 0;
}

std::string CandidateText(const HostCandidate& c) {
  return Text(c.Address) + " floor " + std::to_string(c.Floor) + " distance " + std::to_string(c.Distance);
}

}  // namespace

TEST(IcmpPingerNetwork, NearestFirstWithHopsAndTheUnreachableNeverHandedOut) {
  TVK_IN_NETWORK_NAMESPACES(IcmpPingerNetwork, NearestFirstWithHopsAndTheUnreachableNeverHandedOut);
  MakeTopology();

  // The oracles first, while the pinger's raw sockets are not there to see their traffic.
  std::string mark;
  const std::vector<std::string> toB4 = Traceroute(B4, mark);
  ASSERT_EQ(toB4.size(), 2u);
  EXPECT_EQ(toB4[1], "10.95.2.2");
  const std::vector<std::string> toB6 = Traceroute(B6, mark);
  ASSERT_EQ(toB6.size(), 2u);
  const std::vector<std::string> toUnreachable4 = Traceroute(Unreachable4, mark);
  ASSERT_EQ(toUnreachable4.size(), 1u);
  EXPECT_EQ(mark.substr(0, 1), "!") << "traceroute reports the unreachable host";
  Traceroute(Unreachable6, mark);
  EXPECT_EQ(mark.substr(0, 1), "!");
  std::string failure;
  EXPECT_EQ(PingReachesAt(B4, 4, failure), 2);
  EXPECT_NE(failure.find("From " + toB4[0]), std::string::npos) << failure;
  EXPECT_NE(failure.find("Time to live exceeded"), std::string::npos) << failure;
  EXPECT_EQ(PingReachesAt(B6, 4, failure), 2);
  EXPECT_EQ(PingReachesAt(RouterA4, 4, failure), 1);

  LogLines log;
  IcmpPinger pinger({Candidate(Unreachable4), Candidate(B6), Candidate(RouterA4), Candidate(Unreachable6), Candidate(B4)},
                    10, 1000, HostCandidate(), false, 300000, &log);
  pinger.SetupListening(IPv4ThenIPv6);

  const HostCandidate nearest = pinger.SelectNextHost();
  EXPECT_EQ(Text(nearest.Address), "10.95.1.2") << log.All();
  EXPECT_EQ(+nearest.Distance, 0);

  std::set<std::string> behindTheRouter;
  for (int i = 0; i < 2; ++i) {
    const HostCandidate b = pinger.SelectNextHost();
    behindTheRouter.insert(Text(b.Address));
    // The distance is the routers on the way: one less than the hops traceroute lists.
    const std::vector<std::string>& trace = b.Address.IsIPv6() ? toB6 : toB4;
    EXPECT_EQ(+b.Distance, static_cast<int>(trace.size()) - 1) << CandidateText(b) << "\n" << log.All();
    EXPECT_EQ(Text(b.Hops[0]), trace[0]) << CandidateText(b);
    EXPECT_EQ(+b.Floor, 1) << CandidateText(b);
  }
  EXPECT_EQ(behindTheRouter, (std::set<std::string>{"10.95.2.2", "fd95:2::2"}));

  EXPECT_THROW(pinger.SelectNextHost(), NoMoreHosts) << log.All();
  EXPECT_THROW(pinger.SelectNextHost(), NoMoreHosts);
  EXPECT_TRUE(log.Has("Received host unreachable for 10.95.3.7")) << log.All();
  EXPECT_TRUE(log.Has("Received host unreachable for fd95:3::7")) << log.All();
  EXPECT_TRUE(log.Has("Received time exceeded for 10.95.2.2 at distance 1 from gateway " + toB4[0])) << log.All();
  EXPECT_TRUE(log.Has("Received echo reply from fd95:2::2 at distance 1")) << log.All();
  EXPECT_FALSE(log.HasPrefix("Selecting 10.95.3.7")) << log.All();
}

TEST(IcmpPingerNetwork, ProbesStepThroughTheTTLsWithTheirPasses) {
  TVK_IN_NETWORK_NAMESPACES(IcmpPingerNetwork, ProbesStepThroughTheTTLsWithTheirPasses);
  MakeTopology();
  // Previous distance 5, nobody answering: TTLs 1 to 8 below the maximum of 9, with more
  // passes at the first TTLs and at 6, just past the previous distance.
  struct Case {
    bool minimalRepetitions;
    std::vector<std::size_t> passes;  // for TTLs 1 to 8
  } cases[] = {
      {false, {3, 3, 3, 2, 2, 4, 2, 1}},
      {true, {1, 1, 1, 1, 1, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    HostCandidate previous;
    previous.Distance = 5;
    HostCandidate capped = Candidate(Silent6);
    capped.MaxTTL = 3;
    LogLines log;
    IcmpPinger pinger({Candidate(Silent4), capped, Candidate(LocalBlackhole4)}, 9, 0, previous, c.minimalRepetitions,
                      20000, &log);
    pinger.SetupListening(IPv4ThenIPv6);
    const CpuBudgetCounter budget;
    const HostCandidate handedOut = pinger.SelectNextHost();
    EXPECT_EQ(+handedOut.Distance, 255);
    // Once as the group starts, once after each of the eight unanswered TTLs.
    EXPECT_EQ(CpuBudgetCounter::Checks(), 9);
    for (int ttl = 1; ttl <= 9; ++ttl) {
      const std::string at = " at TTL " + std::to_string(ttl);
      const std::size_t expected = ttl <= 8 ? c.passes[static_cast<std::size_t>(ttl - 1)] : 0;
      EXPECT_EQ(log.Count("Pinging 10.95.4.4" + at), expected) << "minimal " << c.minimalRepetitions << at;
      EXPECT_EQ(log.Count("Pinging fd95:4::4" + at), ttl <= 3 ? expected : 0) << "MaxTTL 3" << at;
      EXPECT_EQ(log.Count("Setting TTL to " + std::to_string(ttl)), ttl <= 8 ? 1u : 0u) << at;
    }
    EXPECT_EQ(log.Count("Re-creating sockets"), 8u);
    // A send that fails at once is logged, and the pass goes on: once in every pass.
    std::size_t passes = 0;
    for (std::size_t p : c.passes) passes += p;
    EXPECT_EQ(log.Count("SocketError, not pinging 10.95.9.9 error = 22"), passes) << log.All();
  }
}

TEST(IcmpPingerNetwork, LongPassesAndManyRepliesAskTheCpuBudget) {
  TVK_IN_NETWORK_NAMESPACES(IcmpPingerNetwork, LongPassesAndManyRepliesAskTheCpuBudget);
  MakeTopology();
  // 32 candidates past R: at TTL 1 (one pass, maximum TTL 2) R reports each as time exceeded.
  std::vector<HostCandidate> candidates;
  for (std::uint8_t i = 1; i <= 32; ++i) candidates.push_back(Candidate(IPAddress::V4(10, 95, 5, i)));
  LogLines log;
  IcmpPinger pinger(std::move(candidates), 2, 0, HostCandidate(), true, 300000, &log);
  pinger.SetupListening(IPv4Only);
  const CpuBudgetCounter budget;
  const HostCandidate first = pinger.SelectNextHost();
  EXPECT_EQ(+first.Floor, 1);
  EXPECT_EQ(Text(first.Hops[0]), "10.95.1.2");
  // The start, every 16th of the 32 candidates visited, every 16th of the 32 replies, and the
  // unanswered TTL.
  EXPECT_EQ(CpuBudgetCounter::Checks(), 1 + 2 + 2 + 1) << log.All();
  std::size_t reports = 0;
  for (const std::string& line : log.lines) reports += line.rfind("Received time exceeded for 10.95.5.", 0) == 0;
  EXPECT_EQ(reports, 32u) << log.All();
}

TEST(IcmpPingerNetwork, AnEchoReplyWhilePacingEndsThePass) {
  TVK_IN_NETWORK_NAMESPACES(IcmpPingerNetwork, AnEchoReplyWhilePacingEndsThePass);
  MakeTopology();
  // The router goes first (the only weighted member); with 100 ms between requests its reply
  // arrives before the silent host's request is due, and that pass ends there. Of the three
  // passes at TTL 1 the silent host is then pinged only in the last two.
  LogLines log;
  IcmpPinger pinger({Candidate(Silent4, 0, 0), Candidate(RouterA4, 0, 1)}, 10, 100000, HostCandidate(), false, 20000,
                    &log);
  pinger.SetupListening(IPv4Only);
  EXPECT_EQ(Text(pinger.SelectNextHost().Address), "10.95.1.2");
  EXPECT_EQ(log.Count("Pinging 10.95.1.2 at TTL 1"), 1u) << log.All();
  EXPECT_EQ(log.Count("Pinging 10.95.4.4 at TTL 1"), 2u) << log.All();
  ASSERT_GE(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[2], "Pinging 10.95.1.2 at TTL 1") << log.All();
  EXPECT_EQ(log.lines[3], "Received echo reply from 10.95.1.2 at distance 0") << log.All();
}

TEST(IcmpPingerNetwork, IPv6OnlyWithoutIPv6FailsWithTheSocketLayersNumber) {
  TVK_IN_NETWORK_NAMESPACE(IcmpPingerNetwork, IPv6OnlyWithoutIPv6FailsWithTheSocketLayersNumber);
  // Before the socket layer first looks at the interfaces: no IPv6 address anywhere.
  for (const char* path : {"/proc/sys/net/ipv6/conf/all/disable_ipv6", "/proc/sys/net/ipv6/conf/lo/disable_ipv6"}) {
    std::ofstream file(path);
    file << "1\n";
    ASSERT_TRUE(file.flush()) << path;
  }
  LogLines log;
  IcmpPinger pinger({Candidate(B6)}, 10, 0, HostCandidate(), false, 0, &log);
  try {
    pinger.SetupListening(IPv6Only);
    ADD_FAILURE() << "an IPv6 socket opened";
  } catch (const SocketError& failure) {
    EXPECT_EQ(failure.ErrorNumber(), -1);
  }
  EXPECT_TRUE(log.Has("SetupListeningSockets: can't create socket for family 10, error number = -1")) << log.All();

  // IPv4 still opens, and the failed family is only logged.
  LogLines both;
  IcmpPinger dual({Candidate(B6)}, 10, 0, HostCandidate(), false, 0, &both);
  EXPECT_NO_THROW(dual.SetupListening(IPv6ThenIPv4));
  EXPECT_TRUE(both.Has("SetupListeningSockets: can't create socket for family 10, error number = -1")) << both.All();
}
