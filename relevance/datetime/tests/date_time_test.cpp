/*
 * Checks calendar arithmetic on dates, times of day, zones and microsecond instants, using
 * GoogleTest. At builds a DateTime from plain numbers, the code under test converts or shifts it,
 * and ExpectFields compares the resulting clock and calendar fields. The last two tests read the
 * process's clock and zone. The zone test changes TZ for the whole process and has to put it back
 * before it ends.
 */
#include "relevance/datetime/date_time.h"

#include <gtest/gtest.h>

namespace {

// The fields are taken as the local clock of the given zone. The zone is assigned directly and not
// through SetZone, which would move the clock: 01:00 with zone 3600 stays 01:00.
DateTime At(int year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s, std::int32_t zone = 0) {
  DateTime v;
  v.date = {static_cast<std::uint8_t>(day), month, year};
  v.time = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s)};
  v.zone = ZoneOffset::FromSeconds(zone);
  return v;
}

// The zone is not compared, so a test that cares about it checks it separately.
void ExpectFields(const DateTime& v, int year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s) {
  EXPECT_EQ(v.date.year, year);
  EXPECT_EQ(v.date.month, month);
  EXPECT_EQ(v.date.day, day);
  EXPECT_EQ(v.time.hour, h);
  EXPECT_EQ(v.time.minute, m);
  EXPECT_EQ(v.time.second, s);
}

TEST(DateTimeCore, LeapYearsAndDayNumbers) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  // Year 0 counts as leap because the 400-year rule is carried back without a break.
  EXPECT_TRUE(IsLeapYear(0));
  EXPECT_EQ(DaysBeforeYear(1970), DayNumberOf1970);
  // Weekdays count from Sunday as 0, so Thursday is 4 and Saturday is 6.
  EXPECT_EQ((Date{1, 1, 1970}.DayOfWeek()), 4u);
  EXPECT_EQ((Date{1, 1, 2000}.DayOfWeek()), 6u);
  // The day of the year counts from 0. January and a leap February hold 60 days, so day 59 is 29
  // February; in a common year they hold 59, and day 59 is 1 March.
  EXPECT_EQ(MonthOfDayOfYear(59, true), 2u);
  EXPECT_EQ(MonthOfDayOfYear(59, false), 3u);
  Date leap{29, 2, 2024};
  Date back;
  back.FromDayNumber(leap.DayNumber());
  EXPECT_TRUE(back.Equals(leap));
}

// The year found must satisfy DaysBeforeYear(y) <= n < DaysBeforeYear(y + 1), which exactly one
// year does. The range reaches past the year 2100, so it crosses century years both with and
// without a leap day.
TEST(DateTimeCore, YearOfDayNumberInvertsDaysBeforeYear) {
  for (std::uint32_t n = 0; n < 800000; n += 7) {
    const std::uint32_t y = YearOfDayNumber(n);
    ASSERT_LE(DaysBeforeYear(y), n) << n;
    ASSERT_GT(DaysBeforeYear(y + 1), n) << n;
  }
}

TEST(DateTimeCore, MonthTablesRejectBadMonths) {
  EXPECT_THROW(DaysInMonth(13, false), InvalidMonth);
  EXPECT_THROW(DaysBeforeMonth(0, false), InvalidMonth);
  EXPECT_THROW((Date{1, 0, 2000}.DayNumber()), InvalidMonth);
  EXPECT_EQ(DaysInMonth(2, true), 29u);
}

