/*
 * Pins the big-endian cursor calls on small buffers. A call takes its bytes off the front of the
 * cursor it is given, so calls in a row walk through one buffer. When too few bytes are left it
 * throws and the cursor stays where it was.
 */
#include "platform/files/byte_cursor.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteCursor, WritesBigEndianAndRefusesShortRoom) {
  char buffer[7] = {};
  MutableUText cursor(buffer, sizeof buffer);
  // The seven bytes are used up as 4 + 2 + 1, so the last write ends exactly at the end.
  ByteCursor::WriteBigEndian32(cursor, 0x01020304u);
  EXPECT_EQ(std::string(buffer, 4), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(cursor.Length(), 3u);
  // Three bytes cannot hold four. The unchanged length and the zero still in buffer[4] show that
  // nothing was stored before the throw.
  EXPECT_THROW(ByteCursor::WriteBigEndian32(cursor, 0xFFFFFFFFu), DataTooSmall);
  EXPECT_EQ(cursor.Length(), 3u);
  EXPECT_EQ(buffer[4], 0);
  ByteCursor::WriteBigEndian16(cursor, 0xABCD);
  ByteCursor::WriteByte(cursor, 0x7F);
  EXPECT_TRUE(cursor.IsEmpty());
}

TEST(ByteCursor, ReadsSignedAndUnsigned) {
  const char data[] = "\xff\xff\xff\xfe\x80\x01\x12";
  // The length 7 leaves out the literal's terminator.
  UText cursor(data, 7);
  int32_t s32 = 0;
  ByteCursor::ReadBigEndian32(cursor, s32);
  EXPECT_EQ(s32, -2);
  int16_t s16 = 0;
  ByteCursor::ReadBigEndian16(cursor, s16);
  EXPECT_EQ(s16, static_cast<int16_t>(0x8001));
  uint32_t u32 = 0;
  EXPECT_THROW(ByteCursor::ReadBigEndianU32(cursor, u32), ConstDataTooSmall);
  // The byte the failed read did not take is still there for ReadByte.
  EXPECT_EQ(cursor.Length(), 1u);
  uint8_t byte = 0;
  ByteCursor::ReadByte(cursor, byte);
  EXPECT_EQ(byte, 0x12);
  UText again(data, 4);
  ByteCursor::ReadBigEndianU32(again, u32);
  EXPECT_EQ(u32, 0xFFFFFFFEu);
}

TEST(ByteCursor, SixtyFourBitRoundTripsSignedValues) {
  for (int64_t value : {int64_t{0}, int64_t{-1}, INT64_MAX, INT64_MIN, int64_t{0x0102030405060708}}) {
    char buffer[8] = {};
    MutableUText out(buffer, sizeof buffer);
    ByteCursor::WriteBigEndian64(out, value);
    EXPECT_TRUE(out.IsEmpty());
    UText in(buffer, sizeof buffer);
    int64_t back = 0;
    ByteCursor::ReadBigEndian64(in, back);
    EXPECT_EQ(back, value);
  }
  char buffer[8] = {};
  MutableUText out(buffer, sizeof buffer);
  ByteCursor::WriteBigEndian64(out, 0x0102030405060708);
  EXPECT_EQ(std::string(buffer, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  // One byte less than a 64-bit value needs.
  UText shortInput(buffer, 7);
  int64_t value = 0;
  EXPECT_THROW(ByteCursor::ReadBigEndian64(shortInput, value), ConstDataTooSmall);
}

}  // namespace
