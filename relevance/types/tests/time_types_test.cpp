// The time, time interval, time zone and hertz types through relevance expressions: their
// unit phrases, checked arithmetic, texts in both directions (against date and Python), the
// local zone taken from TZ, and the cache keys of the zone-dependent results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "relevance/datetime/date_time.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/tests/zone_setting.h"
#include "relevance/types/time_texts.h"
#include "testsupport/peer.h"

namespace {

// Drops the newline that date puts at the end of its output, since an answer has none.
std::string RunCommand(const std::string& command) { return TestPeer::TrimTrailingNewlines(TestPeer::Run(command)); }

// Holds its own strings because many texts and answers here are joined at run time from the epoch
// and command output.
struct Case {
  std::string text;
  std::string answer;
};

// The cases of one call share a single guard. A mismatch is reported with its relevance text and
// the remaining cases still run.
void Check(const std::vector<Case>& cases) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}

// Dividing by a number keeps the type, while dividing hertz by hertz gives an integer. Quotients
// round down, not towards zero: -3 / 2 is -2, and -7 mod 2 is 1 because -7 = -4 * 2 + 1. Results
// outside the signed 64-bit range do not exist, so even the absolute value of the least one is
// absent.
TEST(HertzType, UnitsArithmeticAndText) {
  Check({
      {"hz / hz", "integer: 1"},
      {"ghz / hz", "integer: 1000000000"},
      {"(mhz / khz, khz / hz)", "( integer, integer ): 1000, 1000"},
      {"(2 * ghz) as string", "string: 2000000000 hertz"},
      {"(ghz * 2) as string", "string: 2000000000 hertz"},
      {"(3 * hz / 2) as string", "string: 1 hertz"},
      {"(-3 * hz / 2) as string", "string: -2 hertz"},
      {"(7 * hz) / (2 * hz)", "integer: 3"},
      {"((-7 * hz) mod (2 * hz)) as string", "string: 1 hertz"},
      {"(- ghz) as string", "string: -1000000000 hertz"},
      {"(ghz - khz) as string", "string: 999999000 hertz"},
      {"exists absolute value of least hz", "boolean: False"},
      {"exists (greatest hz + hz)", "boolean: False"},
      {"exists (5 * hz / 0)", "boolean: False"},
      {"(greatest hz) as string", "string: 9223372036854775807 hertz"},
      {"ghz > mhz", "boolean: True"},
      {"maximum of (hz; ghz; khz) = ghz", "boolean: True"},
      {"number of unique values of (hz; hz; khz)", "integer: 2"},
  });
}

// Intervals count microseconds, with the same rounding down and the same overflow rule. The sign
// in a text covers the whole of it: "-1 day, 01:00:00" is minus 25 hours. Fractions take three
// digits when they are whole milliseconds and six otherwise. "1 day, 01:01:01" is 86400 + 3600 +
// 60 + 1 = 90061 seconds.
TEST(TimeIntervalType, UnitsArithmeticAndText) {
  Check({
      {"(2 * hour) / microsecond", "integer: 7200000000"},
      {"hour * 2 = 2 * hour", "boolean: True"},
      {"exists (2 * hours)", "Error: SingularExpressionRequired"},  // the plural phrase
      {"week / day", "integer: 7"},
      {"(second / millisecond, minute / second, hour / minute)", "( integer, integer, integer ): 1000, 60, 60"},
      {"90 * minute / hour", "integer: 1"},
      {"(-90 * minute) / hour", "integer: -2"},
      {"((-1 * second) mod (3 * second)) / second", "integer: 2"},
      {"(0 * second) as string", "string: 00:00:00"},
      {"day as string", "string: 1 day"},
      {"(day + second) as string", "string: 1 day, 00:00:01"},
      {"(second / 2) as string", "string: 00:00:00.500"},
      {"(- (day + hour)) as string", "string: -1 day, 01:00:00"},
      {"(5 * second + 14 * microsecond) as string", "string: 00:00:05.000014"},
      {"exists (greatest time interval + microsecond)", "boolean: False"},
      {"exists absolute value of least time interval", "boolean: False"},
      {"exists (hour / 0)", "boolean: False"},
      {"(absolute value of (- hour)) = hour", "boolean: True"},
      {"\"1 day, 01:01:01\" as time interval / second", "integer: 90061"},
      {"time interval \"-00:00:01.500\" / millisecond", "integer: -1500"},
      {"time interval \"00:00:05.000014\" / microsecond", "integer: 5000014"},
      {"exists \"1 hour\" as time interval", "boolean: False"},
      {"exists time interval \"1 hour\"", "boolean: False"},
      {"minimum of (hour; minute; day) = minute", "boolean: True"},
      {"hour < day", "boolean: True"},
  });
}