TEST(DateTimeCore, MicrosecondConversionsTruncateTowardZero) {
  // Less than a second before 1970 is cut to second 0, so the result stays in 1970. A whole second
  // before it does reach 1969.
  ExpectFields(DateTime::FromMicroseconds(-1, {}), 1970, 1, 1, 0, 0, 0);
  ExpectFields(DateTime::FromMicroseconds(-1000000, {}), 1969, 12, 31, 23, 59, 59);
  EXPECT_EQ(At(1970, 1, 1, 1, 0, 0, 3600).ToMicroseconds(), 0);
  EXPECT_EQ(DateTime::FromMicroseconds(1234567891, {}).ToMicroseconds(), 1234000000);
  // Cutting works on the magnitude for negative times too: -1234.567891 s becomes -1234 s, not
  // -1235 s. The zone changes the fields but not the instant.
  EXPECT_EQ(DateTime::FromMicroseconds(-1234567891, ZoneOffset::FromSeconds(-18000)).ToMicroseconds(), -1234000000);
}

TEST(DateTimeCore, SecondArithmeticCarriesIntoTheDate) {
  DateTime v = At(2000, 1, 1, 0, 0, 0);
  v.AddSeconds(-1);
  ExpectFields(v, 1999, 12, 31, 23, 59, 59);
  v = At(2000, 1, 1, 0, 0, 1);
  v.AddSeconds(86399);
  ExpectFields(v, 2000, 1, 2, 0, 0, 0);
  v = At(1970, 1, 1, 23, 30, 0);
  // The instant stays and the clock moves: 23:30 at +0000 is 00:30 of the next day at +0100.
  v.SetZone(ZoneOffset::FromSeconds(3600));
  ExpectFields(v, 1970, 1, 2, 0, 30, 0);
  EXPECT_EQ(v.zone.microseconds, 3600000000LL);
}

TEST(DateTimeCore, ComparisonsBringTheOtherIntoThisZone) {
  const DateTime east = At(2010, 5, 5, 12, 0, 0, 3600);
  const DateTime utc = At(2010, 5, 5, 11, 0, 0);
  EXPECT_TRUE(east.Equals(utc));
  EXPECT_EQ(east.SecondsBetween(utc), 0);
  EXPECT_TRUE(utc.Less(At(2010, 5, 5, 11, 0, 1)));
  EXPECT_EQ(At(2010, 5, 6, 0, 0, 0).SecondsBetween(utc), 13 * 3600);
}

TEST(DateTimeCore, TimeOfDayWrapsWithoutCarry) {
  TimeOfDay t{23, 30, 0};
  t.AddSeconds(3600);
  EXPECT_TRUE(t.Equals({0, 30, 0}));
  t = {0, 0, 30};
  // 30 - 86460 is -86430 s, which is 30 s before midnight once whole days are dropped.
  t.SubtractSeconds(86460);
  EXPECT_TRUE(t.Equals({23, 59, 30}));
}

TEST(DateTimeCore, ClocksAgreeWithTheSystem) {
  EXPECT_EQ(CurrentTimeMicroseconds(), 0);
  const std::int64_t now = CurrentTimeValue();
  EXPECT_EQ(now % 1000000, 0);
  const std::int64_t system = static_cast<std::int64_t>(std::time(nullptr)) * 1000000;
  // The two clocks are read one after the other, so a second may turn between them; two seconds of
  // difference are allowed.
  EXPECT_LE(std::llabs(now - system), 2000000);
  const ZoneOffset zone = LocalTimeZoneOffset();
  EXPECT_EQ(zone.microseconds, zone.seconds * 1000000LL);
  EXPECT_EQ(NowWithLocalZone().zone.seconds, zone.seconds);
}

}  // namespace

namespace {

TEST(DateTimeCore, LocalOffsetFollowsTheZoneRules) {
  const char* saved = std::getenv("TZ");
  // The value is copied before setenv, which may invalidate what getenv returned. Afterwards the
  // pointer only tells whether TZ was set at all.
  const std::string previous = saved ? saved : "";
  // POSIX zone texts count hours west of Greenwich, so EST5 gives a negative offset and IST-5:30 a
  // positive one.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(LocalTimeZoneOffset().seconds, -18000);
  setenv("TZ", "IST-5:30", 1);
  tzset();
  EXPECT_EQ(LocalTimeZoneOffset().seconds, 19800);
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
