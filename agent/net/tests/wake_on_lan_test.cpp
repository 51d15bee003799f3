// The wake-on-LAN forward table without the network: configuration, forward requests, heard
// magic packets and the inactivity clean-up, on an injected clock.
#include "agent/net/wake_on_lan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/net/tests/listener_fixtures.h"

namespace {

// The time is in microseconds, and 1700000000 seconds falls in mid-November 2023, so the year in a
// logged line is 2023 in whatever local time zone the test runs.
constexpr std::int64_t T = 1700000000LL * 1000000;
constexpr std::int64_t Second = 1000000;

WakeOnLanConfig Config(unsigned prefix, std::uint32_t packetsPerSecond = 10) {
  WakeOnLanConfig config;
  config.forwardingEnabled = true;
  config.debugLogging = true;
  config.ownAddress = IPAddress::V4(10, 77, 0, 2);
  config.subnetAddress = IPAddress::MaskedByPrefix(IPAddress::V4(10, 77, 0, 2), prefix, false);
  config.subnetMask = IPAddress::PrefixMask(IPAddress::V4(0, 0, 0, 0), prefix, true);
  config.packetsPerSecond = packetsPerSecond;
  return config;
}

// The table holds a reference to the logger and a lambda that reads `clock`, so a test moves the
// table's time by assigning to that member. Configure asks this clock, while requests, heard
// packets and send steps are passed their time as an argument. The logger is declared before the
// table because the table's initializer uses it.
class WakeOnLanTableTest : public ::testing::Test {
 protected:
  WakeOnLanTableTest() {
    logger.session = &session;
    logger.enabled = true;
  }
  // The argument is a Python expression that yields the packet's bytes. The request is stamped
  // with T whatever `clock` says at that moment.
  void Request(const std::string& python) { table.OnForwardRequest(UText(ListenerTest::PacketBytes({python})), T); }

  RecordingSession session;
  WOLActivityLogger logger;
  std::int64_t clock = T;
  WakeOnLanForwardTable table{logger, [this] { return clock; }};
};

// One input and the three values Configure derives from it: the clamped rate, the microseconds
// between ticks and the amount the budget falls at a tick.
struct RateCase {
  std::uint32_t packetsPerSecond;
  std::uint32_t rate;
  std::int64_t interval;
  std::uint32_t perTick;
};

// For 55 the interval is 1000000 / 55 = 18181 and the tick amount 55 / 10 = 5, both rounded down.
// For 9 the division by 10 would give 0, so the amount is held at 1. An input of 0 is raised to 1
// and 250 is cut to 100.
TEST_F(WakeOnLanTableTest, RateFollowsPacketsPerSecond) {
  const RateCase cases[] = {
      {0, 1, 1000000, 1}, {1, 1, 1000000, 1}, {5, 5, 200000, 1}, {9, 9, 111111, 1},
      {10, 10, 100000, 1}, {55, 55, 18181, 5}, {100, 100, 10000, 10}, {250, 100, 10000, 10},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.packetsPerSecond);
    // The second case finds rate 1 already in place from the first, so Configure returns early
    // there and the expected values still hold.
    table.Configure(Config(24, c.packetsPerSecond), true);
    EXPECT_EQ(table.Rate(), c.rate);
    EXPECT_EQ(table.Interval(), c.interval);
    EXPECT_EQ(table.PerTick(), c.perTick);
  }
}