TEST(TimeIntervalType, TextsReadBack) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  // The values sit on both sides of the changes in format: below and at one millisecond, at a full
  // day, and at a day with hours, minutes, seconds and one microsecond. The last is the greatest
  // interval there is.
  for (long long n : {0LL, 1LL, -1LL, 999LL, 1000LL, 5000014LL, 86400000000LL, 90061000001LL, -93784000000LL,
                      9223372036854775807LL}) {
    const std::string interval = "(" + std::to_string(n) + " * microsecond)";
    // Compares the interval read back with the number it came from, so a text that loses a digit
    // or the sign fails.
    EXPECT_EQ(Evaluate(*guard, "(" + interval + " as string) as time interval = " + interval), "boolean: True") << n;
  }
}

// A zone's value is what must be added to its local time to reach universal time, so the sign is
// opposite to the text: +0530 is -19800 seconds. Hence "+0100" plus an hour is universal time, and
// universal time minus an hour is "+0100". The text has room for offsets up to 9999 hours; beyond
// that it does not exist.
TEST(TimeZoneType, ZonesOfTextsAndOfTheMachine) {
  // Kolkata has no daylight saving, so the fixed offsets below hold on whatever day the test runs.
  ZoneSetting zone("Asia/Kolkata");
  Check({
      {"universal time zone as string", "string: +0000"},
      {"local time zone as string", "string: +0530"},
      {"(local time zone - universal time zone) / microsecond", "integer: -19800000000"},
      {"(local time zone - universal time zone) as string", "string: -05:30:00"},
      {"(time zone \"+0100\" - universal time zone) / microsecond", "integer: -3600000000"},
      {"(time zone \"-0500\" - universal time zone) / microsecond", "integer: 18000000000"},
      {"(\"-0500\" as time zone) as string", "string: -0500"},
      {"time zone \"GMT\" = universal time zone", "boolean: True"},
      {"time zone \"EST\" as string", "string: -0500"},
      {"time zone \"+0100\" + hour = universal time zone", "boolean: True"},
      {"(hour + time zone \"+0100\") as string", "string: +0000"},
      {"(universal time zone - hour) as string", "string: +0100"},
      {"exists time zone \"1999\"", "boolean: False"},
      {"exists time zone \"z\"", "boolean: False"},
      {"exists time zone \"\"", "boolean: False"},
      // Blanks around the zone are read past; within the first 14 bytes anything else after
      // the zone makes it no zone, and what follows those 14 bytes is cut away unread.
      {"time zone \"    +0100     \" as string", "string: +0100"},
      {"exists time zone \"+0100 x\"", "boolean: False"},
      {"time zone \"+0100         x\" as string", "string: +0100"},
      {"time zone \"      EST      junk\" as string", "string: -0500"},
      {"(universal time zone + 9999 * hour) as string", "string: -999900"},
      {"exists ((universal time zone + 10000 * hour) as string)", "boolean: False"},
      {"exists ((universal time zone + 600000 * hour) as string)", "boolean: False"},
      {"local time zone < universal time zone", "Error: OperationNotDefined"},
      {"number of unique values of (local time zone; universal time zone; local time zone)", "integer: 2"},
  });
  // The C++ function must agree with the expressions above in sign and unit.
  EXPECT_EQ(LocalTimeZoneValue(), -19800000000);
}

