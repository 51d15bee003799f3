// The child-UI limiter over a hand-moved clock: the skips up to the maximum, the time limit,
// giving up once with its one line, a clock set back, and the owner's reset.
#include "agent/core/child_ui_acceleration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/core/tests/core_test_support.h"

namespace {

using namespace CoreTests;

std::int64_t clockNow = 0;
std::int64_t Now() { return clockNow; }
constexpr std::int64_t kMinute = 60'000'000;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ChildUIAccelerationTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    UseEventLog(10000);
    clockNow = 1'000'000'000'000;
  }
};

TEST_F(ChildUIAccelerationTest, SkipsUpToTheMaximumThenUntilTheLimit) {
  ChildUIAcceleration limiter("gather", 2, 5, Now);
  EXPECT_TRUE(limiter.ShouldSkip());
  EXPECT_TRUE(limiter.ShouldSkip());
  // Past the maximum, still inside the five minutes.
  clockNow += 4 * kMinute;
  EXPECT_TRUE(limiter.ShouldSkip());
  clockNow += kMinute;
  EXPECT_FALSE(limiter.ShouldSkip());
  EXPECT_FALSE(limiter.ShouldSkip());
  EXPECT_TRUE(limiter.GaveUp());
  const std::string events = ReadFile(EventLogPath());
  EXPECT_EQ(Count(events, "Skipping gather processing for child UI acceleration."), 1u) << events;
  EXPECT_EQ(Count(events, "Resuming normal gather processing (child UI driving too hard)."), 1u) << events;

  limiter.Reset();
  EXPECT_TRUE(limiter.ShouldSkip());
  EXPECT_EQ(limiter.SkipCount(), 1u);
}

TEST_F(ChildUIAccelerationTest, MaximumZeroAndLimitZeroGiveUpAtOnce) {
  const struct {
    std::uint32_t maximum, limit;
    bool first;
  } cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}};
  for (const auto& c : cases) {
    UseEventLog(10000);
    ChildUIAcceleration limiter("report", c.maximum, c.limit, Now);
    EXPECT_EQ(limiter.ShouldSkip(), c.first) << c.maximum << " " << c.limit;
    const bool gaveUp = limiter.GaveUp();
    EXPECT_EQ(Count(ReadFile(EventLogPath()), "Resuming normal report processing (child UI driving too hard)."),
              gaveUp ? 1u : 0u);
  }
}

TEST_F(ChildUIAccelerationTest, AClockSetBackRestartsTheTime) {
  ChildUIAcceleration limiter("action", 0, 10, Now);
  EXPECT_TRUE(limiter.ShouldSkip());
  // Set back an hour: the start moves to the earlier time, and a full ten minutes run again.
  clockNow -= 60 * kMinute;
  EXPECT_TRUE(limiter.ShouldSkip());
  clockNow += 9 * kMinute;
  EXPECT_TRUE(limiter.ShouldSkip());
  clockNow += 2 * kMinute;
  EXPECT_FALSE(limiter.ShouldSkip());
}

}  // namespace
