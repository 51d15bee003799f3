#include "text/format/date_time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "text/strings/const_data_capacity_exceeded.h"

namespace {

constexpr std::int64_t Second = 1000000;
constexpr std::int64_t Day = 86400 * Second;

std::string Str(const AutoUString<UTF8>& s) { return s.AsUText().ToStdString(); }

TEST(FormatTimeInterval, ClockForm) {
  struct Case {
    std::int64_t interval;
    const char* text;
  } cases[] = {
      {0, "0 days"},
      {Day, "1 day"},
      {2 * Day, "2 days"},
      {90061 * Second, "1 day, 01:01:01"},
      {-30 * Second, "-00:00:30"},
      {Day + 500000, "1 day"},
      {3 * Day + 3723 * Second, "3 days, 01:02:03"},
      {59 * Second + 999999, "00:00:59"},
      {-Day, "-1 day"},
      // The most negative interval has a magnitude only as an unsigned value.
      {std::numeric_limits<std::int64_t>::min(), "-106751991 days, 04:00:54"},
      {std::numeric_limits<std::int64_t>::max(), "106751991 days, 04:00:54"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(FormatTimeInterval(c.interval)), c.text) << c.interval;
}

TEST(FormatTimeInterval, WordForm) {
  struct Case {
    std::int64_t interval;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},
      {3661 * Second, "1 hour, 1 minute, 1 second"},
      {7322 * Second, "2 hours, 2 minutes, 2 seconds"},
      {12 * 3600 * Second, "12 hours"},
      {Day + 5 * Second, "1 day, 5 seconds"},
      {-60 * Second, "-1 minute"},
      {15 * Day + 45 * 60 * Second, "15 days, 45 minutes"},
      {2 * Day + 3600 * Second + 59 * Second, "2 days, 1 hour, 59 seconds"},
      {std::numeric_limits<std::int64_t>::min(), "-106751991 days, 4 hours, 54 seconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(FormatTimeIntervalInWords(c.interval)), c.text) << c.interval;
}

TEST(FormatTimeZoneOffset, SignedHoursMinutesSeconds) {
  struct Case {
    std::int32_t offset;
    const char* text;
  } cases[] = {{0, "+000000"},   {3600, "+010000"},          {-5400, "-013000"},
               {-19800, "-053000"}, {45296, "+123456"},    {360000, "+1000000"}};
  for (const Case& c : cases) EXPECT_EQ(Str(FormatTimeZoneOffset(c.offset)), c.text) << c.offset;
}

TEST(DateTimeTexts, DatesTimesAndNames) {
  EXPECT_EQ(Str(FormatDateText({2023, 3, 3})), "Fri, 03 Mar 2023");
  EXPECT_EQ(Str(FormatDateText({1970, 1, 1})), "Thu, 01 Jan 1970");
  EXPECT_EQ(Str(FormatDateText({2000, 2, 29})), "Tue, 29 Feb 2000");
  EXPECT_EQ(Str(FormatDateText({999, 12, 31})), "Tue, 31 Dec 0999");
  EXPECT_THROW(FormatDateText({10000, 1, 1}), ConstDataCapacityExceeded);
  EXPECT_EQ(Str(FormatTimeOfDayText({7, 5, 9})), "07:05:09");
  EXPECT_EQ(Str(FormatDateTimeWithZone({{2023, 3, 3}, {7, 5, 9}, 3600})), "Fri, 03 Mar 2023 07:05:09 +010000");

  EXPECT_EQ(Str(FormatWeekdayName(5)), "Friday");
  EXPECT_EQ(Str(FormatWeekdayName(7)), "???");
  EXPECT_EQ(Str(FormatShortWeekdayName(0)), "Sun");
  EXPECT_EQ(Str(FormatShortWeekdayName(100)), "???");
  EXPECT_EQ(Str(FormatMonthName(3)), "March");
  EXPECT_EQ(Str(FormatMonthName(12)), "December");
  EXPECT_THROW(FormatMonthName(0), CantFormatMonth);
  EXPECT_THROW(FormatMonthName(13), CantFormatMonth);
}

TEST(DateTimeTexts, WallClockOfMicroseconds) {
  TextDateTime t = DateTimeFromMicroseconds(1677827109 * Second, 3600);  // 2023-03-03 07:05:09 UTC
  EXPECT_EQ(Str(FormatDateTimeWithZone(t)), "Fri, 03 Mar 2023 08:05:09 +010000");
  TextDateTime before = DateTimeFromMicroseconds(-1 * Second, 0);
  EXPECT_EQ(Str(FormatDateText(before.date)), "Wed, 31 Dec 1969");
  EXPECT_EQ(Str(FormatTimeOfDayText(before.time)), "23:59:59");
}

TEST(DateTimeTexts, LocalDateTimeUsesTheLocalZone) {
  const char* saved = std::getenv("TZ");
  std::string savedValue = saved ? saved : "";
  setenv("TZ", "UTC-2", 1);  // two hours east, no daylight saving
  tzset();
  EXPECT_EQ(LocalZoneOffsetSeconds(), 7200);
  EXPECT_EQ(Str(FormatLocalDateTime(1677827109 * Second)), "Fri, 03 Mar 2023 09:05:09");
  if (saved) setenv("TZ", savedValue.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(DateTimeTexts, OverridesChangeTheWording) {
  FormatOverrideTable table(
      "-\tminus \n{sign}1 day\t{sign}one day\nMarch\tmars\n{date} {time}\t{time} {date}\nFriday\tvendredi{_lf}",
      "test");
  FormatOverrideScope scope(table, FormatOverrideContext::Instance());
  EXPECT_EQ(Str(FormatTimeInterval(-30 * Second)), "minus 00:00:30");
  EXPECT_EQ(Str(FormatTimeInterval(Day)), "one day");
  EXPECT_EQ(Str(FormatTimeInterval(-Day)), "minus one day");
  EXPECT_EQ(Str(FormatTimeInterval(Day + Second)), "1 day, 00:00:01");
  EXPECT_EQ(Str(FormatTimeIntervalInWords(-Second)), "minus 1 second");
  EXPECT_EQ(Str(FormatMonthName(3)), "mars");
  EXPECT_EQ(Str(FormatWeekdayName(5)), "vendredi\n");
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(Str(FormatLocalDateTime(1677827109 * Second)), "07:05:09 Fri, 03 Mar 2023");
}

TEST(DateTimeTexts, OverrideWithUnknownPlaceholderFails) {
  FormatOverrideTable table("{sign}{days} days\t{sign}{weeks} weeks", "");
  auto context = FormatOverrideContext::CreateEmpty();
  FormatOverrideScope scope(table, *context);
  EXPECT_THROW(FormatTimeIntervalText(true, false, 2 * Day, *context), UndefinedFormatVariable);
  EXPECT_EQ(Str(FormatTimeIntervalText(true, true, 2 * Day, FormatOverrideContext::Instance())), "-2 days");
}

}  // namespace