// A text without a zone is no time by itself; "local time" and "universal time" supply the missing
// one, but a zone in the text wins over either. A weekday that contradicts the date is refused.
// Midnight in Kolkata comes 5.5 hours before universal midnight, hence the -19800000000.
TEST(TimeType, TextsAgainstDate) {
  ZoneSetting zone("Asia/Kolkata");
  const std::string epoch = "time \"Thu, 01 Jan 1970 00:00:00 +0000\"";
  // The expected texts come from date with -R and -d @seconds, which needs the GNU options.
  // Subtracting the least interval would take 9223372036854775808 microseconds, one more than
  // fits.
  Check({
      {epoch + " as universal string", "string: Thu, 01 Jan 1970 00:00:00 +0000"},
      {epoch + " as string", "string: " + RunCommand("TZ=Asia/Kolkata date -R -d @0")},
      {epoch + " as local string", "string: Thu, 01 Jan 1970 05:30:00 +0530"},
      {"(\"01 Jan 1970 05:30 +0530\" as time) = " + epoch, "boolean: True"},
      {"exists time \"01 Jan 1970 00:00:00\"", "boolean: False"},
      {"(local time \"01 Jan 1970 00:00:00\" - universal time \"01 Jan 1970 00:00:00\") / microsecond",
       "integer: -19800000000"},
      {"(\"01 Jan 1970 00:00 GMT\" as local time) = (\"01 Jan 1970 00:00 GMT\" as universal time)", "boolean: True"},
      {"(time \"01 Jan 1970 00:00:01 GMT\" - time \"01 Jan 1970 00:00:00 GMT\") / microsecond", "integer: 1000000"},
      {"(time \"01 Jan 1970 00:00:00 GMT\" - time \"01 Jan 1970 00:00:01 GMT\") as string", "string: -00:00:01"},
      {"(" + epoch + " + 1234567890 * second) as universal string",
       "string: " + RunCommand("TZ=UTC date -R -d @1234567890")},
      {"(" + epoch + " - 2208988800 * second) as universal string",
       "string: " + RunCommand("TZ=UTC date -R -d @-2208988800")},
      {"exists time \"Mon, 01 Jan 1970 00:00:00 GMT\"", "boolean: False"},
      // A year past 9999 lengthens the text past 31 bytes: it is written whole, zone and all.
      {"(time \"31 Dec 9999 23:59:59 GMT\" + second) as universal string", "string: Sat, 01 Jan 10000 00:00:00 +0000"},
      {"time \"31 Dec 9999 23:59:59 GMT\" as string", "string: Sat, 01 Jan 10000 05:29:59 +0530"},
      {"(" + epoch + " + 100000000 * day) as universal string", "string: Sat, 13 Sep 275760 00:00:00 +0000"},
      {"(" + epoch + " + 9223372036854775807 * microsecond) as universal string",
       "string: Sun, 10 Jan 294247 04:00:54 +0000"},
      {"exists (" + epoch + " - least time interval)", "boolean: False"},
      {"maximum of (" + epoch + "; " + epoch + " + day) = " + epoch + " + day", "boolean: True"},
  });
  const std::string now = Evaluate(*CompiledGuardPtr(CompiledGuard::Create(nullptr)), "now as string");
  const std::string dateNow = "string: " + RunCommand("TZ=Asia/Kolkata date -R");
  // 20 characters cover "string: " and a part such as "Thu, 01 Jan ", so weekday, day and month
  // are compared.
  EXPECT_EQ(now.substr(0, 20), dateNow.substr(0, 20));  // the seconds may tick between the two
  // The current time carries no fraction of a second.
  Check({{"(now - " + epoch + ") mod second = 0 * second", "boolean: True"}});
}

