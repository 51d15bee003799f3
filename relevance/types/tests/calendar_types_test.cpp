// The calendar types through relevance expressions: the texts and edge cases of dates, days,
// months, years, numbers of months, times of day, zoned times, time ranges and site version
// lists, and dates, weekdays, month arithmetic, leap years and range hulls checked against
// Python's datetime and calendar.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "relevance/datetime/date_time.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/tests/zone_setting.h"
#include "testsupport/peer.h"

namespace {

// The program travels inside single quotes of the shell, so it must not contain one itself; the
// programs below use double quotes throughout.
std::string RunPython(const std::string& program) { return TestPeer::Run("python3 -c '" + program + "'"); }

// A newline at the end of the text adds no empty entry, so the number of lines equals the number
// of print calls.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Case {
  std::string text;
  std::string answer;
};

// One guard serves all the cases in turn. A wrong answer is recorded and the loop goes on, so a
// single run shows all the differences.
void Check(const std::vector<Case>& cases) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : cases) {
    const std::string answer = Evaluate(*guard, c.text);
    if (answer != c.answer) ADD_FAILURE() << c.text << "\n  gives  " << answer << "\n  wanted " << c.answer;
  }
}

const std::string None = "Error: NoSuchObject";

// Years run from 0 to 999999, and year 0 counts as a leap year. A day that its month lacks gives
// no value instead of rolling over into the next month, and so does joining parts that name
// different months. June 2024 begins on a Saturday, so its first Saturday is the 1st and its first
// Friday the 7th, the two ends of the range a first weekday can fall in.
TEST(DateType, MadeFromPartsAndChecked) {
  Check({
      {"(february 29 of 2024) as string", "string: Thu, 29 Feb 2024"},
      {"exists february 29 of 2023", "boolean: False"},
      {"exists april 31 of 2024", "boolean: False"},
      {"exists january 0 of 2024", "boolean: False"},
      {"exists january 1 of 1000000", "boolean: False"},
      {"exists january 1 of (-1)", "boolean: False"},
      {"(february 29 of 0) as string", "string: Tue, 29 Feb 0000"},
      {"exists (day_of_month 30 & february of 2024)", "boolean: False"},
      {"(day_of_month 12 & march of 2024) as string", "string: Tue, 12 Mar 2024"},
      {"exists (february 29 & year 2023)", "boolean: False"},
      {"(year 2028 & february 29) as string", "string: Tue, 29 Feb 2028"},
      {"exists (march 5 & february of 2024)", "boolean: False"},
      {"(march of 2024 & march 5) as string", "string: Tue, 05 Mar 2024"},
      {"(first monday of june of 2024) as string", "string: Mon, 03 Jun 2024"},
      {"(first saturday of june of 2024) as string", "string: Sat, 01 Jun 2024"},
      {"(first friday of june of 2024) as string", "string: Fri, 07 Jun 2024"},
      {"(first (day_of_week \"wed\") of june of 2024) as string", "string: Wed, 05 Jun 2024"},
      {"(january 2 of 2024) as string", "string: Tue, 02 Jan 2024"},
      {"day_of_week of (january 2 of 2024) = tuesday", "boolean: True"},
      {"(day_of_year of (january 2 of 2024)) as string", "string: January 2"},
      {"(month_and_year of (january 2 of 2024)) as string", "string: January 2024"},
      {"(year of (january 2 of 2024)) as integer", "integer: 2024"},
      {"(day_of_month of (january 2 of 2024)) as integer", "integer: 2"},
      {"(month of (july 2 of 2024)) as integer", "integer: 7"},
      {"(date \"Tue, 02 Jan 2024\") as string", "string: Tue, 02 Jan 2024"},
      {"(\"2 Jan 2024\" as date) as string", "string: Tue, 02 Jan 2024"},
      // The date reader's own failures reach the caller.
      {"(date \"Wed, 02 Jan 2024\") as string", "Error: WrongDayOfWeek"},
  });
}

// Adding months keeps the day number and never moves it to fit: January 31 plus one month would be
// February 31 and has no value, while plus two months is March 31. Intervals count as whole days
// rounded down, so 23 hours forward change nothing and one hour back is already the day before.
// The last day of 999998 plus 365 days is the last day that exists.
TEST(DateType, ArithmeticWithMonthsAndIntervals) {
  Check({
      {"exists (january 31 of 2024 + month)", "boolean: False"},
      {"(january 31 of 2024 + 2 * month) as string", "string: Sun, 31 Mar 2024"},
      {"(december 15 of 2023 + month) as string", "string: Mon, 15 Jan 2024"},
      {"(month + december 15 of 2023) as string", "string: Mon, 15 Jan 2024"},
      {"(january 15 of 2024 - month) as string", "string: Fri, 15 Dec 2023"},
      {"(march 1 of 2024 + 23 * hour) as string", "string: Fri, 01 Mar 2024"},
      {"(march 1 of 2024 - hour) as string", "string: Thu, 29 Feb 2024"},
      {"(march 1 of 2024 + (- hour)) as string", "string: Thu, 29 Feb 2024"},
      {"(day + march 1 of 2024) as string", "string: Sat, 02 Mar 2024"},
      {"exists (january 1 of 0 - day)", "boolean: False"},
      {"exists (december 31 of 999999 + day)", "boolean: False"},
      {"(december 31 of 999998 + 365 * day) as string", "string: Fri, 31 Dec 999999"},
      {"(march 10 of 2024 - march 1 of 2024) / day", "integer: 9"},
      {"(march 1 of 2024 - march 10 of 2024) / day", "integer: -9"},
      {"january 1 of 2024 < february 1 of 2023", "boolean: False"},
      {"february 1 of 2023 < january 1 of 2024", "boolean: True"},
      {"january 2 of 2024 <= january 2 of 2024", "boolean: True"},
      {"(maximum of (january 2 of 2024; march 1 of 2023; june 9 of 2024)) as string", "string: Sun, 09 Jun 2024"},
      {"multiplicities of unique values of (january 2 of 2024; january 2 of 2024; june 9 of 2024)", "integer: 2; 1"},
  });
}

