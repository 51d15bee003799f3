// Retry delays as the action headers write them, in microseconds.
#include "data/streams/retry_period_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

std::int64_t PeriodOf(const std::vector<std::string>& pieces) {
  ActionRetryPeriodMaker maker;
  std::int64_t value = -1;
  maker.SetTarget(&value);
  maker.Begin();
  for (const std::string& piece : pieces) maker.Receive(UText(piece));
  maker.End();
  return value;
}

}  // namespace

TEST(ActionRetryPeriodMaker, ReadsCountAndUnit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::vector<std::string> pieces;
    std::int64_t microseconds;
  };
  const Case cases[] = {
      {{"2 hours"}, 7200000000},
      {{"2 HOURS"}, 7200000000},
      {{"90", " Minutes"}, 5400000000},
      {{"1 week"}, 604800000000},
      {{"3 weeks"}, 1814400000000},
      {{"1 day"}, 86400000000},
      {{"45 second"}, 45000000},
      {{"", "1 minute"}, 60000000},
      // No unit, a unit the table lacks, no blank, a unit without digits.
      {{"5"}, 0},
      {{"3 fortnights"}, 0},
      {{"2hours"}, 0},
      {{"2 hours "}, 0},
      {{" hours"}, 0},
      {{""}, 0},
      // Bytes past the 32nd are dropped, so the unit is cut and unknown.
      {{"0000000000000000000000000002 hours"}, 0},
      {{"00000000000000000000000002 hours"}, 7200000000},
      // The count wraps at 32 bits; the product stays at the largest value.
      {{"4294967297 seconds"}, 1000000},
      {{"4294967295 weeks"}, kMax},
      {{"15250284 weeks"}, 15250284LL * 604800 * 1000000},
      {{"15250285 weeks"}, kMax},
  };
  for (const Case& c : cases) {
    std::string all;
    for (const std::string& piece : c.pieces) all += piece;
    EXPECT_EQ(PeriodOf(c.pieces), c.microseconds) << "\"" << all << "\"";
  }
}

TEST(ActionRetryPeriodMaker, BeginStartsOver) {
  ActionRetryPeriodMaker maker;
  std::int64_t value = 0;
  maker.SetTarget(&value);
  DataReceiver::ReceiveWhole(maker, "1 hour");
  EXPECT_EQ(value, 3600000000);
  DataReceiver::ReceiveWhole(maker, "2 days");
  EXPECT_EQ(value, 172800000000);
}