// Day arithmetic across leap days and daylight-saving changes, against Python's datetime.
// Texts without a zone are local, and local means the zone in force now, whatever the date.
TEST(TimeType, DayArithmeticAgainstPython) {
  ZoneSetting zone("Europe/Berlin");
  // Python is given one fixed offset, so a day is 24 hours even over the clock changes of March
  // and October 2024. The leap-year cases include 1900 and 2100, which have no 29 February, and
  // 2000, which has one.
  const char* script =
      "import datetime, zoneinfo\n"
      "now = datetime.datetime.now(zoneinfo.ZoneInfo('Europe/Berlin')).utcoffset()\n"
      "z = datetime.timezone(now)\n"
      "for s, n in [('28 Feb 2024 12:00:00', 1), ('28 Feb 2023 12:00:00', 1), ('28 Feb 1900 23:59:59', 1),\n"
      "             ('29 Feb 2000 00:00:00', 365), ('30 Mar 2024 12:00:00', 1), ('26 Oct 2024 12:00:00', 2),\n"
      "             ('31 Dec 1999 23:00:00', 1), ('01 Mar 2100 00:00:00', -1), ('15 Jun 2024 02:30:00', -200)]:\n"
      "    d = datetime.datetime.strptime(s, '%d %b %Y %H:%M:%S').replace(tzinfo=z)\n"
      "    e = d + datetime.timedelta(days=n)\n"
      "    print(s, n, e.strftime('%a, %d %b %Y %H:%M:%S %z'), e.astimezone(datetime.timezone.utc).strftime('%a, %d %b %Y %H:%M:%S +0000'))\n";
  // The shell gets the script between double quotes, so the script itself must use single quotes
  // and contain no dollar sign, backquote or backslash.
  const std::string lines = RunCommand("python3 -c \"" + std::string(script) + "\"");
  std::istringstream in(lines);
  std::string line;
  int count = 0;
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  while (std::getline(in, line)) {
    // "28 Feb 2024 12:00:00 1 Thu, 29 Feb 2024 12:00:00 +0100 Thu, 29 Feb 2024 11:00:00 +0000"
    const std::string start = line.substr(0, 20);
    // The start takes 20 characters and a blank follows, so the day count begins at 21.
    std::istringstream rest(line.substr(21));
    int days = 0;
    rest >> days;
    std::string texts;
    std::getline(rest, texts);
    // Reading the number leaves the blank behind it, so the local text starts at 1. It is 31
    // characters long, and with one more blank the universal text starts at 33.
    const std::string local = texts.substr(1, 31);
    const std::string universal = texts.substr(33);
    // A negative count gives "+ -200 * day", which the language accepts as written.
    const std::string sum = "(local time \"" + start + "\" + " + std::to_string(days) + " * day)";
    EXPECT_EQ(Evaluate(*guard, sum + " as local string"), "string: " + local) << line;
    EXPECT_EQ(Evaluate(*guard, sum + " as universal string"), "string: " + universal) << line;
    ++count;
  }
  // Without this count the test would pass if Python failed and printed nothing.
  EXPECT_EQ(count, 9);
  // The offset in force now, as date reads it.
  const std::string offset = RunCommand("TZ=Europe/Berlin date +%z");
  // Berlin's offset changes over the year, so the expected text is asked of date and not written
  // down.
  EXPECT_EQ(Evaluate(*guard, "local time zone as string"),
            "string: " + std::string(offset[0] == '+' ? "+" : "-") + offset.substr(1));
}

// Results that read the local zone must not be confirmed once the zone has changed.
TEST(TimeType, ZoneDependentResultsAreKeyedByTheZone) {
  struct Expectation {
    const char* text;
    // False means the stored result has to be given up when the zone changes. True means it must
    // survive, which catches results keyed by the zone without need: the same instant depends on
    // the zone as a local string but not as a universal one.
    bool holdsAfterZoneChange;
  } cases[] = {
      {"time \"01 Jan 1970 00:00 GMT\" as string", false},
      {"time \"01 Jan 1970 00:00 GMT\" as local string", false},
      {"local time \"01 Jan 1970 00:00\"", false},
      {"local time zone", false},
      {"time \"01 Jan 1970 00:00 GMT\" as universal string", true},
      {"universal time \"01 Jan 1970 00:00\"", true},
      {"day as string", true},
  };
  for (const auto& c : cases) ExpectConfirmationAcrossZoneChange(c.text, c.holdsAfterZoneChange);
}

}  // namespace
