// The local and universal dates of times: instants around the midnights of zones with
// half-hour offsets checked against Python's datetime, fractions before 1970, the ends of the
// date range, and the cache keys (only the local date follows the zone).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "relevance/engine/evaluation_path.h"
#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/tests/zone_setting.h"
#include "testsupport/peer.h"

namespace {

const std::string epoch = "time \"01 Jan 1970 00:00:00 +0000\"";

// Python reads each instant in the zone's offset in force now (the local zone of the
// relevance language is the one in force now, whatever the instant) and in UTC.
void CheckAgainstPython(const char* zoneName) {
  ZoneSetting zone(zoneName);
  const std::string script =
      "import datetime, zoneinfo\n"
      "utc = datetime.timezone.utc\n"
      "z = datetime.timezone(datetime.datetime.now(zoneinfo.ZoneInfo('" + std::string(zoneName) + "')).utcoffset())\n"
      "for d in ['1970-01-01', '1969-12-31', '2000-02-29', '2024-02-28', '2024-12-31', '1900-03-01', '2038-01-19']:\n"
      "    for h in ['00:00:00', '02:29:59', '02:30:00', '03:29:59', '03:30:00', '18:29:59', '18:30:00',\n"
      "              '20:29:59', '20:30:00', '23:59:59']:\n"
      "        u = datetime.datetime.fromisoformat(d + 'T' + h).replace(tzinfo=utc)\n"
      "        t = int(u.timestamp())\n"
      "        print(t, u.astimezone(z).strftime('%a, %d %b %Y'), '|', u.strftime('%a, %d %b %Y'))\n";
  std::istringstream in(TestPeer::RunWithStdin("python3 -", script));
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // "-1 Wed, 31 Dec 1969 | Wed, 31 Dec 1969"
    const std::size_t space = line.find(' ');
    const std::size_t bar = line.find(" | ");
    const std::string instant = "(" + epoch + " + " + line.substr(0, space) + " * second)";
    const std::string local = line.substr(space + 1, bar - space - 1);
    EXPECT_EQ(Evaluate(*guard, instant + " as local date as string"), "string: " + local) << zoneName << ' ' << line;
    EXPECT_EQ(Evaluate(*guard, instant + " as universal date as string"), "string: " + line.substr(bar + 3))
        << zoneName << ' ' << line;
    ++count;
  }
  EXPECT_EQ(count, 70);
}

TEST(TimeDateCasts, AroundMidnightsAgainstPython) {
  CheckAgainstPython("Asia/Kolkata");
  CheckAgainstPython("America/St_Johns");
}

TEST(TimeDateCasts, FractionsRangeAndTypes) {
  ZoneSetting zone("Asia/Kolkata");
  const std::string year0 = "(" + epoch + " - 719528 * day)";
  CheckAnswers({
      // An instant a fraction before a midnight belongs to the day before it.
      {"(" + epoch + " - microsecond) as universal date as string", "string: Wed, 31 Dec 1969"},
      {"(" + epoch + " + 999999 * microsecond) as universal date as string", "string: Thu, 01 Jan 1970"},
      {"(" + epoch + " + 18 * hour + 30 * minute - microsecond) as local date as string", "string: Thu, 01 Jan 1970"},
      {"(" + epoch + " + 18 * hour + 30 * minute) as local date as string", "string: Fri, 02 Jan 1970"},
      // The first day of the year 0 is the first date there is.
      {"(" + year0 + " as universal date as string)", "string: Sat, 01 Jan 0000"},
      {"exists ((" + year0 + " - second) as universal date)", "boolean: False"},
      {"(" + year0 + " - 5 * hour - 30 * minute) as local date as string", "string: Sat, 01 Jan 0000"},
      {"exists ((" + year0 + " - 5 * hour - 31 * minute) as local date)", "boolean: False"},
      {"exists ((" + epoch + " - 200000 * 365 * day) as universal date)", "boolean: False"},
      {"exists ((" + epoch + " + 290000 * 365 * day) as universal date)", "boolean: True"},
      {"(now as local date) = current date", "boolean: True"},
      {"year of (" + epoch + " as universal date) as string", "string: 1970"},
      {"(" + epoch + " as local date) + day = date \"02 Jan 1970\"", "boolean: True"},
      {"\"01 Jan 1970\" as local date", "Error: OperationNotDefined"},
  });
}

// A local date confirmed under one zone must not be confirmed under another.
TEST(TimeDateCasts, OnlyTheLocalDateIsKeyedByTheZone) {
  const struct {
    const char* text;
    bool holdsAfterZoneChange;
  } cases[] = {
      {"time \"01 Jan 1970 20:00 GMT\" as local date", false},
      {"time \"01 Jan 1970 20:00 GMT\" as universal date", true},
  };
  for (const auto& c : cases) ExpectConfirmationAcrossZoneChange(c.text, c.holdsAfterZoneChange);
}

}  // namespace
