// The time-debt throttle, the dynamic policy and the back-channel reader on a fake clock:
// records written by the settings' writer and by Python, the policy's estimates and costs
// worked out by hand, the block's growth and shrinking, and the delay against its fixed point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "http/client/arrival_time_maker.h"
#include "settings/transfer_connection.h"
#include "testsupport/peer.h"

namespace {

struct FakeClock {
  std::int64_t now = 0;
  MonotonicClock Clock() {
    return [this] { return now; };
  }
};

struct Collected : DataReceiver {
  std::string bytes;
  void Receive(UText piece) override { bytes.append(piece.begin, piece.Length()); }
};

struct RecordedArrivals : ArrivalTimeReceiver {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> arrivals;
  int begins = 0, ends = 0;
  void Begin() override { ++begins; }
  void Arrival(std::uint64_t position, std::uint64_t count, std::int64_t time) override {
    arrivals.emplace_back(position, count, time);
  }
  void End() override { ++ends; }
};

TEST(ArrivalStreamReader, ReadsRecordsInEverySplit) {
  // The same stream from the receiving side's writer and from Python's struct module; the
  // third time is below the second, so the 32-bit clock wrapped once before it.
  Collected written;
  ArrivalTimeWriter writer;
  writer.SetTarget(written);
  writer.Begin();
  writer.Arrival(0, 1000, 5);
  writer.Arrival(1000, 2000, 4294967290);
  writer.Arrival(3000, 1, 4294967296 + 3);
  writer.Arrival(3001, 70000, 4294967296 + 3);
  writer.End();
  const std::string python = TestPeer::Run(
      "python3 -c \"import struct,sys; sys.stdout.buffer.write(b'\\\\0' + struct.pack('>II', 1000, 5) + "
      "struct.pack('>II', 2000, 4294967290) + struct.pack('>II', 1, 3) + struct.pack('>II', 70000, 3))\"");
  ASSERT_EQ(TestPeer::Hex(python), TestPeer::Hex(written.bytes));
  ASSERT_EQ(written.bytes.size(), 33u);

  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::int64_t>> expected = {
      {0, 1000, 5}, {1000, 2000, 4294967290}, {3000, 1, 4294967299}, {3001, 70000, 4294967299}};
  const auto feed = [](const std::vector<std::string>& pieces) {
    RecordedArrivals arrivals;
    ArrivalStreamReader reader(arrivals);
    reader.Begin();
    for (const std::string& piece : pieces) reader.Receive(UText(piece));
    reader.End();
    EXPECT_EQ(arrivals.begins, 1);
    EXPECT_EQ(arrivals.ends, 1);
    return arrivals.arrivals;
  };
  const std::string& stream = written.bytes;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    for (std::size_t second = cut; second <= stream.size(); second += 3) {
      SCOPED_TRACE(std::to_string(cut) + "/" + std::to_string(second));
      EXPECT_EQ(feed({stream.substr(0, cut), stream.substr(cut, second - cut), stream.substr(second)}), expected);
    }
  }
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(feed(bytes), expected);

  // A stream that does not start with 0 carries nothing, whatever follows.
  std::string flagged = stream;
  flagged[0] = 1;
  EXPECT_TRUE(feed({flagged}).empty());
  // A new transfer starts from position 0 and an unwrapped clock.
  RecordedArrivals arrivals;
  ArrivalStreamReader reader(arrivals);
  for (int transfer = 0; transfer < 2; ++transfer) {
    reader.Begin();
    reader.Receive(UText(stream.substr(0, 20)));
  }
  ASSERT_EQ(arrivals.arrivals.size(), 4u);
  EXPECT_EQ(arrivals.arrivals[2], std::make_tuple(0u, 1000u, 5));
}