TEST(DateType, FromTimesAndAtZonedTimesOfDay) {
  Check({
      // 23:30 universal time is the next day two hours east; a fraction of a zone second
      // counts as the whole second below it.
      {"(date (time zone \"+0200\") of (\"Fri, 01 Mar 2024 23:30:00 +0000\" as time)) as string",
       "string: Sat, 02 Mar 2024"},
      {"(date (universal time zone) of (\"Fri, 01 Mar 2024 23:30:00 +0000\" as time)) as string",
       "string: Fri, 01 Mar 2024"},
      {"(date (universal time zone - microsecond) of (\"Fri, 01 Mar 2024 23:59:59 +0000\" as time)) as string",
       "string: Fri, 01 Mar 2024"},
      // Half a second west is a whole second west, half a second east no offset at all.
      {"(date (universal time zone + 500000 * microsecond) of (\"Tue, 02 Jan 2024 00:00:00 +0000\" as time + "
       "700000 * microsecond)) as string",
       "string: Mon, 01 Jan 2024"},
      {"(date (universal time zone - 500000 * microsecond) of (\"Mon, 01 Jan 2024 23:59:59 +0000\" as time + "
       "700000 * microsecond)) as string",
       "string: Mon, 01 Jan 2024"},
      {"(date (universal time zone - 1500000 * microsecond) of (\"Mon, 01 Jan 2024 23:59:59 +0000\" as time)) as "
       "string",
       "string: Tue, 02 Jan 2024"},
      {"(march 1 of 2024 & (\"10:00 +0100\" as zoned time_of_day)) = \"Fri, 01 Mar 2024 09:00:00 +0000\" as time",
       "boolean: True"},
      {"((\"23:00 -0500\" as zoned time_of_day) & march 1 of 2024) = \"Sat, 02 Mar 2024 04:00:00 +0000\" as time",
       "boolean: True"},
  });
}

// Years past 9999 are written whole rather than cut.
TEST(DateType, FiveAndSixDigitYearsAreWrittenWhole) {
  Check({
      {"(january 1 of 10000) as string", "string: Sat, 01 Jan 10000"},
      {"(december 31 of 999999) as string", "string: Fri, 31 Dec 999999"},
      {"(december of 999999) as string", "string: December 999999"},
  });
}

TEST(DateType, CurrentValuesAgreeWithTheCurrentDate) {
  // The guard is a temporary that lives to the end of this statement; the answer is a string of
  // its own and outlasts it.
  const std::string today = Evaluate(*CompiledGuardPtr(CompiledGuard::Create(nullptr)), "current date as string");
  // rfind with position 0 looks at the start alone, so this tests for a prefix. An error text ends
  // the test here.
  ASSERT_EQ(today.rfind("string: ", 0), 0u) << today;
  Check({
      {"current date = current date", "boolean: True"},
      {"current year = year of current date", "boolean: True"},
      {"current month_and_year = month_and_year of current date", "boolean: True"},
      {"current day_of_week = day_of_week of current date", "boolean: True"},
      {"current day_of_year = day_of_year of current date", "boolean: True"},
      {"current month = month of current date", "boolean: True"},
      {"current day_of_month = day_of_month of current date", "boolean: True"},
  });
}

// Each call makes a new guard, so a date that stays the same between calls is not kept by the
// guard.
std::string CurrentDateText() {
  return Evaluate(*CompiledGuardPtr(CompiledGuard::Create(nullptr)), "current date as string");
}

// A thread keeps its date until a purge, which any thread may run; then every thread reads
// the clock again. Fourteen hours west and fourteen hours east always see different dates.
TEST(DateType, PurgeOnOneThreadRefreshesTheDateOfEveryThread) {
  // The sign in such a zone name is reversed from everyday use: UTC+14 lies fourteen hours behind
  // universal time. The two zones are 28 hours apart, more than a day, so the dates differ at
  // whatever hour the test runs. The pointer lets this setting end in the middle of the test.
  auto west = std::make_unique<ZoneSetting>("UTC+14");
  // Drops a date that an earlier test may have left on this thread, so the next read uses the
  // western zone.
  ExpireInspectorCaches(nullptr, 0);
  const std::string westDate = CurrentDateText();
  // The latches fix the order between the threads: the other one reads first, then this one
  // changes the zone and purges, then the other reads again.
  std::latch otherRead(1), purged(1);
  std::string otherBefore, otherAfter;
  // The lambda uses the locals by reference, which holds because the thread is joined before they
  // go out of scope.
  std::thread other([&] {
    otherBefore = CurrentDateText();
    otherRead.count_down();
    purged.wait();
    otherAfter = CurrentDateText();
  });
  // The zone may change once the other thread has finished its first read; from then on it is
  // blocked on the second latch.
  otherRead.wait();
  // The western setting ends before the eastern one is made, so the two never overlap.
  west.reset();
  ZoneSetting east("UTC-14");
  EXPECT_EQ(CurrentDateText(), westDate);  // kept until the purge
  ExpireInspectorCaches(nullptr, 0);
  const std::string eastDate = CurrentDateText();
  // Released after the purge, so the second read of the other thread must fetch a new date.
  purged.count_down();
  // The join comes before the comparisons because otherBefore and otherAfter are plain strings
  // written by the other thread.
  other.join();
  EXPECT_NE(eastDate, westDate);
  EXPECT_EQ(otherBefore, westDate);
  EXPECT_EQ(otherAfter, eastDate);
}

// The accepted names are the full word and its first three letters in either case; blanks are not
// trimmed and thur is refused. A difference counts forward from the second day to the first and
// lies in 0..6: sunday - monday is 6 and monday - sunday is 1. Intervals round down to whole days,
// so 12 hours back from Monday is Sunday, while 12 hours forward is still Monday. Sorted lists
// begin the week with Sunday, which is why the counts come as 1; 2.
TEST(DayOfWeekType, NamesArithmeticAndTexts) {
  Check({
      {"day_of_week \"Monday\" = monday", "boolean: True"},
      {"day_of_week \"MON\" = monday", "boolean: True"},
      {"day_of_week \"mon\" = monday", "boolean: True"},
      {"exists day_of_week \"Mo\"", "boolean: False"},
      {"exists day_of_week \"thur\"", "boolean: False"},
      {"exists day_of_week \" monday\"", "boolean: False"},
      {"exists day_of_week \"monday \"", "boolean: False"},
      {"exists day_of_week \"wednesdayy\"", "boolean: False"},
      {"(\"FRIDAY\" as day_of_week) as three letters", "string: Fri"},
      {"(sunday + day) as string", "string: Monday"},
      {"(saturday + day) as string", "string: Sunday"},
      {"(monday + 12 * hour) as string", "string: Monday"},
      {"(monday - 12 * hour) as string", "string: Sunday"},
      {"(monday + (- 12 * hour)) as string", "string: Sunday"},
      {"(wednesday + 700 * day) as string", "string: Wednesday"},
      {"(sunday - monday) / day", "integer: 6"},
      {"(monday - sunday) / day", "integer: 1"},
      {"(friday - friday) / day", "integer: 0"},
      {"friday as string", "string: Friday"},
      {"friday as three letters", "string: Fri"},
      {"(unique values of (saturday; sunday; saturday)) as string", "string: Sunday; Saturday"},
      {"multiplicities of unique values of (saturday; sunday; saturday)", "integer: 1; 2"},
  });
}

