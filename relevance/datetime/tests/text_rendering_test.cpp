/*
 * Checks the written forms of dates, times, zones, intervals, calendar names and integers.
 * Expected texts are mostly spelled out; for a range of instants and zones they come from the
 * system's date command, run through TestPeer. Besides the short-text functions, the tests drive
 * TextCursor directly on small buffers to see what is left when room runs out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "relevance/datetime/calendar_names.h"
#include "relevance/datetime/integer_text.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/text_cursor.h"
#include "text/strings/const_data_capacity_exceeded.h"
#include "testsupport/peer.h"

namespace {

std::string RunCommand(const std::string& command) { return TestPeer::TrimTrailingNewlines(TestPeer::Run(command)); }

// Nothing is converted: the fields are the local clock, and the zone is only attached to them.
DateTime At(int year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s, std::int32_t zone) {
  DateTime v;
  v.date = {static_cast<std::uint8_t>(day), month, year};
  v.time = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s)};
  v.zone = ZoneOffset::FromSeconds(zone);
  return v;
}

std::string Interval(std::int64_t microseconds) { return FormatTimeIntervalIntoShortText(microseconds).ToStdString(); }

TEST(DateTimeText, HeaderFormWithEveryZoneSign) {
  EXPECT_EQ(FormatIntoShortText(At(1994, 11, 6, 8, 49, 37, 0)), "Sun, 06 Nov 1994 08:49:37 +0000");
  EXPECT_EQ(FormatIntoShortText(At(1994, 11, 6, 8, 49, 37, -18000)), "Sun, 06 Nov 1994 08:49:37 -0500");
  EXPECT_EQ(FormatIntoShortText(At(1994, 11, 6, 8, 49, 37, 19800)), "Sun, 06 Nov 1994 08:49:37 +0530");
  // The hours are zero here, so the sign has to come from the whole offset.
  EXPECT_EQ(FormatIntoShortText(At(1994, 11, 6, 8, 49, 37, -1800)), "Sun, 06 Nov 1994 08:49:37 -0030");
  // Years below 1000 are filled with zeros to four digits.
  EXPECT_EQ(FormatDateIntoShortText(Date{1, 1, 5}), "Sat, 01 Jan 0005");
  EXPECT_EQ(FormatTimeOfDayIntoShortText(TimeOfDay{7, 5, 9}), "07:05:09");
  // Seconds of the offset are dropped and not rounded: 9:59:59 is written as 0959.
  EXPECT_EQ(FormatZoneOffset(ZoneOffset::FromSeconds(-(9 * 3600 + 59 * 60 + 59))), "-0959");
}

TEST(DateTimeText, MatchesDateForInstantsAndZones) {
  // Leap days, the turn of centuries, before 1970 and past 2038.
  const std::int64_t instants[] = {0, -1, 784111777, 951782400, 951868799, 1709164800, 2147483648, 4102444800,
                                   -2208988800, 1234567890, 253402300799};
  for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns", "Pacific/Chatham"}) {
    for (std::int64_t t : instants) {
      const std::string expected =
          RunCommand("TZ=" + std::string(zone) + " date -R -d @" + std::to_string(t));
      // The offset at that instant, to the second, taken from date itself ("+05:21:10").
      const std::string offset = RunCommand("TZ=" + std::string(zone) + " date +%::z -d @" + std::to_string(t));
      // The substr calls below rely on this exact length, so a different answer from date must
      // stop the test.
      ASSERT_EQ(offset.size(), 9u) << zone;
      // The sign is read apart from the hours because "-00" would turn into plain 0.
      const int sign = offset[0] == '-' ? -1 : 1;
      const int seconds = sign * (std::stoi(offset.substr(1, 2)) * 3600 + std::stoi(offset.substr(4, 2)) * 60 +
                                  std::stoi(offset.substr(7, 2)));
      // Old local times can have offsets with odd seconds. They shift the clock that is shown,
      // although the zone text itself ends at the minutes.
      const ZoneOffset z = ZoneOffset::FromSeconds(seconds);
      // Year 10000 somewhere east of UTC is longer than 31 bytes, and as whole.
      EXPECT_EQ(FormatMicrosecondsAsDateTimeText(t * 1000000, z).ToStdString(), expected) << zone << " " << t;
    }
  }
  EXPECT_EQ(FormatMicrosecondsAsDateTimeText(0, ZoneOffset::FromSeconds(19800)).ToStdString(),
            RunCommand("TZ=Asia/Kolkata date -R -d @0"));
  EXPECT_EQ(FormatMicrosecondsAsDateTimeText(0, ZoneOffset::FromSeconds(19800)), "Thu, 01 Jan 1970 05:30:00 +0530");
}

TEST(DateTimeText, LaterYearsAreWrittenWhole) {
  // A five-digit year makes the text longer than 31 bytes: every piece is written, the zone's
  // digits too, up to the latest time and the widest zone.
  EXPECT_EQ(FormatIntoShortText(At(10000, 1, 1, 1, 0, 0, 0)), "Sat, 01 Jan 10000 01:00:00 +0000");
  EXPECT_EQ(FormatIntoShortText(At(10000, 1, 1, 1, 0, 0, 3600)), "Sat, 01 Jan 10000 01:00:00 +0100");
  EXPECT_EQ(FormatIntoShortText(At(275760, 9, 13, 0, 0, 0, -34200)), "Sat, 13 Sep 275760 00:00:00 -0930");
  EXPECT_EQ(FormatMicrosecondsAsDateTimeText(INT64_MAX, ZoneOffset{}), "Sun, 10 Jan 294247 04:00:54 +0000");
  // INT32_MIN seconds are 596523 hours and 14 minutes, hence nine characters of zone. With the
  // eight-digit year the text fills the room exactly.
  const std::string widest = FormatIntoShortText(At(11759000, 1, 1, 0, 0, 0, INT32_MIN)).ToStdString();
  EXPECT_EQ(widest.size(), kDateTimeTextRoom) << widest;
  EXPECT_TRUE(widest.ends_with(" 00:00:00 -59652314")) << widest;
  // A date alone is refused whole past its 16 characters.
  EXPECT_THROW(FormatDateIntoShortText(Date{1, 1, 10000}), ConstDataCapacityExceeded);
  EXPECT_EQ(FormatIntoShortText(At(9999, 12, 31, 23, 59, 59, 0)), "Fri, 31 Dec 9999 23:59:59 +0000");
  // Zones keep every digit of their hours; a zone of 100 hours needs more than five.
  EXPECT_THROW(FormatZoneOffset(ZoneOffset::FromSeconds(100 * 3600)), ConstDataCapacityExceeded);
  char buffer[16];
  MutableUText cursor(buffer, sizeof buffer);
  TextCursor::WriteZoneOffset(cursor, ZoneOffset::FromSeconds(-(123456 * 3600 + 7 * 60)));
  // Writing moves cursor.begin forward, so the text lies between buffer and cursor.begin.
  EXPECT_EQ(std::string(buffer, cursor.begin), "-12345607");
  // A cursor that runs out keeps what came before the piece that did not fit.
  MutableUText small(buffer, 5);
  EXPECT_THROW(TextCursor::WriteTimeInterval(small, 90061000000), DataOverflow);
  EXPECT_EQ(std::string(buffer, small.begin), "1 day");
  MutableUText full(buffer, buffer);
  EXPECT_THROW(TextCursor::WriteZoneOffset(full, ZoneOffset{}), DataOverflow);
  // Only seven bytes are left in this cursor, too few for a date, yet the bad month is what gets
  // reported.
  EXPECT_THROW(TextCursor::WriteDate(cursor, Date{1, 13, 2000}), InvalidMonth);
}

// The day part is left out when it is zero, and the clock when only whole days remain. A fraction
// has three digits if it is whole milliseconds and six otherwise: 1000 gives .001, 1500 gives
// .001500. One minus covers the whole interval, so -25 hours is "-1 day, 01:00:00".
TEST(DateTimeText, IntervalForms) {
  const struct {
    std::int64_t microseconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {86400000000, "1 day"},
      {86401000000, "1 day, 00:00:01"},
      {90061000000, "1 day, 01:01:01"},
      {93784000000, "1 day, 02:03:04"},
      {172800000000, "2 days"},
      {-90000000000, "-1 day, 01:00:00"},
      {-93784000000, "-1 day, 02:03:04"},
      {5400000000, "01:30:00"},
      {500000, "00:00:00.500"},
      {1500000, "00:00:01.500"},
      {-1500000, "-00:00:01.500"},
      {1000001, "00:00:01.000001"},
      {5000014, "00:00:05.000014"},
      {1500, "00:00:00.001500"},
      {1000, "00:00:00.001"},
      {INT64_MIN, "-106751991 days, 04:00:54.775808"},
      {INT64_MAX, "106751991 days, 04:00:54.775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(Interval(c.microseconds), c.text) << c.microseconds;
}

// Weekdays run from 0 to 6 and months from 1 to 12, so 0 is a valid weekday but not a valid month.
TEST(DateTimeText, NamesRefuseIndexesOutsideTheirTables) {
  EXPECT_EQ(WeekdayAbbreviation(0).ToStdString(), "Sun");
  EXPECT_EQ(WeekdayName(6).ToStdString(), "Saturday");
  EXPECT_EQ(MonthAbbreviation(12).ToStdString(), "Dec");
  EXPECT_EQ(MonthName(9).ToStdString(), "September");
  EXPECT_EQ(MonthNumberText(3).ToStdString(), "03");
  EXPECT_THROW(WeekdayAbbreviation(7), InvalidDay);
  EXPECT_THROW(WeekdayName(7), InvalidDay);
  EXPECT_THROW(MonthName(0), InvalidMonth);
  EXPECT_THROW(MonthName(13), InvalidMonth);
  EXPECT_THROW(MonthAbbreviation(13), InvalidMonth);
}

// Padding counts digits and not the sign: -5 padded to 2 is "-05", and 64 digits with a sign make
// 65 characters. A radix from 2 to 36 is accepted, as 1 and 37 are refused.
TEST(IntegerTextTest, RadixSignAndPadding) {
  EXPECT_EQ(IntegerText::FromSigned32(INT32_MIN, 10).Text().ToStdString(), "-2147483648");
  EXPECT_EQ(IntegerText::FromSigned64(INT64_MIN, 10).Text().ToStdString(), "-9223372036854775808");
  EXPECT_EQ(IntegerText::FromUnsigned32(255, 16).Text().ToStdString(), "ff");
  EXPECT_EQ(IntegerText::FromUnsigned32(7, 10).PadWithZeros(3).Text().ToStdString(), "007");
  EXPECT_EQ(IntegerText::FromSigned64(-5, 10).PadWithZeros(2).Text().ToStdString(), "-05");
  EXPECT_EQ(IntegerText::FromUnsigned64(0, 10).Text().ToStdString(), "0");
  EXPECT_EQ(IntegerText::FromUnsigned64(35, 36).Text().ToStdString(), "z");
  EXPECT_EQ(IntegerText::FromUnsigned64(UINT64_MAX, 2).Text().ToStdString(), std::string(64, '1'));
  // The magnitude is 2^63, a one followed by 63 zeros, which a signed 64-bit value cannot hold as
  // a positive number.
  EXPECT_EQ(IntegerText::FromSigned64(INT64_MIN, 2).Text().ToStdString(), "-1" + std::string(63, '0'));
  EXPECT_EQ(IntegerText::FromSigned64(-1, 10).PadWithZeros(64).Text().Length(), 65u);
  EXPECT_THROW(IntegerText::FromUnsigned32(1, 1), InvalidRadix);
  EXPECT_THROW(IntegerText::FromUnsigned32(1, 37), InvalidRadix);
  EXPECT_THROW(IntegerText::FromUnsigned32(1, 10).PadWithZeros(65), ConstDataCapacityExceeded);
}

}  // namespace