// Capacity is the inverted mask read as a number: 255 for prefix 24, 3 for 30 and 0 for 32. Prefix
// 16 would give 65535 and is cut to the table's maximum of 1023.
TEST_F(WakeOnLanTableTest, CapacityAndBroadcastFollowTheMask) {
  const struct {
    unsigned prefix;
    std::uint32_t capacity;
    const char* broadcast;
  } cases[] = {{24, 255, "10.77.0.255"}, {16, 1023, "10.77.255.255"}, {30, 3, "10.77.0.3"}, {32, 0, "10.77.0.2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    table.Configure(Config(c.prefix), true);
    EXPECT_TRUE(table.IsActive());
    EXPECT_EQ(table.Capacity(), c.capacity);
    EXPECT_EQ(IPAddress::Format(table.BroadcastAddress()).ToStdString(), c.broadcast);
  }
  // With no room every MAC is refused.
  Request("wolf(1, '10.77.0.2', 32, [b'\\x02\\0\\0\\0\\0\\x01', b'\\x02\\0\\0\\0\\0\\x02'])");
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(session.CountDebug("Recv wolf packet(ignore table full)."), 2u);
}

// The cases share one table that is not emptied between them, so the expected count is a running
// sum. Apart from RepeatedId, each request has an id of its own; otherwise it would be dropped as
// a repeat before reaching the check its case is named for.
TEST_F(WakeOnLanTableTest, ForwardRequestsAddPendingMacsOfTheOwnSubnet) {
  const struct {
    const char* name;
    const char* request;
    // New entries and log lines are counted apart because they differ for MacTwice: the second
    // copy is found in the table and logged, but not added.
    std::uint32_t added;
    std::size_t debugLines;
  } cases[] = {
      {"OwnSubnet", "wolf(1, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x01', b'\\x02\\0\\0\\0\\0\\x02'])", 2, 2},
      {"RepeatedId", "wolf(1, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x03'])", 0, 0},
      {"OtherSubnet", "wolf(2, '10.78.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x03'])", 0, 0},
      {"OtherPrefix", "wolf(3, '10.77.0.0', 23, [b'\\x02\\0\\0\\0\\0\\x03'])", 0, 0},
      {"Code21", "wolf(4, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x03'], 21)", 0, 0},
      {"TwentyOneMacs", "wolf(5, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x03'] * 20)[:18] + "
                        "struct.pack('>I', 21) + bytes(120) + b'DONE'", 0, 0},
      {"PrefixAbove32", "wolf(6, '10.77.0.0', 33, [b'\\x02\\0\\0\\0\\0\\x03'])", 0, 0},
      {"HostBitsSet", "wolf(7, '10.77.0.9', 24, [b'\\x02\\0\\0\\0\\0\\x03'])", 0, 0},
      {"NoEndMark", "wolf(8, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x03'])[:-4] + b'DONX'", 0, 0},
      {"MacTwice", "wolf(9, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x04', b'\\x02\\0\\0\\0\\0\\x04'])", 1, 2},
  };
  std::vector<std::string> requests;
  // TwentyOneMacs keeps the first 18 bytes of a valid request and appends the count 21, 120 bytes
  // and the end mark. The mark still lands at offset 18 + 4 + 120 = 142, so the packet passes the
  // length and mark checks and is refused for its count alone.
  for (const auto& c : cases) requests.push_back(c.request);
  const std::vector<std::string> packets = ListenerTest::PacketList(requests);
  table.Configure(Config(24), true);
  std::uint32_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = session.debugLines.size();
    // The index comes from pointer arithmetic, which works only while `c` is a reference into the
    // array, not a copy.
    table.OnForwardRequest(UText(packets[&c - cases]), T);
    count += c.added;
    EXPECT_EQ(table.Count(), count);
    // Requests add entries as pending and no magic packet is heard here, so both counts stay
    // equal.
    EXPECT_EQ(table.PendingCount(), count);
    EXPECT_EQ(session.debugLines.size() - before, c.debugLines);
  }
  EXPECT_EQ(session.CountDebug("Recv wolf packet(add) 02-00-00-00-00-01, pending."), 1u);
  EXPECT_EQ(session.CountDebug("Recv wolf packet(already in table) 02-00-00-00-00-04, pending."), 1u);
  // The first two bytes of the MAC go to the high part and the last four to the low part.
  EXPECT_EQ(table.Entry(0).macHigh, 0x0200u);
  EXPECT_EQ(table.Entry(0).macLow, 0x00000001u);
}

TEST_F(WakeOnLanTableTest, DebugLinesCarryTheTime) {
  table.Configure(Config(24), true);
  Request("wolf(1, '10.77.0.0', 24, [b'\\xaa\\xbb\\xcc\\xdd\\xee\\xff'])");
  ASSERT_EQ(session.debugLines.size(), 1u);
  const std::string& line = session.debugLines[0];
  EXPECT_EQ(line.rfind("UDPMessage ", 0), 0u) << line;
  EXPECT_NE(line.find(" 2023 "), std::string::npos) << line;
  // The first colon followed by a space is the separator after the time, because the colons inside
  // the time have no space behind them.
  EXPECT_EQ(line.substr(line.find(": ")), ": Recv wolf packet(add) aa-bb-cc-dd-ee-ff, pending.");
  // Without the debug flag, or without a session, nothing is written.
  logger.enabled = false;
  Request("wolf(2, '10.77.0.0', 24, [b'\\x01' * 6])");
  logger.enabled = true;
  logger.session = nullptr;
  Request("wolf(3, '10.77.0.0', 24, [b'\\x03' * 6])");
  EXPECT_EQ(session.debugLines.size(), 1u);
  // All three MACs were added although only the first was logged: logging has no influence on the
  // table.
  EXPECT_EQ(table.Count(), 3u);
}