// Without a month there is nothing to wrap around, so stepping past 31 or below 1 has no value.
// Part days round down: 15 less 12 hours is 14, and 15 plus 36 hours is 16. Unlike weekdays,
// differences keep their sign, so 3 - 10 is -7.
TEST(DayOfMonthType, RangeArithmeticAndTexts) {
  Check({
      {"exists day_of_month 0", "boolean: False"},
      {"exists day_of_month 32", "boolean: False"},
      {"day_of_month 31 as integer", "integer: 31"},
      {"day_of_month \"07\" as integer", "integer: 7"},
      {"exists day_of_month \"7x\"", "boolean: False"},
      {"exists day_of_month \"\"", "boolean: False"},
      {"(day_of_month 30 + day) as integer", "integer: 31"},
      {"exists (day_of_month 31 + day)", "boolean: False"},
      {"exists (day_of_month 1 - day)", "boolean: False"},
      {"(day_of_month 15 - 12 * hour) as integer", "integer: 14"},
      {"(day_of_month 15 + 36 * hour) as integer", "integer: 16"},
      {"(day_of_month 3 - day_of_month 10) / day", "integer: -7"},
      {"day_of_month 5 as two digits", "string: 05"},
      {"day_of_month 12 as two digits", "string: 12"},
      {"day_of_month 5 as string", "string: 5"},
      {"minimum of (day_of_month 12; day_of_month 3; day_of_month 7) as integer", "integer: 3"},
      {"multiplicities of unique values of (day_of_month 3; day_of_month 3; day_of_month 7)", "integer: 2; 1"},
  });
}

// A day without a year does not tell whether February has 29 days, so a step or a difference that
// crosses from February 28 to March 1 has no value: January 31 plus 28 days is February 28, plus
// 29 is nothing. February 29 settles the question and may step both ways. The end of the year may
// be crossed: from December 20 to January 10 is 11 + 10 = 21 days. January 10 - January 20 would
// have to go round through February and has no value. Month steps keep the day number, as for full
// dates.
TEST(DayOfYearType, SteppingRefusesToCrossTheEndOfFebruary) {
  Check({
      {"february 29 as string", "string: February 29"},
      {"exists february 30", "boolean: False"},
      {"exists april 31", "boolean: False"},
      {"(december 31 + day) as string", "string: January 1"},
      {"(january 1 - day) as string", "string: December 31"},
      {"(january 31 + 28 * day) as string", "string: February 28"},
      {"exists (february 28 + day)", "boolean: False"},
      {"exists (march 1 - day)", "boolean: False"},
      {"(february 29 + day) as string", "string: March 1"},
      {"(february 29 - day) as string", "string: February 28"},
      {"(february 29 + 0 * day) as string", "string: February 29"},
      {"exists (january 31 + 29 * day)", "boolean: False"},
      {"(march 5 + 12 * hour) as string", "string: March 5"},
      {"(march 5 - 12 * hour) as string", "string: March 4"},
      {"(january 20 - january 10) / day", "integer: 10"},
      {"(january 10 - december 20) / day", "integer: 21"},
      {"exists (january 10 - january 20)", "boolean: False"},
      {"exists (march 5 - february 20)", "boolean: False"},
      {"(february 28 - january 31) / day", "integer: 28"},
      {"exists (january 31 + month)", "boolean: False"},
      {"(january 29 + month) as string", "string: February 29"},
      {"(december 15 + month) as string", "string: January 15"},
      {"(february 15 - month) as string", "string: January 15"},
      {"january 5 as string", "string: January 5"},
      {"(march & day_of_month 7) as string", "string: March 7"},
      {"(day of march 7) as integer", "integer: 7"},
      {"march 7 < april 1", "boolean: True"},
  });
}

// Months count round the year: March plus 13 is 3 + 13 = 16, which is April, and January -
// December is 1. Besides full names and three letters, the longer short forms SEPT and FEBR are
// read. For the smallest integer, the remainder of -9223372036854775808 by 12 is 4 when rounded
// down, so January plus that many months is May. Subtracting the same amount has no value, since
// its opposite does not fit in 64 bits.
TEST(MonthType, WordsArithmeticAndTexts) {
  Check({
      {"(december + month) as string", "string: January"},
      {"(january - month) as string", "string: December"},
      {"(march + 13 * month) as string", "string: April"},
      {"(march - 13 * month) as string", "string: February"},
      {"(march + (-36) * month) as string", "string: March"},
      {"(january - december) as string", "string: 1 months"},
      {"(december - january) as string", "string: 11 months"},
      {"(may - may) as string", "string: 0 months"},
      {"month 12 = december", "boolean: True"},
      {"exists month 0", "boolean: False"},
      {"exists month 13", "boolean: False"},
      {"exists month (-1)", "boolean: False"},
      {"12 as month = december", "boolean: True"},
      {"december as integer", "integer: 12"},
      {"month \"SEPT\" = september", "boolean: True"},
      {"month \"Sep\" = september", "boolean: True"},
      {"month \"september\" = september", "boolean: True"},
      {"exists month \"sept.\"", "boolean: False"},
      {"exists month \" may\"", "boolean: False"},
      {"exists month \"septembers\"", "boolean: False"},
      {"exists month \"\"", "boolean: False"},
      {"\"FEBR\" as month = february", "boolean: True"},
      {"december as string", "string: December"},
      {"may as three letters", "string: May"},
      {"march as two digits", "string: 03"},
      {"january < december", "boolean: True"},
      {"december < january", "boolean: False"},
      {"minimum of (march; january; march) as string", "string: January"},
      {"multiplicities of unique values of (march; january; march)", "integer: 1; 2"},
      {"exists (march - (-9223372036854775807 - 1) * month)", "boolean: False"},
      {"(january + (-9223372036854775807 - 1) * month) as string", "string: May"},
  });
}

