/*
 * Runs the time parser's entry points over small tables of texts and compares the outcomes as
 * plain strings. Fields flattens a successful parse and Failure turns a raised exception into its
 * class name, so a mismatch prints something readable. The cases go from complete date-times
 * through default zones, error classes and lone dates or clock times to the reserved word table,
 * and end by feeding formatter output back into the parser. The tests share no state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/memory/stack_allocators.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_grammars.h"
#include "relevance/datetime/time_parser.h"

namespace {

// "1994-11-06 08:49:37 +3600": the fields of a result, to compare in one line.
std::string Fields(const DateTime& v) {
  // The zone is printed in seconds with its sign kept even for zero, so "+0130" shows as +5400 and
  // UTC as +0.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u %+d", v.date.year, v.date.month, v.date.day,
                v.time.hour, v.time.minute, v.time.second, v.zone.seconds);
  return text;
}

std::string Fields(const ZonedTimeOfDay& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u %+d", v.time.hour, v.time.minute, v.time.second, v.zone.seconds);
  return text;
}

// The class name of what `parse` raises, "" when it returns.
std::string Failure(const std::function<void()>& parse) {
  // An exception of a class not listed leaves this helper uncaught, so the test fails instead of
  // comparing a name.
  try {
    parse();
  } catch (const ParsingFailure&) {
    return "ParsingFailure";
  } catch (const StackFull&) {
    return "StackFull";
  } catch (const NoSuchDate&) {
    return "NoSuchDate";
  } catch (const NoSuchTimeOfDay&) {
    return "NoSuchTimeOfDay";
  } catch (const WrongDayOfWeek&) {
    return "WrongDayOfWeek";
  } catch (const NoTimeZone&) {
    return "NoTimeZone";
  }
  return "";
}

TEST(TimeParser, DateTimesWithZones) {
  // Two-digit years count from 1900 (94 gives 1994), while three digits stand as written (123
  // gives 0123). Blanks may surround punctuation or be missing between digits and letters, and
  // seconds left out read as 0. For "+0199" the zone is 1 * 3600 + 99 * 60 = 9540.
  const struct {
    const char* text;
    const char* fields;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06 08:49:37 +0"},
      {"06 Nov 94 08:49 +0130", "1994-11-06 08:49:00 +5400"},
      {"06 nov 123 08:49 ut", "0123-11-06 08:49:00 +0"},
      {"06Nov1994 08:49 EST", "1994-11-06 08:49:00 -18000"},
      {"Sun , 06 Nov 1994 08 : 49 -0800", "1994-11-06 08:49:00 -28800"},
      {"\t6 NOV 1994\r\n08:49:37 pdt ", "1994-11-06 08:49:37 -25200"},
      {"06 Nov 1994 08:49:37 +0199", "1994-11-06 08:49:37 +9540"},
      {"29 Feb 2024 23:59:59 -0000", "2024-02-29 23:59:59 +0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(ParseTimeWithZone(c.text)), c.fields) << c.text;
}

TEST(TimeParser, DefaultZones) {
  // Without a zone in the text the default is attached and the clock stays; with one, the same
  // instant is moved into the default zone. 23:30 at -0100 is 00:30 UTC on the next day, here also
  // in the next year.
  EXPECT_EQ(Fields(ParseTime("06 Nov 1994 08:49:37", ZoneOffset::FromSeconds(-18000))), "1994-11-06 08:49:37 -18000");
  EXPECT_EQ(Fields(ParseTime("06 Nov 1994 08:49:37 GMT", ZoneOffset::FromSeconds(3600))), "1994-11-06 09:49:37 +3600");
  EXPECT_EQ(Fields(ParseTime("31 Dec 1999 23:30 -0100", ZoneOffset{})), "2000-01-01 00:30:00 +0");
  // Military letters are accepted but set no zone.
  EXPECT_EQ(Fields(ParseTime("06 Nov 1994 08:49:37 z", ZoneOffset::FromSeconds(60))), "1994-11-06 08:49:37 +60");
  EXPECT_EQ(Fields(ParseTime("06 Nov 1994 08:49:37 a", ZoneOffset{})), "1994-11-06 08:49:37 +0");
  EXPECT_EQ(Failure([] { ParseTimeWithZone("06 Nov 1994 08:49:37 z"); }), "NoTimeZone");
  EXPECT_EQ(Failure([] { ParseTimeWithZone("06 Nov 1994 08:49:37"); }), "NoTimeZone");
}

TEST(TimeParser, FailureClasses) {
  // A text that fits the grammar but names 31 Feb gives NoSuchDate, whereas a numeral of the wrong
  // length, such as the zone "+05", is a ParsingFailure. The rows of bare numerals probe the value
  // stack of six: a seventh number is expected to raise StackFull.
  const struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {"Mon, 06 Nov 1994 08:49:37 -0500", "WrongDayOfWeek"},
      {"31 Feb 2000 10:00 GMT", "NoSuchDate"},
      {"29 Feb 1900 10:00 GMT", "NoSuchDate"},
      {"0 Jan 2000 10:00 GMT", "NoSuchDate"},
      {"06 Nov 1994 25:61 GMT", "NoSuchTimeOfDay"},
      {"06 Nov 1994 23:59:60 GMT", "NoSuchTimeOfDay"},
      {"Mon, 31 Feb 2000 10:00 GMT", "NoSuchDate"},  // the date is checked before the weekday
      {"6 Nov 1994 8:49:37 GMT", "ParsingFailure"},  // one-digit hour in a date-time
      {"06 Nov 1994 08:49:37 UTC", "ParsingFailure"},
      {"06 Nov 1994 08:49:37 +05", "ParsingFailure"},
      {"06 Nov 1994 08:49:37 +00000", "ParsingFailure"},
      {"06 Nov 1994 08:49:37 GMT GMT", "ParsingFailure"},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", "ParsingFailure"},
      {"Sun 06 Nov 1994 08:49:37 GMT", "ParsingFailure"},
      {"06 Sept 1994 08:49:37 GMT", "ParsingFailure"},
      {"06 Nov 1994 08:49:37 j", "ParsingFailure"},
      {"06 Nov 1994 08:49:3", "ParsingFailure"},
      {"06 Nov 1994 08:49:37 GMT.", "ParsingFailure"},
      {"06 Nov 1994", "ParsingFailure"},
      {"", "ParsingFailure"},
      {"1 2 3 4 5 6 7", "StackFull"},
      {"1 2 3 4 5 6 x", "ParsingFailure"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure([&] { ParseTimeWithZone(c.text); }), c.failure) << c.text;
}

TEST(TimeParser, DatesAndTimesOfDay) {
  auto date = [](const char* text) {
    const Date d = ParseDate(text);
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
  };
  EXPECT_EQ(date("Sun,06 Nov 1994"), "1994-11-6");
  EXPECT_EQ(date("6 nov 94"), "1994-11-6");
  EXPECT_EQ(Failure([] { ParseDate("06 Nov 1994 08:49"); }), "ParsingFailure");
  EXPECT_EQ(Failure([] { ParseDate("Nov 1994"); }), "ParsingFailure");
  EXPECT_EQ(Failure([] { ParseDate("Sat, 06 Nov 1994"); }), "WrongDayOfWeek");
  EXPECT_EQ(Failure([] { ParseDate("31 Apr 1994"); }), "NoSuchDate");

  // An empty zone is wrapped around the result so that Fields can print it; the "+0" below comes
  // from this wrapper, not from the text.
  auto time = [](const char* text) { return Fields(ZonedTimeOfDay{ParseTimeOfDay(text), {}}); };
  EXPECT_EQ(time("8:49"), "08:49:00 +0");
  EXPECT_EQ(time("08:49:37"), "08:49:37 +0");
  EXPECT_EQ(Failure([] { ParseTimeOfDay("08:49:37 GMT"); }), "ParsingFailure");
  // Minutes need two digits even where the hour may have one. "24:00" fits the grammar and fails
  // the range check afterwards.
  EXPECT_EQ(Failure([] { ParseTimeOfDay("8:5"); }), "ParsingFailure");
  EXPECT_EQ(Failure([] { ParseTimeOfDay("24:00"); }), "NoSuchTimeOfDay");

  EXPECT_EQ(Fields(ParseTimeOfDayWithZone("8:49 -0800")), "08:49:00 -28800");
  EXPECT_EQ(Fields(ParseTimeOfDayWithZone("23:30:15 cdt")), "23:30:15 -18000");
  EXPECT_EQ(Failure([] { ParseTimeOfDayWithZone("8:49"); }), "NoTimeZone");
  EXPECT_EQ(Failure([] { ParseTimeOfDayWithZone("8:49 m"); }), "NoTimeZone");
  // Bringing a time into another zone wraps past midnight.
  EXPECT_EQ(Fields(ParseTimeOfDayInZone("23:30 +0000", ZoneOffset::FromSeconds(3600))), "00:30:00 +3600");
  // The shift is -3600 - 3600 = -7200 seconds, which takes 00:30 back past midnight. The next text
  // names no zone, so its 12:00 is not shifted.
  EXPECT_EQ(Fields(ParseTimeOfDayInZone("00:30 +0100", ZoneOffset::FromSeconds(-3600))), "22:30:00 -3600");
  EXPECT_EQ(Fields(ParseTimeOfDayInZone("12:00", ZoneOffset::FromSeconds(-3600))), "12:00:00 -3600");
}

TEST(TimeParser, EveryWordOfTheTable) {
  const ReservedWord<TimeParsingAction>* table = TimeWordTable();
  int count = 0;
  for (; table[count].word; ++count) {
    // The comparison is strict, so a duplicate word fails as well.
    if (count > 0) {
      EXPECT_LT(std::string(table[count - 1].word), std::string(table[count].word));
    }
  }
  // 25 military letters (no j), 7 weekdays, 12 months and 10 zone words make 54.
  EXPECT_EQ(count, 54);
  const char* weekdays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // 1 Jan 2006 was a Sunday; each weekday word is checked against the matching day.
  for (int i = 0; i < 7; ++i) {
    const std::string text = std::string(weekdays[i]) + ", 0" + std::to_string(i + 1) + " jan 2006 00:00 gmt";
    EXPECT_EQ(Failure([&] { ParseTimeWithZone(text); }), "") << text;
    // Moving the name on by one leaves syntax and date valid, so the weekday check is what fails;
    // % 7 brings "sat" round to "sun".
    const std::string wrong = std::string(weekdays[(i + 1) % 7]) + ", 0" + std::to_string(i + 1) + " Jan 2006 00:00 GMT";
    EXPECT_EQ(Failure([&] { ParseTimeWithZone(wrong); }), "WrongDayOfWeek") << wrong;
  }
  for (int m = 0; m < 12; ++m) EXPECT_EQ(ParseDate(std::string("1 ") + months[m] + " 2000").month, m + 1u);
  const struct {
    const char* word;
    int seconds;
  } zones[] = {{"ut", 0},          {"gmt", 0},         {"est", -18000}, {"edt", -14400}, {"cst", -21600},
               {"cdt", -18000},    {"mst", -25200},    {"mdt", -21600}, {"pst", -28800}, {"pdt", -25200}};
  for (const auto& z : zones) {
    EXPECT_EQ(ParseTimeWithZone(std::string("01 Jan 2000 00:00 ") + z.word).zone.seconds, z.seconds) << z.word;
  }
  // ParseTime is used because it accepts a text whose zone stays unset, as it does after a
  // military letter. The word table has no j.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string text = std::string("01 Jan 2000 00:00 ") + letter;
    EXPECT_EQ(Failure([&] { ParseTime(text, ZoneOffset{}); }), letter == 'j' ? "ParsingFailure" : "") << text;
  }
}

TEST(TimeParser, ReadsBackTheWrittenTexts) {
  for (std::int64_t t : {0LL, 784111777LL, 951782400LL, 1709251199LL, 4102444799LL, -2208988800LL}) {
    // The offsets are whole minutes, since a zone text holds hours and minutes only. -1800 covers
    // a negative offset with zero hours: "-0030" reads as -(0 * 3600 + 30 * 60).
    for (std::int32_t zone : {0, 3600, -18000, 19800, -1800, 45 * 60 + 12 * 3600}) {
      const auto text = FormatMicrosecondsAsDateTimeText(t * 1000000, ZoneOffset::FromSeconds(zone));
      const DateTime back = ParseTimeWithZone(text);
      EXPECT_EQ(back.ToMicroseconds(), t * 1000000) << text.ToStdString();
      EXPECT_EQ(back.zone.seconds, zone);
    }
  }
}

}  // namespace
