// The pinger's order and TTL stepping, where no probe needs to leave the process: the order a
// group starts in, the TTLs it steps through, and what is handed out when nothing is probed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agent/probes/icmp_pinger.h"
#include "agent/probes/tests/icmp_pinger_test_support.h"
#include "sites/client_cpu_budget.h"

using namespace PingerTest;

namespace {

// Members are told apart by the last address byte alone, so a test can name a member by its
// number, from 1 up, or by the text "192.0.2.n".
IPAddress Host(std::uint8_t last) { return IPAddress::V4(192, 0, 2, last); }

// The order in which a freshly started group of these weights lists its members, as the last
// address bytes.
std::vector<int> StartOrder(const std::vector<std::uint16_t>& weights, const HostCandidate& previous = HostCandidate()) {
  // The candidates all get priority 7, so they form one group and the weights alone, or the
  // previous host, decide the order.
  std::vector<HostCandidate> candidates;
  for (std::size_t i = 0; i < weights.size(); ++i)
    candidates.push_back(Candidate(Host(static_cast<std::uint8_t>(i + 1)), 7, weights[i]));
  // SetupListening is not called: starting the group is enough to fix the order, and nothing is
  // sent.
  IcmpPinger pinger(std::move(candidates), 20, 0, previous, false, 0);
  IcmpPingerInspection::StartGroup(pinger);
  std::vector<int> order;
  for (const HostCandidate& c : IcmpPingerInspection::Group(pinger)) order.push_back(c.Address.Part()[3]);
  return order;
}

TEST(IcmpPingerOrder, WeightsDecideWhoIsProbedFirst) {
  // A fixed seed keeps the sampled shares below from varying between runs of the test.
  IcmpRandom::Seed(95);
  const int runs = 4000;
  struct Case {
    const char* what;
    std::vector<std::uint16_t> weights;
    // Expected share of runs in which each member comes first.
    std::vector<double> firstShare;
  } cases[] = {
      {"weights 1 and 0: the weighted one always", {0, 1}, {0.0, 1.0}},
      {"weights 3 and 1", {3, 1}, {0.75, 0.25}},
      {"all weight 0: uniform", {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {"weight 0 only after every weighted one", {0, 2, 0, 2}, {0.0, 0.5, 0.0, 0.5}},
  };
  for (const Case& c : cases) {
    // Members are numbered from 1, so slot 0 stays unused and member i + 1 is counted in first[i +
    // 1].
    std::vector<int> first(c.weights.size() + 1);
    std::map<std::vector<int>, int> orders;
    for (int run = 0; run < runs; ++run) {
      const std::vector<int> order = StartOrder(c.weights);
      ASSERT_EQ(order.size(), c.weights.size());
      ++first[static_cast<std::size_t>(order[0])];
      ++orders[order];
      // Weighted members are all drawn before any member of weight 0.
      bool zeroSeen = false;
      // Once a weight 0 member has been seen, no weighted one may follow. With weights {0, 2, 0,
      // 2} the order 4, 2, 1, 3 passes, while 4, 1, 2, 3 fails at member 2.
      for (int member : order) {
        const bool zero = c.weights[static_cast<std::size_t>(member - 1)] == 0;
        EXPECT_FALSE(zeroSeen && !zero) << c.what;
        zeroSeen = zeroSeen || zero;
      }
    }
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      const double share = first[i + 1] / static_cast<double>(runs);
      // At 4000 runs a share of 0.5 has a standard deviation of about 0.008, so 0.035 leaves more
      // than four of them on either side.
      EXPECT_NEAR(share, c.firstShare[i], 0.035) << c.what << ", member " << i + 1;
    }
    if (std::string(c.what).rfind("all weight 0", 0) == 0) {
      // The map holds only orders that occurred, so the loop after this would miss an absent one;
      // the size check catches it. Four members have 4! = 24 orders, each expected about 167
      // times.
      EXPECT_EQ(orders.size(), 24u) << "every order of four appears";
      for (const auto& [order, count] : orders) EXPECT_NEAR(count / static_cast<double>(runs), 1.0 / 24, 0.015);
    }
  }
}

TEST(IcmpPingerOrder, TheGroupSizeAndWeightAreRecorded) {
  // The candidate with priority 1 forms the first group by itself, so the recorded weight is its
  // own 9, without the 5 and 6 of the priority 2 members.
  IcmpPinger pinger({Candidate(Host(1), 2, 5), Candidate(Host(2), 1, 9), Candidate(Host(3), 2, 6)}, 20, 0,
                    HostCandidate(), false, 0);
  IcmpPingerInspection::StartGroup(pinger);
  const std::vector<HostCandidate> first = IcmpPingerInspection::Group(pinger);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(Text(first[0].Address), "192.0.2.2");
  EXPECT_EQ(first[0].GroupSize, 1);
  EXPECT_EQ(first[0].GroupWeight, 9);
}

TEST(IcmpPingerOrder, LastTimesRelayGoesFirstInTheSameGroup) {
  IcmpRandom::Seed(7);
  // Host 3 matches the group StartOrder builds from {1, 1, 1}: three members with a total weight
  // of 3. Each case then changes at most the recorded weight or the port.
  HostCandidate previous = Candidate(Host(3), 7, 1);
  previous.GroupSize = 3;
  struct Case {
    const char* what;
    std::int32_t previousWeight;
    std::uint16_t previousPort;
    bool alwaysFirst;
  } cases[] = {
      {"same size and weight", 3, 52311, true},
      {"another total weight", 4, 52311, false},
      {"another port", 3, 80, false},
  };
  for (const Case& c : cases) {
    previous.GroupWeight = c.previousWeight;
    previous.Port = c.previousPort;
    int first = 0;
    // The comparison adds 1 for each run that member 3 starts. Without preference, equal weights
    // give it about 100 of 300, well under the 150 allowed below.
    for (int run = 0; run < 300; ++run) first += StartOrder({1, 1, 1}, previous)[0] == 3;
    if (c.alwaysFirst)
      EXPECT_EQ(first, 300) << c.what;
    else
      EXPECT_LT(first, 150) << c.what;
  }

  // At an equal distance it is also handed out first: maxTTL 1 probes nothing.
  previous.GroupWeight = 3;
  // The loop above leaves port 80 from its last case in `previous`, which would stop host 3 from
  // being recognised.
  previous.Port = 52311;
  for (int run = 0; run < 50; ++run) {
    IcmpPinger pinger({Candidate(Host(1), 7, 1), Candidate(Host(2), 7, 1), Candidate(Host(3), 7, 1)}, 1, 0, previous,
                      false, 0);
    EXPECT_EQ(Text(pinger.SelectNextHost().Address), "192.0.2.3");
  }
}

TEST(IcmpPingerOrder, WithoutProbesGroupsAreHandedOutWholeSkippingUnreachableOnes) {
  IcmpRandom::Seed(1);
  LogLines log;
  std::vector<HostCandidate> candidates = {Candidate(Host(1), 5), Candidate(Host(2), 5), Candidate(Host(3), 1),
                                           Candidate(Host(4), 5), Candidate(Host(5), 9)};
  // A floor of 255 marks a member as unreachable. Here it hits one of the three members with
  // priority 5 and the sole member with priority 9.
  candidates[1].Floor = 255;
  candidates[4].Floor = 255;
  IcmpPinger pinger(std::move(candidates), 1, 0, HostCandidate(), false, 0, &log);
  std::vector<std::string> handedOut;
  // Three calls cross two groups: host 3 from priority 1, then hosts 1 and 4 from priority 5 in
  // either order, since their weights are equal.
  for (int i = 0; i < 3; ++i) handedOut.push_back(Text(pinger.SelectNextHost().Address));
  EXPECT_EQ(handedOut[0], "192.0.2.3") << "the lowest priority value first";
  EXPECT_TRUE((handedOut[1] == "192.0.2.1" && handedOut[2] == "192.0.2.4") ||
              (handedOut[1] == "192.0.2.4" && handedOut[2] == "192.0.2.1"))
      << handedOut[1] << " " << handedOut[2];
  // The last group holds only an unreachable member; then nothing is left, every time.
  EXPECT_THROW(pinger.SelectNextHost(), NoMoreHosts);
  EXPECT_THROW(pinger.SelectNextHost(), NoMoreHosts);
  // With no probe sent, the range stays at its widest, floor 0 to distance 255.
  EXPECT_TRUE(log.Has("Selecting 192.0.2.3:52311 at 0-255")) << log.All();
  EXPECT_FALSE(log.HasPrefix("Setting TTL")) << log.All();
  EXPECT_FALSE(log.HasPrefix("Pinging")) << log.All();
}

// A type of its own, so the expectation below can be met only by the exception the installed check
// throws.
struct BudgetSpent {};

TEST(IcmpPingerOrder, EachSelectionStepAsksTheCpuBudget) {
  {
    // The counter removes its check when it is destroyed, so this block must close before the
    // throwing check is installed, or that one would be removed instead.
    const CpuBudgetCounter budget;
    IcmpPinger pinger({Candidate(Host(1)), Candidate(Host(2))}, 1, 0, HostCandidate(), false, 0);
    pinger.SelectNextHost();
    EXPECT_EQ(CpuBudgetCounter::Checks(), 1) << "the group is started";
    pinger.SelectNextHost();
    EXPECT_EQ(CpuBudgetCounter::Checks(), 1) << "the run of equally near members is handed out without a step";
    EXPECT_THROW(pinger.SelectNextHost(), NoMoreHosts);
    // Finding that no group is left takes a step too, so the budget is asked before NoMoreHosts is
    // thrown.
    EXPECT_EQ(CpuBudgetCounter::Checks(), 2);
  }

  // A check that throws abandons the selection before anything is handed out.
  ClientCpuBudget::Install([] { throw BudgetSpent(); });
  IcmpPinger abandoned({Candidate(Host(1))}, 1, 0, HostCandidate(), false, 0);
  EXPECT_THROW(abandoned.SelectNextHost(), BudgetSpent);
  // The check is shared by the whole process; left in place, it would throw in later tests that
  // select a host.
  ClientCpuBudget::Install(nullptr);
}

TEST(IcmpPingerOrder, NoCandidatesMeansNoMoreHosts) {
  IcmpPinger pinger({}, 20, 0, HostCandidate(), false, 0);
  EXPECT_THROW(pinger.SelectNextHost(), NoMoreHosts);
}

// Steps are 1 up to TTL 10, 2 up to 20, 3 up to 32, then 4, shortened where they would pass over a
// required TTL. With previous distance 11, 10 is followed by 11 and 12 instead of 12 alone; with
// maximum 40, 36 is followed by 39, the last TTL below it.
TEST(IcmpPingerTTL, StepsNeverSkipThePreviousDistanceOrTheTTLPastIt) {
  struct Case {
    std::uint8_t previousDistance;
    std::uint8_t maxTTL;
    std::vector<int> ttls;
  } cases[] = {
      {255, 40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 23, 26, 29, 32, 36, 39}},
      {5, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {11, 20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 19}},
      {12, 20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 17, 19}},
      {255, 2, {1}},
      {255, 1, {}},
  };
  for (const Case& c : cases) {
    HostCandidate previous;
    previous.Distance = c.previousDistance;
    IcmpPinger pinger({Candidate(Host(1))}, c.maxTTL, 0, previous, false, 0);
    IcmpPingerInspection::StartGroup(pinger);
    // The probing loop's own walk: probe while the TTL is below the maximum.
    std::vector<int> ttls;
    // The loop has no increment of its own and ends only because NextTTL keeps rising to the
    // maximum. NextTTL works from the pinger's stored TTL, so that is set before each call.
    for (int ttl = 1; ttl < c.maxTTL;) {
      ttls.push_back(ttl);
      IcmpPingerInspection::SetTTL(pinger, static_cast<std::uint8_t>(ttl));
      ttl = IcmpPingerInspection::NextTTL(pinger);
    }
    // The unary plus makes the 8-bit values print as numbers, not characters.
    EXPECT_EQ(ttls, c.ttls) << "previous distance " << +c.previousDistance << ", maximum " << +c.maxTTL;
  }
}

}  // namespace