// The year and month act as one running count, year * 12 + month - 1. March 2024 less 14 months is
// 24290 - 14 = 24276, which is 2023 * 12 + 0, so January 2023. A result outside the years 0 to
// 999999 has no value. Differences keep their sign here, unlike those of bare months. February of
// 1900 and 2000 shows the century rule: 28 days, and 29 because 2000 divides by 400.
TEST(MonthAndYearType, CarriesIntoTheYear) {
  Check({
      {"(january of 2024) as string", "string: January 2024"},
      {"(february of 2024) as string", "string: February 2024"},
      {"(january of 5) as string", "string: January 5"},
      {"(december of 0) as string", "string: December 0"},
      {"exists january of 1000000", "boolean: False"},
      {"exists january of (-1)", "boolean: False"},
      {"(december of 2023 + month) as string", "string: January 2024"},
      {"(january of 2024 - month) as string", "string: December 2023"},
      {"(march of 2024 + (-14) * month) as string", "string: January 2023"},
      {"(march of 2024 + 22 * month) as string", "string: January 2026"},
      {"exists (january of 0 - month)", "boolean: False"},
      {"exists (december of 999999 + month)", "boolean: False"},
      {"(march of 2024 - december of 2023) as string", "string: 3 months"},
      {"(december of 2023 - march of 2024) as string", "string: -3 months"},
      {"(january of 2025 - january of 2024) as string", "string: 1 years"},
      {"(march of 2024 - march of 2024) as string", "string: 0 months"},
      {"length of february of 2024 / day", "integer: 29"},
      {"length of february of 2000 / day", "integer: 29"},
      {"length of february of 1900 / day", "integer: 28"},
      {"length of april of 2024 / day", "integer: 30"},
      {"december of 2023 < january of 2024", "boolean: True"},
      {"january of 2024 <= january of 2024", "boolean: True"},
      {"month of march of 2024 = march", "boolean: True"},
      {"(year of march of 2024) as integer", "integer: 2024"},
      {"(march & year 2024) as string", "string: March 2024"},
      {"(year 2024 & march) as string", "string: March 2024"},
  });
}

// The text splits the size of the number and puts the sign in front, so -14 is written as -1
// years, 2 months. Division instead rounds down: -7 / 2 is -4, as is 7 / -2. The remainder takes
// the sign of the divisor: -7 mod 12 is 5 and 7 mod -12 is -5. Overflow and zero divisors give no
// value. The smallest count has no positive partner, yet its text must come out:
// 9223372036854775808 is 768614336404564650 * 12 + 8. Twelve months and one year are equal values,
// hence the count of 2.
TEST(NumberOfMonthsType, ArithmeticAndText) {
  Check({
      {"(0 * month) as string", "string: 0 months"},
      {"month as string", "string: 1 months"},
      {"(11 * month) as string", "string: 11 months"},
      {"(12 * month) as string", "string: 1 years"},
      {"(13 * month) as string", "string: 1 years, 1 months"},
      {"(14 * month) as string", "string: 1 years, 2 months"},
      {"(month * 24) as string", "string: 2 years"},
      {"(- month) as string", "string: -1 months"},
      {"((-3) * month) as string", "string: -3 months"},
      {"((-12) * month) as string", "string: -1 years"},
      {"((-14) * month) as string", "string: -1 years, 2 months"},
      {"(3 * month) as string", "string: 3 months"},
      {"(2 * year) as string", "string: 2 years"},
      {"(year - month) as string", "string: 11 months"},
      {"(7 * month / 2) as string", "string: 3 months"},
      {"((-7) * month / 2) as string", "string: -4 months"},
      {"(7 * month / -2) as string", "string: -4 months"},
      {"7 * month / (2 * month)", "integer: 3"},
      {"(-7) * month / (2 * month)", "integer: -4"},
      {"(7 * month mod (12 * month)) as string", "string: 7 months"},
      {"((-7) * month mod (12 * month)) as string", "string: 5 months"},
      {"(7 * month mod ((-12) * month)) as string", "string: -5 months"},
      {"exists (month mod (0 * month))", "boolean: False"},
      {"exists (month / 0)", "boolean: False"},
      {"exists (- ((-9223372036854775807 - 1) * month))", "boolean: False"},
      {"exists (9223372036854775807 * month + month)", "boolean: False"},
      {"((-9223372036854775807 - 1) * month) as string", "string: -768614336404564650 years, 8 months"},
      {"(-12) * month < 0 * month", "boolean: True"},
      {"multiplicities of unique values of (12 * month; year; month)", "integer: 1; 2"},
  });
}

// Months added to a year round down to whole years: 11 months change nothing, one month back is
// already the year before, and 13 months back are two years. The text reader takes a leading plus
// sign, but no blank and no decimal point. The extrema come as a pair with the smaller year first.
TEST(YearType, RangeLeapYearsAndMonths) {
  Check({
      {"year 999999 as integer", "integer: 999999"},
      {"exists year 1000000", "boolean: False"},
      {"leap of year 0", "boolean: True"},
      {"exists year (-1)", "boolean: False"},
      {"leap of year 1900", "boolean: False"},
      {"leap of year 2000", "boolean: True"},
      {"leap of year 2024", "boolean: True"},
      {"leap of year 2023", "boolean: False"},
      {"length of year 2024 / day", "integer: 366"},
      {"length of year 2023 / day", "integer: 365"},
      {"\"2024\" as year as integer", "integer: 2024"},
      {"year \"+2024\" as integer", "integer: 2024"},
      {"exists \"2024.0\" as year", "boolean: False"},
      {"exists \"\" as year", "boolean: False"},
      {"exists year \" 2024\"", "boolean: False"},
      {"(year 2020 + 11 * month) as integer", "integer: 2020"},
      {"(year 2020 + 12 * month) as integer", "integer: 2021"},
      {"(year 2020 + (- month)) as integer", "integer: 2019"},
      {"(year 2020 - 13 * month) as integer", "integer: 2018"},
      {"exists (year 999999 + 12 * month)", "boolean: False"},
      {"exists (year 0 - month)", "boolean: False"},
      {"(year 2020 - year 2024) as string", "string: -4 years"},
      {"year 2024 as string", "string: 2024"},
      {"year 7 as string", "string: 7"},
      {"year 7 as integer", "integer: 7"},
      {"multiplicities of unique values of (year 2024; year 2020; year 2024)", "integer: 1; 2"},
      {"(extrema of (year 2024; year 2020; year 2022)) as string", "string: 2020, 2024"},
      {"(item 0 of extrema of (year 2024; year 2020; year 2022)) as integer", "integer: 2020"},
      {"(item 1 of extrema of (year 2024; year 2020; year 2022)) as integer", "integer: 2024"},
  });
}

