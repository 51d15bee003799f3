#include "sites/content/action_end_time.h"

#include <gtest/gtest.h>

#include "agent/core/clock_shift_tracker.h"
#include "agent/core/tests/core_test_support.h"
#include "testsupport/peer.h"

namespace {

// The date(1) text of now moved by `offset`, as an action header writes it.
std::string DateText(const std::string& offset, bool utc, bool zone) {
  const std::string format = zone ? "+%a, %d %b %Y %H:%M:%S %z" : "+%a, %d %b %Y %H:%M:%S";
  return TestPeer::TrimTrailingNewlines(
      TestPeer::Run(std::string(utc ? "TZ=UTC " : "") + "date -d '" + offset + "' '" + format + "'"));
}

}  // namespace

// Run in a child whose local zone is five and a half hours from UTC, so that local and UTC
// readings of one text differ.
TEST(ActionEndTimePassedChild, DISABLED_ComparesWithTheApparentTime) {
  const ClockShiftTracker& tracker = ClockShiftTracker::Instance();
  struct Case {
    std::string text;
    bool useUTC;
    bool passed;
  } cases[] = {
      {DateText("1 hour ago", false, false), false, true},
      {DateText("1 hour", false, false), false, false},
      {DateText("1 hour ago", true, false), true, true},
      {DateText("1 hour", true, false), true, false},
      // A UTC text an hour ahead, read as local time, lies hours in the past.
      {DateText("1 hour", true, false), false, true},
      {DateText("1 hour ago", false, false), true, false},
      {DateText("1 hour ago", true, true), false, true},
      {DateText("1 hour", true, true), false, false},
      {"not a time", false, true},
      {"", true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionEndTimePassed(tracker, UText(c.text), c.useUTC), c.passed) << c.text;
}

TEST(ActionEndTimePassed, ReadsLocalOrUniversalTimeAgainstTheApparentTime) {
  const CoreTests::ChildResult child =
      CoreTests::RunChild("ActionEndTimePassedChild.DISABLED_ComparesWithTheApparentTime", {"TZ=Asia/Kolkata"});
  EXPECT_EQ(child.status, 0) << child.out << child.err;
}