// Configure keeps the entries only if every compared value equals what the table stored. It stores
// the clamped rate, so 0 is compared with 1 and 250 with 100, and such a configuration empties the
// table even when it is repeated.
TEST_F(WakeOnLanTableTest, ReconfiguringEmptiesOnlyOnChange) {
  const struct {
    const char* name;
    WakeOnLanConfig config;
    bool previousLogging;
    bool emptied;
  } cases[] = {
      {"Same", Config(24), true, false},
      {"DebugFlagChanged", Config(24), false, true},
      {"RateZeroNeverEqual", Config(24, 0), true, true},
      {"RateAbove100NeverEqual", Config(24, 250), true, true},
      {"OtherMask", Config(25), true, true},
  };
  std::vector<std::string> requests;
  // The table remembers the last request id across Configure and Deactivate, so every request
  // needs a new one. There are five for the cases and a sixth for the check after Deactivate. All
  // name the same MAC, which makes the count 1 whether or not the loop's first Configure kept the
  // previous entry.
  for (int id = 10; id < 16; ++id) requests.push_back("wolf(" + std::to_string(id) + ", '10.77.0.0', 24, [b'\\x02' * 6])");
  const std::vector<std::string> packets = ListenerTest::PacketList(requests);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table.Configure(Config(24), true);
    clock = T;
    table.OnForwardRequest(UText(packets[&c - cases]), T);
    ASSERT_EQ(table.Count(), 1u);
    // Moving the clock tells the two outcomes apart: an emptied table takes its last event from
    // the clock, a kept one still has the request's time T.
    clock = T + 5 * Second;
    table.Configure(c.config, c.previousLogging);
    EXPECT_EQ(table.Count(), c.emptied ? 0u : 1u);
    EXPECT_EQ(table.LastEvent(), c.emptied ? T + 5 * Second : T);
  }
  table.Deactivate();
  EXPECT_FALSE(table.IsActive());
  table.OnForwardRequest(UText(packets.back()), T);
  EXPECT_EQ(table.Count(), 0u);
}

// The cases run in order on one table, so each builds on the one before: the pending MAC is first
// heard, then already known. The budget grows with each packet accepted from the subnet, even for
// KnownMac, which logs nothing.
TEST_F(WakeOnLanTableTest, HeardMagicPacketsAreChecked) {
  const std::uint8_t pendingMac[6] = {2, 0, 0, 0, 0, 1};
  const std::uint8_t otherMac[6] = {2, 0, 0, 0, 0, 9};
  const struct {
    const char* name;
    IPAddress sender;
    const std::uint8_t* mac;
    const char* line;
    std::uint32_t count;
    std::uint32_t pending;
    std::uint32_t budget;
  } cases[] = {
      {"OtherSubnet", IPAddress::V4(10, 78, 0, 5), pendingMac, "Recv magic packet(ignore subnet mismatch).", 1, 1, 0},
      {"IPv6Sender", IPAddress::Parse("fe80::5"), pendingMac, "Recv magic packet(ignore subnet mismatch).", 1, 1, 0},
      {"Self", IPAddress::V4(10, 77, 0, 2), pendingMac, "Recv magic packet(ignore self).", 1, 1, 0},
      {"PendingMac", IPAddress::V4(10, 77, 0, 7), pendingMac,
       "Recv magic packet(became not pending) 02-00-00-00-00-01.", 1, 0, 1},
      {"KnownMac", IPAddress::V4(10, 77, 0, 7), pendingMac, nullptr, 1, 0, 2},
      {"NewMac", IPAddress::V4(10, 77, 0, 7), otherMac, "Recv magic packet(add not pending) 02-00-00-00-00-09.", 2, 0, 3},
  };
  table.Configure(Config(24), true);
  Request("wolf(1, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x01'])");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.debugLines.clear();
    // OnMagicPacket takes a reference to an array of six bytes, which a pointer cannot bind to,
    // hence the copy.
    std::uint8_t mac[6];
    std::copy(c.mac, c.mac + 6, mac);
    table.OnMagicPacket(T + 10 * Second, c.sender, mac);
    ASSERT_EQ(session.debugLines.size(), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_EQ(session.CountDebug(c.line), 1u) << session.debugLines[0];
    }
    EXPECT_EQ(table.Count(), c.count);
    EXPECT_EQ(table.PendingCount(), c.pending);
    EXPECT_EQ(table.Budget(), c.budget);
  }
  // The delay is set only for a MAC this table has sent itself, and nothing is sent here.
  EXPECT_FALSE(table.Delay());
}