// Times go round the clock, and a difference counts forward from the second time to the first:
// 01:00 - 23:00 is 2 hours, the reverse 22. The text cuts fractions off, so one microsecond before
// midnight shows as 23:59:59 and 9750 milliseconds add 9 visible seconds. The sum is formed before
// it is taken round the clock: the largest interval added to noon overflows and has no value,
// while added to midnight, which is zero, it still fits.
TEST(TimeOfDayType, FieldsArithmeticAndTexts) {
  Check({
      {"hour_of_day of noon", "integer: 12"},
      {"minute_of_hour of midnight", "integer: 0"},
      {"second_of_minute of midnight", "integer: 0"},
      {"two digit hour of midnight", "string: 00"},
      {"two digit minute of (time_of_day \"10:07\")", "string: 07"},
      {"two digit second of (time_of_day \"10:07:03\")", "string: 03"},
      {"noon as string", "string: 12:00:00"},
      {"(midnight - microsecond) as string", "string: 23:59:59"},
      {"(midnight + 13 * hour + 5 * minute + 9750 * millisecond) as string", "string: 13:05:09"},
      {"(noon + 13 * hour) as string", "string: 01:00:00"},
      {"(midnight - second) as string", "string: 23:59:59"},
      {"(noon + 48 * hour) = noon", "boolean: True"},
      {"(noon - 36 * hour) = midnight", "boolean: True"},
      {"(midnight - noon) / hour", "integer: 12"},
      {"(time_of_day \"01:00\" - time_of_day \"23:00\") / hour", "integer: 2"},
      {"(time_of_day \"23:00\" - time_of_day \"01:00\") / hour", "integer: 22"},
      {"exists (\"no time here\" as time_of_day)", "boolean: False"},
      {"midnight < noon", "boolean: True"},
      {"maximum of (midnight; noon; time_of_day \"01:00\") = noon", "boolean: True"},
      {"multiplicities of unique values of (noon; midnight; noon)", "integer: 1; 2"},
      {"exists (noon + 9223372036854775807 * microsecond)", "boolean: False"},
      {"exists (midnight + 9223372036854775807 * microsecond)", "boolean: True"},
  });
}

// A value keeps its own clock reading and zone, but equality and order go by universal time: 8:49
// -0800 equals 16:49 +0000, and 00:30 +0100 is 23:30 and so comes after 23:00 +0000. Joining a
// zoned time with a zone converts it, from 8:49 -0800 to 17:49 +0100, whereas joining a plain time
// with a zone just attaches it, so noon stays 12:00. Text without a zone is refused by the zoned
// cast and read as +0000 by the universal one. Of equal values, the unique list here shows the
// first.
TEST(ZonedTimeOfDayType, ReadingsAcrossZones) {
  Check({
      {"(\"8:49 -0800\" as zoned time_of_day) as string", "string: 08:49:00 -0800"},
      {"time of (\"8:49 -0800\" as zoned time_of_day) as string", "string: 08:49:00"},
      {"zone of (\"8:49 -0800\" as zoned time_of_day) = time zone \"-0800\"", "boolean: True"},
      {"hour_of_day of (zoned time_of_day \"8:49 -0800\")", "integer: 8"},
      {"(\"8:49 -0800\" as universal zoned time_of_day) as string", "string: 16:49:00 +0000"},
      {"exists (\"8:49\" as zoned time_of_day)", "boolean: False"},
      {"(\"8:49\" as universal zoned time_of_day) as string", "string: 08:49:00 +0000"},
      {"(zoned time_of_day \"8:49 -0800\") = (zoned time_of_day \"16:49 +0000\")", "boolean: True"},
      {"(zoned time_of_day \"23:00 +0000\") < (zoned time_of_day \"00:30 +0100\")", "boolean: True"},
      {"(zoned time_of_day \"00:30 +0100\") < (zoned time_of_day \"23:00 +0000\")", "boolean: False"},
      {"(zoned time_of_day \"23:30 +0000\" + hour) as string", "string: 00:30:00 +0000"},
      {"(zoned time_of_day \"00:30 +0000\" - hour) as string", "string: 23:30:00 +0000"},
      {"(zoned time_of_day \"01:00 +0000\" - zoned time_of_day \"23:00 +0000\") / hour", "integer: 2"},
      {"(zoned time_of_day \"01:00 +0000\" - zoned time_of_day \"01:00 +0000\") / hour", "integer: 0"},
      {"(time (time zone \"+0200\") of (\"Fri, 01 Mar 2024 23:30:00 +0000\" as time)) as string",
       "string: 01:30:00 +0200"},
      {"((zoned time_of_day \"8:49 -0800\") & universal time zone) as string", "string: 16:49:00 +0000"},
      {"(time zone \"+0100\" & (zoned time_of_day \"8:49 -0800\")) as string", "string: 17:49:00 +0100"},
      {"(noon & time zone \"-0500\") as string", "string: 12:00:00 -0500"},
      {"(unique values of (zoned time_of_day \"16:49 +0000\"; zoned time_of_day \"8:49 -0800\")) as string",
       "string: 16:49:00 +0000"},
      {"multiplicities of unique values of (zoned time_of_day \"16:49 +0000\"; zoned time_of_day \"8:49 -0800\")",
       "integer: 2"},
      {"exists current time_of_day", "boolean: True"},
  });
}