TEST(DynamicThrottlePolicy, RateLimitsAndFractions) {
  FakeClock clock;
  ArrivalTimeMaker maker(clock.Clock());
  DynamicThrottlePolicy& policy = maker.Policy();
  EXPECT_EQ(policy.MaximumRate(), DynamicThrottlePolicy::NoRateLimit);
  EXPECT_EQ(policy.Fraction(), 1.0);
  struct Case {
    double maximum, minimum, percentage;
    double rate, fraction;
  } cases[] = {
      {100000, 0, 50, 0.1, 0.5},
      {0, 0, 0, DynamicThrottlePolicy::NoRateLimit, 1.0},
      {1000, 0, 100, 0.001, 1.0},
      {50, 0, 150, 102.4e-6, 1.0},         // below a tenth of 1024 bytes per second
      {102.4, 0, 0.05, 102.4e-6, 0.001},   // 0.0005
      {1e6, 0, 0.1, 1.0, 0.001},           // exactly 0.001 is not above it
      {1e6, 0, 0.2, 1.0, 0.002},
      {1e6, 0, -5, 1.0, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maximum) + " " + std::to_string(c.percentage));
    maker.ConfigureDynamic(c.maximum, c.minimum, c.percentage);
    EXPECT_DOUBLE_EQ(policy.MaximumRate(), c.rate);
    EXPECT_DOUBLE_EQ(policy.Fraction(), c.fraction);
  }
  policy.SetFraction(std::nan(""));
  EXPECT_DOUBLE_EQ(policy.Fraction(), 0.001);
  maker.ConfigureFixed(250000);
  EXPECT_DOUBLE_EQ(policy.MaximumRate(), 0.25);
  maker.ConfigureFixed(0);
  EXPECT_EQ(policy.MaximumRate(), DynamicThrottlePolicy::NoRateLimit);
}

