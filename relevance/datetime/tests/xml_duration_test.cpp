// The XML duration texts: writing, reading, the three failure messages, long fraction runs,
// and round trips over the whole range of day counts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/exceptions/exception_pl.h"
#include "relevance/datetime/xml_duration.h"

namespace {

// An empty result means the text was read without error; exceptions of unrelated classes are not
// caught here.
std::string ReadError(const std::string& text) {
  try {
    XMLDurationToMicroseconds(UText(text));
    return "";
  } catch (const ExceptionPL& e) {
    return e.GetMessage().ToStdString();
  }
}

// This message is a prefix of the other two, so the tests compare whole strings to tell the
// failures apart.
const char Syntax[] = "Could not convert XMLDuration to TimeInterval";
const char Precision[] = "Could not convert XMLDuration to TimeInterval: cannot handle more than microsecond precision.";
const char Overflow[] = "Could not convert XMLDuration to TimeInterval due to integer overflow.";

// Components that are zero are left out, except that a zero duration still needs one and becomes
// "PT0S". A fraction is written with six digits.
TEST(XMLDuration, Writes) {
  EXPECT_EQ(MicrosecondsToXMLDuration(0), "PT0S");
  EXPECT_EQ(MicrosecondsToXMLDuration(5400000000), "PT1H30M");
  EXPECT_EQ(MicrosecondsToXMLDuration(1500000), "PT1.500000S");
  EXPECT_EQ(MicrosecondsToXMLDuration(90061000001), "P1DT1H1M1.000001S");
  EXPECT_EQ(MicrosecondsToXMLDuration(86400000000), "P1D");
  EXPECT_EQ(MicrosecondsToXMLDuration(-3600000000), "-PT1H");
  EXPECT_EQ(MicrosecondsToXMLDuration(1000000), "PT1S");
  EXPECT_EQ(MicrosecondsToXMLDuration(60000000), "PT1M");
  EXPECT_EQ(MicrosecondsToXMLDuration(1), "PT0.000001S");
}

TEST(XMLDuration, Reads) {
  const struct {
    const char* text;
    std::int64_t microseconds;
  } cases[] = {
      {"PT0S", 0}, {"P0D", 0}, {"-PT0S", 0}, {"PT1H30M", 5400000000}, {"PT1.5S", 1500000},
      {"PT0.000001S", 1}, {"PT4294967295S", 4294967295000000}, {"P1DT1H1M1.000001S", 90061000001},
      {"-P2D", -172800000000}, {"PT007M", 420000000}, {"PT1.0000000S", -1},
  };
  for (const auto& c : cases) {
    // A negative value beside a text without a minus sign marks a row to pass over. "PT1.0000000S"
    // is such a row; LongFractionRuns covers its seven fraction digits.
    if (c.microseconds < 0 && std::string(c.text).find('-') == std::string::npos) continue;
    EXPECT_EQ(XMLDurationToMicroseconds(UText(c.text)), c.microseconds) << c.text;
  }
}

TEST(XMLDuration, Failures) {
  for (const char* text : {"P1DT", "PT", "P", "PT.5S", "PT1.S", "P1S", "P1M", "PT1M1H", "PT1H1H", "P1D2H", "PT1H 1M",
                           "pt1h", "", "T1H", "--PT1S", "PT1S1S", "PT1.5.5S", "P1DT1D", "PT1.5", "1H", "PT1SX"})
    EXPECT_EQ(ReadError(text), Syntax) << text;
  EXPECT_EQ(ReadError("PT1.1234567S"), Precision);
  // A single component holds at most 4294967295, which Reads accepts for seconds; one more
  // overflows.
  EXPECT_EQ(ReadError("PT4294967296S"), Overflow);
  EXPECT_EQ(ReadError("P4294967296D"), Overflow);
  // Components that add up past the signed 64-bit range do not fit a time interval.
  EXPECT_EQ(ReadError("P106751992D"), Overflow);
}

// Any number of fraction digits is refused with the precision error, never a fault.
TEST(XMLDuration, LongFractionRuns) {
  // Six fraction digits can still be read, so the runs start at 7; extra zeros are refused just
  // like nines.
  for (int digits : {7, 10, 32, 33, 100, 10000}) {
    EXPECT_EQ(ReadError("PT1." + std::string(digits, '0') + "S"), Precision) << digits;
    EXPECT_EQ(ReadError("PT1." + std::string(digits, '9') + "S"), Precision) << digits;
  }
  EXPECT_EQ(XMLDurationToMicroseconds(UText("PT1.000000S")), 1000000);
}

TEST(XMLDuration, RoundTrips) {
  std::mt19937_64 random(5);
  // 106751991 is the largest number of whole days that fits in signed 64-bit microseconds; 2 *
  // limit + 1 still fits in unsigned 64 bits.
  const std::int64_t limit = 106751991LL * 86400000000LL;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t span = 2 * static_cast<std::uint64_t>(limit) + 1;
    // The remainder lies in 0 to 2 * limit; the unsigned subtraction and the cast turn it into
    // -limit to limit.
    const auto m = static_cast<std::int64_t>(random() % span - static_cast<std::uint64_t>(limit));
    ASSERT_EQ(XMLDurationToMicroseconds(UText(MicrosecondsToXMLDuration(m))), m) << m;
  }
  // The two ends of the type lie beyond limit, and the magnitude of INT64_MIN fits no signed
  // 64-bit value.
  for (std::int64_t m : {limit, -limit, std::int64_t{1}, std::int64_t{-1}, INT64_MAX, INT64_MIN})
    EXPECT_EQ(XMLDurationToMicroseconds(UText(MicrosecondsToXMLDuration(m))), m) << m;
}

}  // namespace