TEST(TimeRangeType, RangesHullsAndParts) {
  // Range texts use the local zone, so the +0000 in the answers depends on this setting.
  ZoneSetting utc("UTC");
  const std::string t10 = "(\"Fri, 01 Mar 2024 10:00:00 +0000\" as time)";
  const std::string t11 = "(\"Fri, 01 Mar 2024 11:00:00 +0000\" as time)";
  const std::string t12 = "(\"Fri, 01 Mar 2024 12:00:00 +0000\" as time)";
  // The ranges a and b share the single moment 11:00, while c begins one second after a ends. That
  // separates the touching case from the disjoint one.
  const std::string a = "(" + t10 + " & " + t11 + ")";
  const std::string b = "(" + t11 + " & " + t12 + ")";
  const std::string c = "((" + t11 + " + second) & " + t12 + ")";
  // The ends may be given in either order, and both belong to the range. The product is the common
  // part: a * b is the moment 11:00, a range of length zero, and a * c has no value. Both & and +
  // give the hull, so a & c also covers the second between them. An initial part longer than the
  // range stops at its end, while a negative length has no value, and neither has the range before
  // a moment outside. A range times an integer or a boolean is a pair with the range first,
  // whichever side it was written on.
  Check({
      {"(" + t11 + " & " + t10 + ") = " + a, "boolean: True"},
      {"length of (" + t10 + " & " + t10 + ") / second", "integer: 0"},
      {a + " contains " + t10 + " and " + a + " contains " + t11, "boolean: True"},
      {"range before " + t10 + " of " + a + " = (" + t10 + " & " + t10 + ")", "boolean: True"},
      {"range after " + t11 + " of " + a + " = (" + t11 + " & " + t11 + ")", "boolean: True"},
      {"exists range before (" + t11 + " + microsecond) of " + a, "boolean: False"},
      {"initial part (0 * second) of " + a + " = (" + t10 + " & " + t10 + ")", "boolean: True"},
      {"initial part (2 * hour) of " + a + " = " + a, "boolean: True"},
      {"initial part (hour) of " + a + " = " + a, "boolean: True"},
      {"final part (20 * minute) of " + a + " = ((" + t11 + " - 20 * minute) & " + t11 + ")", "boolean: True"},
      {"exists final part (- second) of " + a, "boolean: False"},
      {"(" + a + " * " + b + ") = (" + t11 + " & " + t11 + ")", "boolean: True"},
      {"exists (" + a + " * " + c + ")", "boolean: False"},
      {"(" + a + " & " + c + ") = (" + t10 + " & " + t12 + ")", "boolean: True"},
      {"(" + a + " + " + c + ") = (" + t10 + " & " + t12 + ")", "boolean: True"},
      {"(" + a + " & " + b + ") contains " + a, "boolean: True"},
      {"(" + a + " & " + b + ") contains ((" + t10 + " - minute) & " + t11 + ")", "boolean: False"},
      {"(" + t10 + " & hour) = " + a, "boolean: True"},
      {"(hour & " + t11 + ") = " + a, "boolean: True"},
      {"(" + a + " & " + t12 + ") = (" + t10 + " & " + t12 + ")", "boolean: True"},
      {a + " as string", "string: Fri, 01 Mar 2024 10:00:00 +0000 to Fri, 01 Mar 2024 11:00:00 +0000"},
      {"multiplicities of unique values of (" + a + "; " + b + "; " + a + ")", "integer: 2; 1"},
      {"item 0 of (3 * " + a + ") = " + a, "boolean: True"},
      {a + " * 3",
       "timed( time range, integer ): ( Fri, 01 Mar 2024 10:00:00 +0000 to Fri, 01 Mar 2024 11:00:00 +0000 ), 3"},
      {"true * " + a,
       "timed( time range, boolean ): ( Fri, 01 Mar 2024 10:00:00 +0000 to Fri, 01 Mar 2024 11:00:00 +0000 ), True"},
      {"item 1 of (3 * " + a + ")", "integer: 3"},
      {"item 0 of (" + a + " * 3) = " + a, "boolean: True"},
      {"item 1 of (false * " + a + ")", "boolean: False"},
      {"item 0 of (" + a + " * true) = " + a, "boolean: True"},
  });
}

TEST(TimeRangeType, TextUsesTheOffsetInForceNow) {
  // In this zone summer time begins on the last Sunday of March, which in 2024 is the 31st, so the
  // range below has one end on each side of the change.
  ZoneSetting paris("CET-1CEST,M3.5.0,M10.5.0/3");
  // The answer depends on the season in which the test runs, so the offset is asked for rather
  // than fixed.
  const std::string offset = LocalTimeZoneOffset().seconds == 3600 ? "+0100" : "+0200";
  // Both ends are written with the same offset: noon universal time shows as 13:00 twice in winter
  // or as 14:00 twice in summer, never as one of each.
  Check({{"(\"Sat, 30 Mar 2024 12:00:00 +0000\" as time & \"Mon, 01 Apr 2024 12:00:00 +0000\" as time) as string",
          "string: Sat, 30 Mar 2024 " + std::string(offset == "+0100" ? "13" : "14") + ":00:00 " + offset +
              " to Mon, 01 Apr 2024 " + (offset == "+0100" ? "13" : "14") + ":00:00 " + offset}});
}

// Reading stops without an error at the first character that fits neither a number nor a comma
// with blanks, so 7;8 gives 7 and abc an empty list. Components beyond the end read as 0 and zeros
// at the end are dropped, which makes 1,2 equal to 1,2,0. A component holds 32 bits: 4294967295 is
// kept and 4294967296 becomes 0. Containment is not the same as order: 3,5 contains 3,4, while 3,4
// does not contain 3,5. The 4 is greater than 3,5 and is not contained in it.
TEST(SiteVersionListType, PermissiveTextAndOrder) {
  Check({
      {"(\"5,0,12\" as site version list) as string", "string: 5,0,12"},
      {"(site version list \"5,0,12,0,0\") as string", "string: 5,0,12"},
      {"(site version list \"7, 8\") as string", "string: 7,8"},
      {"(site version list \"7;8\") as string", "string: 7"},
      {"(site version list \"abc\") as string", "string: "},
      {"(site version list \"1.2.3\") as string", "string: 1"},
      {"component 0 of site version list \"4294967296\"", "integer: 0"},
      {"component 0 of site version list \"4294967295\"", "integer: 4294967295"},
      {"component 0 of site version list \"5,0,12\"", "integer: 5"},
      {"component 2 of site version list \"5,0,12\"", "integer: 12"},
      {"component 3 of site version list \"5,0,12\"", "integer: 0"},
      {"component 200 of site version list \"5,0,12\"", "integer: 0"},
      {"exists component (-1) of site version list \"5,0,12\"", "boolean: False"},
      {"site version list \"3,5\" contains site version list \"3,4\"", "boolean: True"},
      {"site version list \"3,4\" contains site version list \"3,5\"", "boolean: False"},
      {"site version list \"3,5\" contains site version list \"4\"", "boolean: False"},
      {"site version list \"3,5\" < site version list \"4\"", "boolean: True"},
      {"site version list \"1,2\" = site version list \"1,2,0\"", "boolean: True"},
      {"site version list \"1,2\" < site version list \"1,2,1\"", "boolean: True"},
      {"site version list \"2\" <= site version list \"1,9\"", "boolean: False"},
      {"(maximum of (site version list \"1,9\"; site version list \"2\"; site version list \"1,10\")) as string",
       "string: 2"},
      {"multiplicities of unique values of (site version list \"2\"; site version list \"1,9\"; "
       "site version list \"2,0\")",
       "integer: 1; 2"},
  });
  // Component numbers start at 0, so in the list 1, 2, 3 and so on component 127 is the numeral
  // 128. The list goes one numeral further than that and ends with a comma, which must do no harm.
  std::string numerals;
  for (int i = 1; i <= 129; ++i) numerals += std::to_string(i) + ",";
  Check({{"component 127 of site version list \"" + numerals + "\"", "integer: 128"}});
}

}  // namespace