TEST_F(WakeOnLanTableTest, InactivityEmptiesTheTableAfterFiveMinutes) {
  table.Configure(Config(24), true);
  const auto drain = [] { return true; };
  EXPECT_TRUE(table.SendStep(T + 300 * Second, 9, drain));
  EXPECT_EQ(session.CountDebug("Inactivity timer cleanup."), 0u);  // an empty table stays untouched

  table.Configure(Config(24, 5), true);
  Request("wolf(1, '10.77.0.0', 24, [b'\\x02\\0\\0\\0\\0\\x01'])");  // at T
  // Exactly 300 seconds have passed and the limit must be exceeded, so the entry stays. Nothing is
  // sent either: the last tick is still T + 300 s from the first step, and no interval has elapsed
  // since.
  EXPECT_TRUE(table.SendStep(T + 300 * Second, 9, drain));
  EXPECT_EQ(table.Count(), 1u);
  // The clock went back: the inactivity is measured from the corrected time.
  table.CorrectClock(T - 100 * Second);
  EXPECT_EQ(table.LastEvent(), T - 100 * Second);
  // From T - 100 s to T + 201 s is 301 seconds, one more than the limit. Without the correction it
  // would be 201 and the entry would stay.
  EXPECT_TRUE(table.SendStep(T + 201 * Second, 9, drain));
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.PendingCount(), 0u);
  EXPECT_EQ(session.CountDebug("Inactivity timer cleanup."), 1u);
  EXPECT_EQ(session.CountDebug("Send magic packet"), 0u);
}

TEST(WakeOnLanMagic, PacketLayout) {
  WakeOnLanRequest request{0x0a0b, 0x0c0d0e0f, IPAddress::V4(10, 77, 0, 255), {}};
  std::string packet = WakeOnLanPacket::Magic(request);
  // The length is 6 bytes of prefix, 6 of 0xFF, 16 copies of the 6-byte MAC and 4 of end mark. The
  // copies end at 12 + 96 = 108, where the password or the mark follows.
  ASSERT_EQ(packet.size(), 112u);
  EXPECT_EQ(packet.substr(0, 12), std::string("TVKWol") + std::string(6, '\xff'));
  EXPECT_EQ(TestPeer::Hex(packet.substr(12, 6)), "0a0b0c0d0e0f");
  EXPECT_EQ(packet.substr(108), "DONE");
  // The password is sent only when its first byte is set.
  request.password = {0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  EXPECT_EQ(WakeOnLanPacket::Magic(request).size(), 112u);
  request.password = {'s', 'e', 'c', 'r', 'e', 't', '1', '2'};
  packet = WakeOnLanPacket::Magic(request);
  ASSERT_EQ(packet.size(), 120u);
  EXPECT_EQ(packet.substr(108), "secret12DONE");
}

// What the main thread configures is what the session thread's listener applies.
TEST(WakeOnLanBlock, CarriesTheConfigurationAcrossTheQueue) {
  WakeOnLanConfig ipv4 = Config(24, 55);
  ipv4.password = {'s', 'e', 'c', 'r', 'e', 't', '1', '2'};
  WakeOnLanConfig ipv6 = Config(16);
  const std::uint8_t link[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  ipv6.ownAddress = IPAddress::V6(link);
  // With forwarding on and debug logging off, this configuration would show the two flag bytes
  // being swapped, which the first one, with both on, cannot.
  ipv6.debugLogging = false;
  for (const WakeOnLanConfig& config : {ipv4, ipv6}) {
    const std::vector<std::uint8_t> block = WakeOnLanBlock::Encode(config);
    ASSERT_EQ(block.size(), WakeOnLanBlock::Size);
    const WakeOnLanConfig back = WakeOnLanBlock::Decode(block);
    EXPECT_EQ(back.forwardingEnabled, config.forwardingEnabled);
    EXPECT_EQ(back.debugLogging, config.debugLogging);
    EXPECT_EQ(back.ownAddress, config.ownAddress);
    EXPECT_EQ(back.subnetAddress, config.subnetAddress);
    EXPECT_EQ(back.subnetMask, config.subnetMask);
    EXPECT_EQ(back.password, config.password);
    EXPECT_EQ(back.packetsPerSecond, config.packetsPerSecond);
  }
  // A block that is not one leaves forwarding off.
  std::vector<std::uint8_t> cut = WakeOnLanBlock::Encode(ipv4);
  // Decode accepts only the exact block size, so a block one byte short is rejected whole, just as
  // an empty one is.
  cut.pop_back();
  EXPECT_FALSE(WakeOnLanBlock::Decode(cut).forwardingEnabled);
  EXPECT_FALSE(WakeOnLanBlock::Decode({}).forwardingEnabled);
}

}  // namespace