TEST(DynamicThrottlePolicy, NothingAcknowledgedChargesOnlyTheSends) {
  // The back channel starts with 1: its records never reach the policy, so the rate stays the
  // maximum and no in-transit or stall term is ever charged, however much is out.
  FakeClock clock;
  ArrivalTimeMaker maker(clock.Clock());
  DynamicThrottlePolicy& policy = maker.Policy();
  maker.ConfigureFixed(1e6);  // one byte per microsecond
  policy.Start(0);
  maker.Begin();
  Collected written;
  ArrivalTimeWriter writer;
  writer.SetTarget(written);
  writer.Begin();
  writer.Arrival(0, 2048, 100);
  written.bytes[0] = 1;
  maker.Receive(UText(written.bytes));
  EXPECT_EQ(policy.AcknowledgedEnd(), 0u);
  EXPECT_EQ(policy.CurrentRate(), policy.MaximumRate());
  EXPECT_EQ(policy.Latency(), DynamicThrottlePolicy::UnknownLatency);

  struct Case {
    std::int64_t at;
    std::uint64_t sent, offered;
    TimeDebt cost;
  } cases[] = {
      {0, 2048, 2048, {2048, 0}},
      // Less than offered: the largest send's time, and the part left of it as a penalty.
      {1000, 1000, 3000, {2048 + 1000, 1048}},
      // Little of a small offer: the sender could have sent it whole.
      {2000, 500, 1500, {2048 + 500, 1000 + 100 * 2048}},
      {3000, 2048, 4096, {2048, 0}},
      {5 * 3600000000LL, 2048, 2048, {2048, 0}},
      {5 * 3600000000LL + 1, 65536, 65536, {65536, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(policy.Cost(c.at, c.sent, c.offered), c.cost);
  }
}

TEST(DynamicThrottlePolicy, EstimatesAndCostsFromArrivals) {
  FakeClock clock;
  DynamicThrottlePolicy policy(clock.Clock());
  policy.Start(0);
  policy.ResetArrivals();
  EXPECT_EQ(policy.Cost(0, 2048, 2048), (TimeDebt{0, 0}));  // no limit yet

  // The first report: 1448 bytes of that send, 30 ms after it; the remote clock reads 10 ms.
  clock.now = 30000;
  policy.OnArrival(0, 1448, 10000);
  EXPECT_EQ(policy.AcknowledgedEnd(), 1448u);
  EXPECT_DOUBLE_EQ(policy.BandwidthEstimate(), 1448.0 / 30000);
  EXPECT_EQ(policy.Latency(), 30000);
  EXPECT_EQ(policy.CapacityAllowance(), 552u);  // one small packet beyond the reference offset
  EXPECT_DOUBLE_EQ(policy.Capacity(), 1448 + 552);
  // The rest of it 10 ms later on both clocks.
  clock.now = 40000;
  policy.OnArrival(1448, 600, 20000);
  EXPECT_DOUBLE_EQ(policy.BandwidthEstimate(), 2048.0 / 40000);
  EXPECT_EQ(policy.Latency(), 30000);
  EXPECT_DOUBLE_EQ(policy.CurrentRate(), 0.0512);

  struct Case {
    std::int64_t at;
    TimeDebt cost;
  } cases[] = {
      {50000, {40000, 0}},
      // 2048 bytes out beyond the capacity of 2000: half the time of 48 bytes, both ways.
      {60000, {40000 + 468, 468}},
      {200000, {40000 + 20468, 20468}},
      // More than four round trips after the last report: stalled.
      {210000, {60468 + 40000 + 40468, 40468}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(policy.Cost(c.at, 2048, 2048), c.cost);
  }
}

// The first send of 2048 bytes and its two reports: 1448 bytes 30 ms after it with the remote
// clock at 10 ms, and the rest 10 ms later on both clocks.
void FirstSendReported(DynamicThrottlePolicy& policy, FakeClock& clock) {
  policy.Start(0);
  policy.ResetArrivals();
  policy.Cost(0, 2048, 2048);
  clock.now = 30000;
  policy.OnArrival(0, 1448, 10000);
  clock.now = 40000;
  policy.OnArrival(1448, 600, 20000);
}

TEST(DynamicThrottlePolicy, LateDeliveriesArePenalisedOncePerSend) {
  FakeClock clock;
  DynamicThrottlePolicy policy(clock.Clock());
  FirstSendReported(policy, clock);
  EXPECT_EQ(policy.Cost(50000, 2048, 2048), (TimeDebt{40000, 0}));

  // The second send arrives 90 ms later than the first did: 4 times its delivery time twice
  // over, a penalty of (4 - 1)^2 x 40 ms, charged once the next send is matched.
  clock.now = 180000;
  policy.OnArrival(2048, 2048, 160000);
  // The path's rate: the first send's last 600 bytes took 10 ms after its first report. The
  // lateness is weighed against the 40 ms a send takes with its round trip (2048 bytes over 40 ms).
  EXPECT_DOUBLE_EQ(policy.BandwidthEstimate(), 0.06);
  EXPECT_EQ(policy.Latency(), 30000);
  EXPECT_EQ(policy.Cost(190000, 2048, 2048), (TimeDebt{34133, 0}));
  clock.now = 230000;
  policy.OnArrival(4096, 2048, 210000);
  EXPECT_EQ(policy.Cost(240000, 2048, 2048), (TimeDebt{34133, 360000}));
  // Charged once; the 2048-byte arrivals raised the capacity to 2600 bytes, above what is out.
  EXPECT_DOUBLE_EQ(policy.Capacity(), 2048 + 552);
  EXPECT_EQ(policy.Cost(250000, 2048, 2048), (TimeDebt{34133, 0}));

  // With a fraction of a half the same lateness weighs four times as much.
  FakeClock halfClock;
  DynamicThrottlePolicy half(halfClock.Clock());
  half.SetFraction(0.5);
  FirstSendReported(half, halfClock);
  half.Cost(50000, 2048, 2048);
  halfClock.now = 180000;
  half.OnArrival(2048, 2048, 160000);
  half.Cost(190000, 2048, 2048);
  halfClock.now = 230000;
  half.OnArrival(4096, 2048, 210000);
  EXPECT_EQ(half.Cost(240000, 2048, 2048).penalty, 4 * 360000);
}

// On a path whose round trip is long against a send, the estimate is what arrives inside each
// send over the time it took, leaving out waits of half a round trip or more and sends that
// took too little time to be timed; the block then grows after a few sends while the round
// trip bounds the estimate.
TEST(DynamicThrottlePolicy, TheRateIsMeasuredInsideSends) {
  FakeClock clock;
  DynamicThrottlePolicy policy(clock.Clock());
  policy.Start(0);
  policy.ResetArrivals();
  // Send 1: 100,000 bytes; reports at 20 ms one way (remote times), 1 ms apart for 10,000 bytes
  // each, with one wait of 30 ms in the middle.
  policy.Cost(0, 100000, 100000);
  std::int64_t remote = 20000;
  for (std::uint64_t at = 0; at < 100000; at += 10000) {
    remote += at == 50000 ? 30000 : 1000;
    clock.now = remote + 20000;
    policy.OnArrival(at, 10000, remote);
  }
  EXPECT_EQ(policy.Latency(), 41000);
  const double roundTrip = policy.BandwidthEstimate();
  EXPECT_LT(roundTrip, 1.5);
  // Send 2 closes the span of send 1: 80,000 bytes over 8 ms, the wait left out.
  policy.Cost(clock.now, 2048, 2048);
  clock.now += 41000;
  policy.OnArrival(100000, 2048, remote + 41000);
  EXPECT_DOUBLE_EQ(policy.BandwidthEstimate(), 10.0);
  // Sends of less than an eighth of the round trip on the path leave it.
  DynamicThrottlePolicy brief(clock.Clock());
  brief.Start(0);
  brief.ResetArrivals();
  brief.Cost(0, 30000, 30000);
  clock.now = 41000;
  brief.OnArrival(0, 10000, 21000);
  clock.now = 43000;
  brief.OnArrival(10000, 20000, 23000);
  brief.Cost(43000, 2048, 2048);
  clock.now = 84000;
  brief.OnArrival(30000, 2048, 64000);
  EXPECT_LT(brief.BandwidthEstimate(), 1.0);
  EXPECT_TRUE(brief.BlockLimitsMeasure(30000));
  EXPECT_FALSE(policy.BlockLimitsMeasure(30000));
}

TEST(TimeDebtDataThrottle, BlockGrowsWithOnTimeFullBlocks) {
  FakeClock clock;
  ArrivalTimeMaker maker(clock.Clock());
  TimeDebtDataThrottle& throttle = maker.Throttle();
  throttle.Begin();
  EXPECT_EQ(throttle.Block(), 2048u);
  EXPECT_EQ(throttle.Allowance(), 2048u);
  // Without a limit every send is free and on time: every 20th full block doubles the block.
  struct Step {
    int sends;
    std::uint32_t block;
  } steps[] = {{19, 2048}, {1, 4096}, {19, 4096}, {1, 8192}, {140, 1048576}, {100, 1048576}};
  for (const Step& step : steps) {
    for (int i = 0; i < step.sends; ++i) {
      clock.now += 1000;
      throttle.Sent(clock.now, throttle.Block(), throttle.Allowance());
    }
    EXPECT_EQ(throttle.Block(), step.block);
    EXPECT_EQ(throttle.Allowance(), step.block);
  }
  EXPECT_EQ(throttle.NextSendTime(), clock.now);
}

TEST(TimeDebtDataThrottle, EqualShortSendsHalveTheBlockAndCapIt) {
  FakeClock clock;
  ArrivalTimeMaker maker(clock.Clock());
  TimeDebtDataThrottle& throttle = maker.Throttle();
  throttle.Begin();
  for (int i = 0; i < 100; ++i) throttle.Sent(clock.now += 1000, throttle.Block(), throttle.Allowance());
  ASSERT_EQ(throttle.Block(), 65536u);

  // Sends of the largest count so far (32768, half a block): every other one is below what is
  // left of the allowance, and the twentieth of those halves the block.
  for (int i = 0; i < 38; ++i) {
    throttle.Sent(clock.now += 1000, 32768, throttle.Allowance());
    if (i % 2 == 0) {
      EXPECT_EQ(throttle.Allowance(), 32768u);
      EXPECT_EQ(throttle.NextSendTime(), clock.now + 50000);  // at least the grace
    }
  }
  EXPECT_EQ(throttle.Block(), 65536u);
  throttle.Sent(clock.now += 1000, 32768, throttle.Allowance());
  EXPECT_EQ(throttle.Block(), 32768u);
  EXPECT_EQ(throttle.MaximumBlock(), 32768u);
  // Full blocks on time no longer grow it.
  for (int i = 0; i < 200; ++i) throttle.Sent(clock.now += 1000, throttle.Allowance(), throttle.Allowance());
  EXPECT_EQ(throttle.Block(), 32768u);

  // At the smallest block twenty sends of the same 100 bytes cap the growth without halving.
  FakeClock small;
  ArrivalTimeMaker other(small.Clock());
  TimeDebtDataThrottle& least = other.Throttle();
  least.Begin();
  for (int i = 0; i < 20; ++i) least.Sent(small.now += 1000, 100, least.Allowance());
  EXPECT_EQ(least.Block(), 2048u);
  EXPECT_EQ(least.MaximumBlock(), 2048u);
  for (int i = 0; i < 100; ++i) least.Sent(small.now += 1000, least.Allowance(), least.Allowance());
  EXPECT_EQ(least.Block(), 2048u);
}

// The fixed point of y = s - P e^(decay y), by bisection on [D, s].
double FixedPoint(double debt, double penalty) {
  const double decay = TimeDebtLimits().decay;
  double low = debt, high = debt + penalty;
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    if (middle < debt + penalty - penalty * std::exp(decay * middle))
      low = middle;
    else
      high = middle;
  }
  return low;
}

TEST(TimeDebtDataThrottle, EffectiveDelayReachesTheFixedPoint) {
  // A limit of one byte per microsecond, then sends that take less than offered build penalties.
  struct Case {
    std::vector<std::tuple<std::uint32_t, std::uint32_t>> sends;  // sent, offered
  } cases[] = {
      {{{2048, 2048}}},
      {{{2048, 2048}, {500, 1500}}},
      {{{2048, 2048}, {500, 1500}, {500, 1500}, {500, 1500}}},
      {{{2048, 2048}, {100, 1900}, {100, 1900}, {100, 1900}, {100, 1900}, {100, 1900}, {100, 1900}}},
      {{{2048, 2048}, {1000, 3000}, {1000, 3000}}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Enough split sends to reach the penalty cap.
  all.push_back({{{2048, 2048}}});
  for (int i = 0; i < 120; ++i) all.back().sends.emplace_back(100, 1900);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    FakeClock clock;
    ArrivalTimeMaker maker(clock.Clock());
    maker.ConfigureFixed(1e6);
    TimeDebtDataThrottle& throttle = maker.Throttle();
    throttle.Begin();
    for (const auto& [sent, offered] : all[i].sends) throttle.Sent(clock.now, sent, offered);
    if (i + 1 == all.size()) {
      EXPECT_EQ(throttle.Penalty(), TimeDebtLimits().penaltyCap);
    }
    const double debt = static_cast<double>(throttle.Debt());
    const double penalty = static_cast<double>(throttle.Penalty());
    const double expected = FixedPoint(debt, penalty);
    const double delay = throttle.EffectiveDelay();
    // The walk from below stops within a few steps of 10 µs; it never passes the fixed point.
    EXPECT_LE(delay, expected + 1) << debt << " " << penalty;
    EXPECT_GE(delay, expected - 100) << debt << " " << penalty;
    EXPECT_LE(delay, debt + penalty);
    EXPECT_GE(delay, debt);
  }
}

TEST(TimeDebtDataThrottle, PacingFollowsTheDebt) {
  FakeClock clock;
  ArrivalTimeMaker maker(clock.Clock());
  maker.ConfigureFixed(1000);  // 1000 bytes per second
  TimeDebtDataThrottle& throttle = maker.Throttle();
  clock.now = 5000;
  throttle.Begin();
  EXPECT_EQ(throttle.NextSendTime(), 5000);
  throttle.Sent(5000, 2048, 2048);
  EXPECT_EQ(throttle.Debt(), 2048000);
  EXPECT_EQ(throttle.NextSendTime(), 5000 + 2048000);
  // Time passing pays it off; the debt never goes below 0 nor above 10 s.
  throttle.Sent(5000 + 3048000, 0, 0);
  EXPECT_EQ(throttle.Debt(), 0);
  for (int i = 0; i < 10; ++i) throttle.Sent(5000 + 3048000, 2048, 2048);
  EXPECT_EQ(throttle.Debt(), 10000000);

  // A minimum rate shortens the wait when it would move more than the send in that time.
  FakeClock other;
  ArrivalTimeMaker floorMaker(other.Clock());
  floorMaker.ConfigureDynamic(1000, 10000, 100);
  TimeDebtDataThrottle& floored = floorMaker.Throttle();
  floored.Begin();
  floored.Sent(0, 2048, 2048);
  EXPECT_EQ(floored.NextSendTime(), 204800);
}

}  // namespace