namespace {

// Indexed by month number less one.
const char* const MonthWords[] = {"january", "february", "march",     "april",   "may",      "june",
                                  "july",    "august",   "september", "october", "november", "december"};

// One date with two spellings, so that the language and Python are asked about the same day. The
// month must lie in 1..12, as it is used as an index.
struct Day {
  int year, month, day;
  // The parentheses let the text stand as an operand inside larger expressions.
  std::string Expression() const {
    return "(" + std::string(MonthWords[month - 1]) + " " + std::to_string(day) + " of " + std::to_string(year) + ")";
  }
  // Relies on the short name d that the Python program gives to datetime.date.
  std::string Python() const {
    return "d(" + std::to_string(year) + "," + std::to_string(month) + "," + std::to_string(day) + ")";
  }
};

// The answer, or "none" when the expression (before its cast to string) has no value.
std::string ValueOrNone(CompiledGuard& guard, const std::string& expression) {
  std::string value = expression;
  const std::string cast = " as string";
  // The test for a greater length comes first, because the sizes are unsigned and the subtraction
  // would wrap for a short text.
  if (value.size() > cast.size() && value.compare(value.size() - cast.size(), cast.size(), cast) == 0) {
    value.erase(value.size() - cast.size());
  }
  // Anything but a clear False goes on to the real evaluation, so an error text ends up in the
  // comparison instead of passing as none.
  if (Evaluate(guard, "exists (" + value + ")") == "boolean: False") return "none";
  return Evaluate(guard, expression);
}

// Dates of every century, with the ends of February in century years among them.
std::vector<Day> SampleDays() {
  std::vector<Day> days;
  for (int y : {1600, 1700, 1800, 1900, 2000, 2100, 2400}) {
    days.push_back({y, 2, 28});
    days.push_back({y, 3, 1});
    // Of these years 1600, 2000 and 2400 divide by 400 and have a February 29; in the other four,
    // March 1 follows the 28th directly.
    if (y % 400 == 0) days.push_back({y, 2, 29});
  }
  std::mt19937 random(2024);
  for (int i = 0; i < 120; ++i) {
    // Years 1 to 9999 are those that Python's date type can hold.
    const int y = 1 + static_cast<int>(random() % 9999);
    const int m = 1 + static_cast<int>(random() % 12);
    // Days stop at 28, so the date is valid whatever the month.
    days.push_back({y, m, 1 + static_cast<int>(random() % 28)});
  }
  return days;
}

TEST(CalendarAgainstPython, DatesWeekdaysMonthArithmeticAndLeapYears) {
  const std::vector<Day> days = SampleDays();
  std::mt19937 random(99);
  // The year is formatted apart from strftime because C libraries differ in how they pad years
  // below 1000. Month sums are done on plain integers, since a result may lie in a year that
  // Python's dates cannot hold: January 2024 less one month is 24288 - 1 = 24287, which is 2023 *
  // 12 + 11 and so December 2023.
  std::string program =
      "import datetime, calendar\n"
      "d = datetime.date\n"
      "def text(x): return x.strftime(\"%a, %d %b \") + \"%04d\" % x.year\n"
      "def plus(x, k):\n"
      "  n = x.year * 12 + x.month - 1 + k\n"
      "  return \"%s %d\" % (calendar.month_name[n % 12 + 1], n // 12) if 0 <= n // 12 <= 999999 else \"none\"\n"
      "def add(x, k):\n"
      "  try: return text(x + datetime.timedelta(days=k))\n"
      "  except OverflowError: return \"beyond 9999\"\n";
  std::vector<std::string> expressions;
  // Each print added to the program goes with one expression added to the list. The two are
  // matched by index later, so they must stay in step.
  for (std::size_t i = 0; i < days.size(); ++i) {
    const Day& a = days[i];
    // Stepping by 7 pairs each date with one from elsewhere in the list, and the modulus keeps the
    // index in range.
    const Day& b = days[(i * 7 + 3) % days.size()];
    // Months go from -200 to 199, so both directions and many year ends are covered.
    const int months = static_cast<int>(random() % 400) - 200;
    // Days go from -100000 to 99999, about 273 years either way, enough to cross several century
    // years.
    const int shift = static_cast<int>(random() % 200000) - 100000;
    const std::string x = a.Python();
    program += "print(text(" + x + "))\n";
    expressions.push_back(a.Expression() + " as string");
    program += "print(calendar.day_name[" + x + ".weekday()])\n";
    expressions.push_back("day_of_week of " + a.Expression() + " as string");
    // Dividing by day on the language side turns the interval into the whole number that .days
    // gives.
    program += "print((" + x + " - " + b.Python() + ").days)\n";
    expressions.push_back("(" + a.Expression() + " - " + b.Expression() + ") / day");
    program += "print(plus(" + x + ", " + std::to_string(months) + "))\n";
    expressions.push_back("(month_and_year of " + a.Expression() + " + (" + std::to_string(months) +
                          ") * month) as string");
    program += "print(add(" + x + ", " + std::to_string(shift) + "))\n";
    expressions.push_back("(" + a.Expression() + " + (" + std::to_string(shift) + ") * day) as string");
    // Python prints True or False, the same words that remain of the answer once its type prefix
    // is gone.
    program += "print(calendar.isleap(" + std::to_string(a.year) + "))\n";
    expressions.push_back("leap of year " + std::to_string(a.year));
    program += "print(calendar.monthrange(" + std::to_string(a.year) + ", 2)[1])\n";
    expressions.push_back("length of february of " + std::to_string(a.year) + " / day");
  }
  const std::vector<std::string> expected = Lines(RunPython(program));
  // Must stop here on a difference, since the loop below reads both lists with the same index.
  ASSERT_EQ(expected.size(), expressions.size()) << "python3 did not answer";
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    std::string answer = ValueOrNone(*guard, expressions[i]);
    // The language goes on to year 999999, so there is an answer here but nothing from Python to
    // hold against it.
    if (expected[i] == "beyond 9999") continue;  // past the years Python has
    // Python prints bare values, so the type in front of the answer is taken off. The word none
    // has no prefix and passes unchanged.
    for (const char* prefix : {"string: ", "integer: ", "boolean: "}) {
      if (answer.rfind(prefix, 0) == 0) answer.erase(0, std::strlen(prefix));
    }
    EXPECT_EQ(answer, expected[i]) << expressions[i];
  }
}

