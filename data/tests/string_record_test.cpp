/*
 * Checks the byte layout of string records by writing them into a std::string and reading them
 * back from memory, and checks how site file kinds compare. Written and Read wrap the two
 * directions so that tests can compare plain strings. Hand-made byte strings cover what the writer
 * does not produce, such as a missing zero, wrong brackets or a length that promises too much.
 */
#include "data/files/string_record.h"

#include <gtest/gtest.h>

#include "data/files/site_file_kind_equality.h"
#include "data/streams/const_data_reader.h"
#include "data/streams/data_feeding.h"

namespace {

std::string Written(UText text) {
  std::string out;
  StringReceiver sink(out);
  WriteStringRecord(text, sink);
  return out;
}

std::string Read(const std::string& bytes) {
  ConstDataReader reader{UText(bytes)};
  return ReadStringRecord(reader).AsUText().ToStdString();
}

TEST(StringRecord, LayoutIsBigEndianWithBracketsAndZero) {
  // The length counts the text and its closing zero, so "" gives 1 and "abc" gives 4. Literals
  // with zero bytes inside need their size spelled out, or they would stop at the first one.
  EXPECT_EQ(Written(""), std::string("[\0\0\0\x01]\0", 7));
  EXPECT_EQ(Written("abc"), std::string("[\0\0\0\x04]abc\0", 10));
  std::string longest(kStringRecordMaxText, 'q');
  std::string record = Written(longest);
  // 0x03ff is 1023: the longest text, 1022 bytes, plus the zero.
  EXPECT_EQ(record.substr(0, 6), std::string("[\0\0\x03\xff]", 6));
  EXPECT_EQ(Read(record), longest);
  EXPECT_THROW(Written(std::string(kStringRecordMaxText + 1, 'q')), FormatError);
}

TEST(StringRecord, ReadsBackAndAcceptsRecordsWithoutTheZero) {
  EXPECT_EQ(Read(Written("")), "");
  EXPECT_EQ(Read(Written("hello world")), "hello world");
  // The last counted byte is 'c', not a zero, so it stays part of the text.
  EXPECT_EQ(Read(std::string("[\0\0\0\x03]abc", 9)), "abc");
  EXPECT_EQ(Read(std::string("[\0\0\0\0]", 6)), "");
  // Records follow one another.
  std::string two = Written("one") + Written("two");
  // One reader serves both records: the second is found only if the first read consumed its
  // closing zero.
  ConstDataReader reader{UText(two)};
  EXPECT_EQ(ReadStringRecord(reader).AsUText().ToStdString(), "one");
  EXPECT_EQ(ReadStringRecord(reader).AsUText().ToStdString(), "two");
}

TEST(StringRecord, MalformedRecordsFail) {
  EXPECT_THROW(Read(std::string("(\0\0\0\x01]\0", 7)), FormatError);
  EXPECT_THROW(Read(std::string("[\0\0\0\x01)\0", 7)), FormatError);
  // A length of 1024 fails before anything more is read (no text bytes follow here).
  EXPECT_THROW(Read(std::string("[\0\0\x04\0", 5)), FormatError);
  // Nine bytes are promised and three follow, so the failure is the reader's lack of data, not a
  // format error.
  EXPECT_THROW(Read(std::string("[\0\0\0\x09]abc", 9)), NoMoreData);
}

TEST(SiteFileKinds, NoMatchEqualsNothing) {
  // NoMatch is unequal even to itself, so a plain comparison of the enum values would give a
  // different answer.
  EXPECT_FALSE(SiteFileKinds::Equals(SiteFileKind::NoMatch, SiteFileKind::NoMatch));
  EXPECT_TRUE(SiteFileKinds::Differs(SiteFileKind::NoMatch, SiteFileKind::NoMatch));
  EXPECT_TRUE(SiteFileKinds::Equals(SiteFileKind::Qvf, SiteFileKind::Qvf));
  EXPECT_TRUE(SiteFileKinds::Differs(SiteFileKind::Qvf, SiteFileKind::Txt));
  EXPECT_FALSE(SiteFileKinds::Equals(SiteFileKind::Qvf, SiteFileKind::NoMatch));
}

}  // namespace
