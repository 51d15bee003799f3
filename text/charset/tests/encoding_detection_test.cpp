/*
 * Checks how an encoding is recognised from the byte order mark at the start of a text, and how
 * encoding labels hold their names. SplitByteOrderMark returns the encoding with the bytes after
 * the mark, or the caller's fallback with all bytes when there is no mark.
 */
#include "text/charset/encoding_detection.h"

#include <gtest/gtest.h>

#include <string>

#include "text/charset/tests/test_support.h"
#include "text/strings/const_data_capacity_exceeded.h"

namespace {

using charset_test::FromHex;

TEST(SplitByteOrderMark, MarksInOrder) {
  const IANANamedTextEncoding fallback("windows-1252");
  // FF FE begins the marks of both UTF-16LE and UTF-32LE, so the longer one must be tried first.
  // FFFE0000 is a UTF-32LE mark with no text, while FFFE00 is one byte short of it and becomes
  // UTF-16LE with 00 left over. EF BB is an incomplete UTF-8 mark, so nothing is removed.
  struct Case {
    std::string bytes;
    const char* encoding;
    std::string rest;
  } cases[] = {
      {FromHex("EFBBBF41"), "UTF-8", "A"},
      {FromHex("FFFE000041000000"), "UTF-32LE", FromHex("41000000")},
      {FromHex("0000FEFF00000041"), "UTF-32BE", FromHex("00000041")},
      {FromHex("FFFE4100"), "UTF-16LE", FromHex("4100")},
      {FromHex("FEFF0041"), "UTF-16BE", FromHex("0041")},
      {FromHex("FFFE0000"), "UTF-32LE", ""},
      {FromHex("FFFE00"), "UTF-16LE", FromHex("00")},
      {FromHex("EFBB"), "windows-1252", FromHex("EFBB")},
      {"", "windows-1252", ""},
      {"plain", "windows-1252", "plain"},
  };
  for (const Case& c : cases) {
    ByteOrderSplit split = SplitByteOrderMark(c.bytes, fallback);
    EXPECT_EQ(split.encoding.Name().ToStdString(), c.encoding);
    EXPECT_EQ(split.rest.ToStdString(), c.rest);
    if (!c.bytes.empty()) {
      // The rest points into the input instead of being a copy, so the input must outlive it.
      EXPECT_EQ(split.rest.end, c.bytes.data() + c.bytes.size());
    }
  }
}

TEST(EncodingName, FixedNames) {
  EXPECT_EQ(EncodingName::UTF8().Name().ToStdString(), "UTF-8");
  EXPECT_EQ(EncodingName::UTF16().Name().ToStdString(), "UTF-16BE");
  EXPECT_EQ(EncodingName::UTF32().Name().ToStdString(), "UTF-32BE");
}

TEST(EncodingFromString, StoresTheNameAsWritten) {
  EXPECT_EQ(EncodingFromString("UTF-8").Name().ToStdString(), "UTF-8");
  EXPECT_EQ(EncodingFromString("utf8").Name().ToStdString(), "utf8");
  EXPECT_EQ(EncodingFromString("").Name().Length(), 0u);
  // 48 bytes is the longest name that fits; one more throws instead of being cut.
  EXPECT_EQ(EncodingFromString(std::string(48, 'x')).Name().Length(), 48u);
  EXPECT_THROW(EncodingFromString(std::string(49, 'x')), ConstDataCapacityExceeded);
}

}  // namespace