// Hull and intersection of random ranges, written in universal time, against datetime.
TEST(CalendarAgainstPython, TimeRangeHullAndIntersection) {
  // The Python side writes all its times with +0000, and range texts follow the local zone.
  ZoneSetting utc("UTC");
  std::mt19937 random(5);
  std::string program =
      "import datetime\n"
      "u = datetime.timezone.utc\n"
      "def t(s): return datetime.datetime.fromtimestamp(s, u).strftime(\"%a, %d %b %Y %H:%M:%S +0000\")\n"
      "def r(a, b): return t(a) + \" to \" + t(b)\n";
  std::vector<std::string> expressions;
  // Builds a moment as a number of seconds added to the start of 1970, the same count that
  // fromtimestamp takes.
  auto time = [](long long s) {
    return "(" + std::to_string(s) + " * second + (\"Thu, 01 Jan 1970 00:00:00 +0000\" as time))";
  };
  for (int i = 0; i < 60; ++i) {
    long long v[4];
    // All moments fall within 200000 seconds, a little over two days, so that overlapping ranges
    // come up as well as separate ones.
    for (long long& x : v) x = static_cast<long long>(random() % 200000) + 1700000000;
    const std::string a = "(" + time(v[0]) + " & " + time(v[1]) + ")";
    const std::string b = "(" + time(v[2]) + " & " + time(v[3]) + ")";
    // The ends were drawn without order. The language has to sort them itself, so Python sorts
    // them too.
    const std::string lists = "a = sorted([" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + "]); b = sorted([" +
                              std::to_string(v[2]) + ", " + std::to_string(v[3]) + "])\n";
    // The hull runs from the earlier start to the later end, across a gap if there is one.
    program += lists + "print(r(min(a[0], b[0]), max(a[1], b[1])))\n";
    expressions.push_back("(" + a + " & " + b + ") as string");
    // The common part exists when the later start is not after the earlier end; equality leaves a
    // single moment, which counts as a value.
    program +=
        lists + "print(r(max(a[0], b[0]), min(a[1], b[1])) if max(a[0], b[0]) <= min(a[1], b[1]) else \"none\")\n";
    expressions.push_back("(" + a + " * " + b + ") as string");
  }
  const std::vector<std::string> expected = Lines(RunPython(program));
  ASSERT_EQ(expected.size(), expressions.size()) << "python3 did not answer";
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    std::string answer = ValueOrNone(*guard, expressions[i]);
    if (answer.rfind("string: ", 0) == 0) answer.erase(0, 8);
    EXPECT_EQ(answer, expected[i]) << expressions[i];
  }
}

}  // namespace

namespace {

// The fields of Date come in the order day, month, year. The checks signal a date that does not
// exist by throwing NoSuchObject, which the language shows as a missing value. Second 0 with a
// zone offset of 0 falls in 1970.
TEST(DateValue, CalendarDatesAreCheckedOnTheWayIn) {
  EXPECT_EQ(inspector_date::FromCalendarDate(Date{29, 2, 2024}).day, 29);
  EXPECT_THROW(MonthOfYear::Check(Date{29, 2, 2023}), NoSuchObject);
  EXPECT_THROW(MonthOfYear::Check(Date{31, 4, 2024}), NoSuchObject);
  EXPECT_THROW(MonthOfYear::Check(Date{1, 1, 1000000}), NoSuchObject);
  EXPECT_THROW(MonthOfYear::Check(Date{1, 1, -1}), NoSuchObject);
  EXPECT_EQ(inspector_date::FromTimeInZone(0, 0).year, 1970);
}

// A month or weekday number outside its range, which only a fault of the calling code can
// make, is reported as an internal error naming its check; a day out of range still comes
// first, as no value.
TEST(DateValue, NumbersOutOfRangeAreInternalErrors) {
  // Runs the callable and turns the outcome into text: the message of an internal error, no value,
  // or made when nothing was thrown. The return type is spelled out because the returns mix a
  // string object with literals, which could not be deduced as one type.
  const auto internalError = [](auto make) -> std::string {
    try {
      make();
    } catch (const InspectorInternalError& e) {
      return e.GetErrorText().ToStdString();
    } catch (const NoSuchObject&) {
      return "no value";
    }
    return "made";
  };
  // The messages carry the name and line of the failing check, so these texts must change together
  // with the checks.
  const std::string month = "Inspector internal error (file: h/month_of_year line: 34)";
  const std::string weekday = "Inspector internal error (file: h/day_of_week line: 33)";
  EXPECT_EQ(internalError([] { inspector_date::FromCalendarDate(Date{1, 13, 2024}); }), month);
  // The month is also judged before the year: month 0 is reported although the year 1000000 is out
  // of range as well.
  EXPECT_EQ(internalError([] { inspector_date::FromCalendarDate(Date{1, 0, 1000000}); }), month);
  // Day 0 and month 13 are both wrong here, and the day decides the outcome.
  EXPECT_EQ(internalError([] { inspector_date::FromCalendarDate(Date{0, 13, 2024}); }), "no value");
  // The weekday -8 is out of range, and an interval of 0 does not bring it back in. The call after
  // it starts from the valid weekday 6 and goes through.
  EXPECT_EQ(internalError([] { DayOfWeek::PlusInterval(DayOfWeek{-8}, 0); }), weekday);
  EXPECT_EQ(internalError([] { DayOfWeek::PlusInterval(DayOfWeek{6}, -1); }), "made");
}

}  // namespace

namespace {

// Every current-value result is keyed by the current date, so none is confirmed once the
// date has changed; results of fixed dates are.
TEST(DateType, CurrentValuesAreKeyedByTheCurrentDate) {
  // Pairs an expression with whether its recorded path may still be confirmed after the date has
  // changed. The fixed date in the last case shows that the purge alone does not make a result
  // invalid.
  struct Expectation {
    const char* text;
    bool holdsAfterDateChange;
  } cases[] = {
      {"current date", false},           {"current year", false},         {"current month", false},
      {"current day_of_week", false},    {"current day_of_month", false}, {"current day_of_year", false},
      {"current month_and_year", false}, {"january 5 of 2024", true},
  };
  for (const Expectation& c : cases) {
    // The guard and path are declared outside the inner block because they are used again after
    // the western zone has ended.
    CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
    EvaluationPath path;
    {
      ZoneSetting west("UTC+14");
      // The zone is set before the purge, so the date read next belongs to that zone.
      ExpireInspectorCaches(nullptr, 0);
      guard->Restart();
      guard->Parse(UText(c.text));
      guard->EndParse();
      // Takes the first value and fills in path with what the result depended on; a null pointer
      // would mean that there is no value at all.
      ASSERT_NE(guard->FirstWithPath(path), nullptr) << c.text;
      ASSERT_TRUE(path.IsUsable()) << c.text;
      // Confirms that the path holds while the date is unchanged, so that a False below can be put
      // down to the new date.
      EXPECT_TRUE(guard->StillHolds(path)) << c.text;
    }
    ZoneSetting east("UTC-14");
    // Without this purge the thread would keep its western date, and the current values would
    // still be confirmed in the new zone.
    ExpireInspectorCaches(nullptr, 0);
    EXPECT_EQ(guard->StillHolds(path), c.holdsAfterDateChange) << c.text;
  }
}

}  // namespace
