// The order unique values of zoned times of day are kept in: a strict weak order over readings
// in many zones around midnight, and unique values with their multiplicities checked against
// a Python model that groups readings by the universal time of day they denote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "relevance/types/calendar_values.h"
#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/time_of_day_values.h"
#include "testsupport/peer.h"

namespace {

using Zoned = TimeOfDayWithZoneValue;

struct Reading {
  int minuteOfDay;  // local clock reading
  int zoneMinutes;  // east of universal time, as the text writes it
  std::string Text() const {
    char text[32];
    const int east = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
    std::snprintf(text, sizeof text, "%02d:%02d %c%02d%02d", minuteOfDay / 60, minuteOfDay % 60,
                  zoneMinutes < 0 ? '-' : '+', east / 60, east % 60);
    return text;
  }
  Zoned Value() const {
    return {{minuteOfDay * Calendar::OneMinute}, -std::int64_t{zoneMinutes} * Calendar::OneMinute};
  }
};

// Readings near midnight, local or universal, in zones from twelve hours west to fourteen east.
std::vector<Reading> NearMidnight(std::mt19937& random, int count) {
  std::uniform_int_distribution<int> zone(-24, 28), near(-90, 90), which(0, 1);
  std::vector<Reading> readings;
  for (int i = 0; i < count; ++i) {
    const int zoneMinutes = zone(random) * 30;
    const int offset = which(random) ? 0 : zoneMinutes;  // local midnight, or universal midnight
    readings.push_back({((offset + near(random) / 15 * 15) % 1440 + 1440) % 1440, zoneMinutes});
  }
  return readings;
}

TEST(ZonedTimeOrder, IsAStrictWeakOrderAcrossZones) {
  std::mt19937 random(20261221);
  for (int table = 0; table < 5; ++table) {
    std::vector<Zoned> v;
    for (const Reading& r : NearMidnight(random, 40)) v.push_back(r.Value());
    const auto less = &UniversalTimeOfDayOrder::Less;
    const auto same = [&](const Zoned& a, const Zoned& b) { return !less(a, b) && !less(b, a); };
    for (const Zoned& a : v) {
      EXPECT_FALSE(less(a, a));
      for (const Zoned& b : v) {
        EXPECT_EQ(same(a, b), UniversalTimeOfDayOrder::Equal(a, b));
        EXPECT_EQ(UniversalTimeOfDayOrder::LessOrEqual(a, b), !less(b, a));
        // Equivalent readings are the ones the "=" operator calls equal.
        EXPECT_EQ(same(a, b), Zoned::Equals(a, b));
        for (const Zoned& c : v) {
          if (less(a, b) && less(b, c)) {
            EXPECT_TRUE(less(a, c));
          }
          if (same(a, b) && same(b, c)) {
            EXPECT_TRUE(same(a, c));
          }
        }
      }
    }
  }
}

TEST(ZonedTimeOrder, ComparisonOperatorsStillWrapInTheRightOperandsZone) {
  // 23:00 universal is before 00:30 one hour east, yet 00:30 one hour east is not before 23:00.
  const Zoned a = Reading{23 * 60, 0}.Value(), b = Reading{30, 60}.Value();
  EXPECT_TRUE(Zoned::Less(a, b));
  EXPECT_FALSE(Zoned::Less(b, a));
  EXPECT_TRUE(UniversalTimeOfDayOrder::Less(a, b));
  // In one zone the operators compare clock readings; the order compares universal times.
  const Zoned early = Reading{30, 60}.Value(), late = Reading{23 * 60 + 30, 60}.Value();
  EXPECT_TRUE(Zoned::Less(early, late));
  EXPECT_TRUE(UniversalTimeOfDayOrder::Less(late, early));
  // Zones far beyond a day still order without overflow.
  const Zoned far{{0}, INT64_MAX}, near{{0}, 0};
  EXPECT_EQ(UniversalTimeOfDayOrder::Less(far, near), Zoned::UniversalTime(far) < Zoned::UniversalTime(near));
}

// Groups readings by universal minute of day, keeping the first text of each, in that order.
const char* const Model =
    "import sys\n"
    "groups = {}\n"
    "for line in sys.stdin.read().split(\"\\n\"):\n"
    "    if not line: continue\n"
    "    clock, zone = line.split()\n"
    "    h, m = map(int, clock.split(\":\"))\n"
    "    east = (int(zone[1:3]) * 60 + int(zone[3:5])) * (-1 if zone[0] == \"-\" else 1)\n"
    "    key = (h * 60 + m - east) % 1440\n"
    "    first, count = groups.get(key, (clock + \":00 \" + zone, 0))\n"
    "    groups[key] = (first, count + 1)\n"
    "keys = sorted(groups)\n"
    "print(\"string: \" + \"; \".join(groups[k][0] for k in keys))\n"
    "print(\"integer: \" + \"; \".join(str(groups[k][1]) for k in keys))\n";

TEST(ZonedTimeOrder, UniqueValuesMatchAModelAcrossZonesAroundMidnight) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 is not installed";
  std::mt19937 random(7);
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (int table = 0; table < 8; ++table) {
    std::string list, input;
    for (const Reading& r : NearMidnight(random, 30)) {
      list += (list.empty() ? "" : "; ") + std::string("zoned time_of_day \"") + r.Text() + "\"";
      input += r.Text() + "\n";
    }
    const std::string expected = TestPeer::RunWithStdin("python3 -c '" + std::string(Model) + "'", input);
    const std::string got = Evaluate(*guard, "(unique values of (" + list + ")) as string") + "\n" +
                            Evaluate(*guard, "multiplicities of unique values of (" + list + ")") + "\n";
    EXPECT_EQ(got, expected) << input;
  }
}

}  // namespace
