// The date-time conversions of JSON: readers refuse other kinds and keep their target on every
// failure, written texts are checked against Python's json and datetime, and date-times and
// times of day read back what was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "data/json/json_parse.h"
#include "data/json/json_type_mismatch.h"
#include "data/numerals/numeral_errors.h"
#include "platform/exceptions/exception_pl.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/json/date_time_json.h"
#include "testsupport/peer.h"

namespace {

// Gives `write` a fresh writer between Start and Finish and returns the bytes it produced. `out`
// is declared first so that it outlives the collector and the writer that feed it.
template <typename F>
std::string WrittenBy(F write) {
  AutoUString<UTF8> out;
  UStringReceiver<AutoUString<UTF8>> collector(out);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  write(writer);
  writer.Finish();
  return out.AsUText().ToStdString();
}

JSONValue::Ptr Json(const std::string& text) { return ParseJSONText(UText(text)); }

// Instants (seconds since 1970) and zones (seconds east) whose readings the writers format.
const struct {
  // The pairs sit on calendar edges. 951791400 is 02:30 UTC on 29 Feb 2000: zone -12600 reads it
  // as 23:00 on the 28th, zone -9000 as midnight on the 29th. -1 falls before 1970, and
  // 253402300799 is the last second of year 9999.
  std::int64_t seconds;
  std::int32_t zone;
} readings[] = {
    {0, 0},          {0, 3600},        {784111777, 0},    {-1, 19800},    {951791400, -12600},
    {951791400, -9000}, {253402300799, 0}, {-30605126400, 0}, {86399, -43200},
};

// The zone changes only the reading, not the instant. The largest seconds value used here, about
// 2.5e11, still fits 64 bits once multiplied into microseconds.
DateTime ReadingAt(std::int64_t seconds, std::int32_t zone) {
  return DateTime::FromMicroseconds(seconds * 1000000, ZoneOffset::FromSeconds(zone));
}

// The lines Python prints running `script` with `input` on its standard input.
std::vector<std::string> PythonLines(const std::string& script, const std::string& input) {
  // mkstemp writes the chosen name over the six X's, so this has to be a writable array.
  char name[] = "/tmp/tvk_date_json_XXXXXX";
  const int fd = mkstemp(name);
  // No lines come back when the file cannot be made; the callers compare counts, so their tests
  // fail instead of passing with nothing compared.
  if (fd < 0) return {};
  close(fd);
  // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before Python opens it.
  std::ofstream(name) << script;
  std::istringstream in(TestPeer::RunWithStdin(std::string("python3 ") + name, input));
  std::remove(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Python decodes the written array and prints each element beside what datetime formats for
// the same reading, one pair a line: "written|expected".
std::vector<std::pair<std::string, std::string>> AgainstPython(const std::string& json, const std::string& format) {
  std::string script =
      "import datetime, json, sys\n"
      "written = json.loads(sys.stdin.readline())\n"
      "readings = [";
  // Python accepts the comma left after the last pair. zip stops at the shorter list, so an
  // element missing from the written array shows up as a missing pair.
  for (const auto& r : readings) script += "(" + std::to_string(r.seconds) + ", " + std::to_string(r.zone) + "), ";
  script +=
      "]\n"
      "for w, (t, z) in zip(written, readings):\n"
      "    d = datetime.datetime.fromtimestamp(t, datetime.timezone(datetime.timedelta(seconds=z)))\n"
      "    print(w + '|' + d.strftime('" + format + "'))\n";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& line : PythonLines(script, json + "\n")) {
    const std::size_t bar = line.find('|');
    pairs.emplace_back(line.substr(0, bar), line.substr(bar + 1));
  }
  return pairs;
}

// `write` gets the whole reading and picks the part it formats; `format` must be the strftime
// pattern for that same part.
template <typename Write>
void CheckWriterAgainstPython(Write write, const std::string& format) {
  const std::string json = WrittenBy([&](JSONWriter& w) {
    w.BeginArray();
    for (const auto& r : readings) write(w, ReadingAt(r.seconds, r.zone));
    w.EndArray();
  });
  const auto pairs = AgainstPython(json, format);
  // A failed ASSERT returns from this helper only, so the test goes on to its next writer.
  ASSERT_EQ(pairs.size(), std::size(readings)) << json;
  for (const auto& [written, expected] : pairs) EXPECT_EQ(written, expected) << json;
}

TEST(DateTimeJSON, WrittenTextsAgainstPython) {
  CheckWriterAgainstPython([](JSONWriter& w, const DateTime& t) { WriteJSONDateTime(w, t); },
                           "%a, %d %b %Y %H:%M:%S %z");
  // The date and time parts already hold the reading in its zone, which is why they can be
  // compared with Python's zoned datetime.
  CheckWriterAgainstPython([](JSONWriter& w, const DateTime& t) { WriteJSONDate(w, t.date); }, "%a, %d %b %Y");
  CheckWriterAgainstPython([](JSONWriter& w, const DateTime& t) { WriteJSONTimeOfDay(w, t.time); }, "%H:%M:%S");
  // The exact bytes: the writer escapes nothing in these texts.
  EXPECT_EQ(WrittenBy([](JSONWriter& w) { WriteJSONDateTime(w, ReadingAt(-1, 19800)); }),
            "\"Thu, 01 Jan 1970 05:29:59 +0530\"");
}

TEST(DateTimeJSON, IntervalsAgainstPython) {
  // The values surround each change of form: 999 gives "00:00:00.000999", 1000 gives
  // "00:00:00.001", 86400000000 gives "1 day" with no time, and -90000000000 gives "-1 day,
  // 01:00:00". The smallest 64-bit value has no positive counterpart in 64 bits.
  const std::int64_t intervals[] = {0,           1,           999,          1000,        1500000,
                                    1000001,     86399999999, 86400000000,  86401000000, 90061000000,
                                    172800000000, -90000000000, -1,         std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::min()};
  std::string json = WrittenBy([&](JSONWriter& w) {
    w.BeginArray();
    for (const std::int64_t i : intervals) WriteJSONTimeInterval(w, i);
    w.EndArray();
  });
  // Works the expected text out independently. Python's integers are unbounded, so abs() is exact
  // even for the smallest interval. The fraction takes three digits, or six when the microseconds
  // are not whole milliseconds.
  std::string script =
      "import json, sys\n"
      "def text(us):\n"
      "    out = '-' if us < 0 else ''\n"
      "    days, rest = divmod(abs(us), 86400 * 10**6)\n"
      "    if days:\n"
      "        out += '%d day%s' % (days, '' if days == 1 else 's')\n"
      "        if not rest: return out\n"
      "        out += ', '\n"
      "    seconds, fraction = divmod(rest, 10**6)\n"
      "    out += '%02d:%02d:%02d' % (seconds // 3600, seconds // 60 % 60, seconds % 60)\n"
      "    if fraction: out += '.%03d' % (fraction // 1000) + ('%03d' % (fraction % 1000) if fraction % 1000 else '')\n"
      "    return out\n"
      "for w, us in zip(json.loads(sys.stdin.readline()), [";
  for (const std::int64_t i : intervals) script += std::to_string(i) + ", ";
  script += "]):\n    print(w + '|' + text(us))\n";
  // Counted because the loop would check nothing if Python printed nothing.
  std::size_t count = 0;
  for (const std::string& line : PythonLines(script, json + "\n")) {
    const std::size_t bar = line.find('|');
    EXPECT_EQ(line.substr(0, bar), line.substr(bar + 1)) << json;
    ++count;
  }
  EXPECT_EQ(count, std::size(intervals)) << json;
}

TEST(DateTimeJSON, DateTimesAndTimesOfDayReadBackWhatWasWritten) {
  for (const auto& r : readings) {
    const DateTime written = ReadingAt(r.seconds, r.zone);
    DateTime dateTime;
    ReadJSONTimeZone(Json(WrittenBy([&](JSONWriter& w) { WriteJSONDateTime(w, written); })), dateTime);
    EXPECT_TRUE(dateTime.Equals(written)) << r.seconds << ' ' << r.zone;
    // The zone is compared separately, so the test does not depend on whether Equals looks at it.
    EXPECT_EQ(dateTime.zone.seconds, r.zone);
    EXPECT_EQ(dateTime.ToMicroseconds(), r.seconds * 1000000);
    TimeOfDay time;
    ReadJSONTimeOfDay(Json(WrittenBy([&](JSONWriter& w) { WriteJSONTimeOfDay(w, written.time); })), time);
    EXPECT_TRUE(time.Equals(written.time)) << r.seconds << ' ' << r.zone;
  }
}

TEST(DateTimeJSON, Reads) {
  DateFields fields;
  ReadJSONDateFields(Json(R"("2024-02-29")"), fields);
  EXPECT_EQ(fields, (DateFields{2024, 2, 29}));
  // Only the numerals are read; the calendar judges the date later.
  ReadJSONDateFields(Json(R"("0-13-0032")"), fields);
  // Leading zeros are accepted, so "0032" reads as 32, and neither month 13 nor day 32 is refused.
  EXPECT_EQ(fields, (DateFields{0, 13, 32}));

  std::int64_t duration = 0;
  const JSONValue::Ptr value = Json(R"("P1DT2H3M4.5S")");
  EXPECT_EQ(ReadJSONDuration(value, duration).Get(), value.Get());  // reads chain on their source
  // One day, two hours, three minutes and 4.5 seconds: 93784500000 microseconds.
  EXPECT_EQ(duration, 86400000000 + 2 * 3600000000 + 3 * 60000000 + 4500000);
  ReadJSONDuration(Json(R"("-PT0.000001S")"), duration);
  EXPECT_EQ(duration, -1);

  TimeOfDay time;
  ReadJSONTimeOfDay(Json(R"("23:59:59")"), time);
  EXPECT_EQ(time.SecondsSinceMidnight(), 86399u);

  DateTime dateTime;
  ReadJSONTimeZone(Json(R"("Sun, 06 Nov 1994 08:49:37 GMT")"), dateTime);
  EXPECT_EQ(dateTime.ToMicroseconds(), 784111777000000);
  // 14:19:37 at +0530 is 08:49:37 UTC, the same instant as the text before it; the weekday may be
  // left out.
  ReadJSONTimeZone(Json(R"("06 Nov 1994 14:19:37 +0530")"), dateTime);
  EXPECT_EQ(dateTime.ToMicroseconds(), 784111777000000);
  EXPECT_EQ(dateTime.zone.seconds, 19800);
}

// Every failure leaves the target as it was.
TEST(DateTimeJSON, ReadFailuresKeepTheTarget) {
  const DateFields keptFields{1999, 3, 9};
  // Starts each call from a fresh copy, checks it when the read throws, then rethrows so that
  // EXPECT_THROW still sees the error's type.
  const auto fieldsFail = [&](const std::string& json) {
    DateFields fields = keptFields;
    try {
      ReadJSONDateFields(Json(json), fields);
    } catch (...) {
      EXPECT_EQ(fields, keptFields) << json;
      throw;
    }
  };
  EXPECT_THROW(fieldsFail("20240229"), JSONTypeMismatch);
  EXPECT_THROW(fieldsFail("null"), JSONTypeMismatch);
  // Too few or too many parts, signs, an empty part, a trailing space, an empty string and another
  // date form: each part must be digits alone.
  for (const char* text : {R"("2024-02")", R"("2024-02-29-1")", R"("-2024-02-29")", R"("2024--29")",
                           R"("2024-+2-29")", R"("2024-02-29 ")", R"("")", R"("Thu, 29 Feb 2024")"}) {
    EXPECT_THROW(fieldsFail(text), NotANumeral) << text;
  }
  // 4294967296 is 2^32, one more than a 32-bit unsigned number holds; the next line shows that the
  // largest one is accepted.
  EXPECT_THROW(fieldsFail(R"("4294967296-01-01")"), NumeralTooLarge);
  EXPECT_NO_THROW(fieldsFail(R"("4294967295-01-01")"));

  // One variable goes through all three failures, so the single check for 7 at the end covers each
  // of them.
  std::int64_t duration = 7;
  EXPECT_THROW(ReadJSONDuration(Json("3600"), duration), JSONTypeMismatch);
  try {
    // Seven decimals, one finer than a microsecond: the parser refuses the text and does not round
    // it.
    ReadJSONDuration(Json(R"("PT1.0000001S")"), duration);
    ADD_FAILURE();
  } catch (const ExceptionPL& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(),
              "Could not convert XMLDuration to TimeInterval: cannot handle more than microsecond precision.");
  }
  // This is the form WriteJSONTimeInterval writes, so a written interval does not read back
  // through ReadJSONDuration.
  EXPECT_THROW(ReadJSONDuration(Json(R"("1 day, 01:00:00")"), duration), ExceptionPL);
  EXPECT_EQ(duration, 7);

  TimeOfDay time;
  // 3723 seconds is 01:02:03, a time none of the failing texts names.
  time.FromSeconds(3723);
  EXPECT_THROW(ReadJSONTimeOfDay(Json("true"), time), JSONTypeMismatch);
  EXPECT_THROW(ReadJSONTimeOfDay(Json(R"("25:61")"), time), NoSuchTimeOfDay);
  EXPECT_THROW(ReadJSONTimeOfDay(Json(R"("noon")"), time), DebuggableException);
  EXPECT_EQ(time.SecondsSinceMidnight(), 3723u);

  // The failing texts for 06 Nov name this same clock time in GMT, so a wrongly stored GMT reading
  // would differ in its zone; hence the separate zone check at the end.
  DateTime dateTime = ReadingAt(784111777, 3600);
  EXPECT_THROW(ReadJSONTimeZone(Json(R"(["06 Nov 1994 08:49:37 GMT"])"), dateTime), JSONTypeMismatch);
  EXPECT_THROW(ReadJSONTimeZone(Json(R"("06 Nov 1994 08:49:37")"), dateTime), NoTimeZone);
  EXPECT_THROW(ReadJSONTimeZone(Json(R"("31 Feb 1994 08:49:37 GMT")"), dateTime), NoSuchDate);
  EXPECT_TRUE(dateTime.Equals(ReadingAt(784111777, 3600)));
  EXPECT_EQ(dateTime.zone.seconds, 3600);
}

// A date that does not fit its short form fails whole: nothing of it reaches the output. A
// date-time of a five-digit year is written whole.
TEST(DateTimeJSON, ADateTooLongFailsWholeAndALaterDateTimeIsWrittenWhole) {
  // One second after the last reading of year 9999.
  const DateTime year10000 = ReadingAt(253402300800, 0);
  const std::string json = WrittenBy([&](JSONWriter& w) {
    w.BeginArray();
    // The exception is caught inside the open array and the writer is used again: the next date
    // becomes the first element, with no stray comma or partial text before it.
    EXPECT_THROW(WriteJSONDate(w, year10000.date), ConstDataCapacityExceeded);
    WriteJSONDate(w, ReadingAt(253402300799, 0).date);
    WriteJSONDateTime(w, year10000);
    w.EndArray();
  });
  EXPECT_EQ(json, R"(["Fri, 31 Dec 9999","Sat, 01 Jan 10000 00:00:00 +0000"])");
}

}  // namespace
