#include "data/binary/binary_primitives.h"

#include <gtest/gtest.h>

#include "data/streams/const_data_reader.h"
#include "data/streams/data_feeding.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(BinaryPrimitives, IntegersAreLittleEndian) {
  std::string out;
  StringReceiver sink(out);
  BinaryWriter::WriteUInt32(sink, 0x01020304);
  EXPECT_EQ(out, Bytes({4, 3, 2, 1}));
  out.clear();
  BinaryWriter::WriteInt32(sink, -2);
  EXPECT_EQ(out, Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  out.clear();
  std::uint64_t wide = 0x0102030405060708ULL;
  WriteUInt64LittleEndian(sink, &wide);
  EXPECT_EQ(out, Bytes({8, 7, 6, 5, 4, 3, 2, 1}));
  out.clear();
  WriteUInt64LittleEndian(sink, 0x01020304u, 0x05060708u);
  EXPECT_EQ(out, Bytes({8, 7, 6, 5, 4, 3, 2, 1}));
  out.clear();
  BinaryWriter::WriteUInt8(sink, 0xAB);
  std::uint32_t narrow = 0xA0B0C0D0u;
  WriteUInt32LittleEndian(sink, &narrow);
  EXPECT_EQ(out, Bytes({0xAB, 0xD0, 0xC0, 0xB0, 0xA0}));

  ConstDataReader reader(out);
  std::uint8_t b = 0;
  std::uint32_t u = 0;
  BinaryReader::ReadUInt8(reader, b);
  BinaryReader::ReadUInt32(reader, u);
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(u, 0xA0B0C0D0u);
  EXPECT_TRUE(reader.AtEnd());

  const std::string signedBytes = Bytes({0xFE, 0xFF, 0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1});
  ConstDataReader negative(signedBytes);
  std::int32_t s = 0;
  std::uint64_t w = 0;
  BinaryReader::ReadInt32(negative, s);
  ReadUInt64LittleEndian(negative, w);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(w, 0x0102030405060708ULL);
}

TEST(BinaryPrimitives, LengthPrefixedStrings) {
  std::string out;
  StringReceiver sink(out);
  WriteLengthPrefixedText(sink, "");
  EXPECT_EQ(out, Bytes({0, 0, 0, 0}));
  out.clear();
  WriteLengthPrefixedBytes(sink, "abc");
  EXPECT_EQ(out, Bytes({3, 0, 0, 0}) + "abc");

  ConstDataReader reader(out);
  std::string text = "old";
  ReadLengthPrefixedText(reader, text);
  EXPECT_EQ(text, "abc");

  std::string big(40000, 'z');
  out.clear();
  WriteLengthPrefixedText(sink, big);
  ConstDataReader bigReader(out);
  ReadLengthPrefixedText(bigReader, text);
  EXPECT_EQ(text, big);
}

TEST(BinaryPrimitives, ShortInputRaisesTheReadersFailure) {
  const std::string threeBytes = Bytes({1, 2, 3});
  ConstDataReader three(threeBytes);
  std::uint32_t value = 77;
  EXPECT_THROW(BinaryReader::ReadUInt32(three, value), NoMoreData);
  EXPECT_EQ(value, 77u);
  // A length that promises far more than the input holds fails without allocating it.
  const std::string lyingBytes = Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + "abc";
  ConstDataReader lying(lyingBytes);
  std::string text;
  EXPECT_THROW(ReadLengthPrefixedText(lying, text), NoMoreData);
  EXPECT_LT(text.capacity(), 1u << 20);
}

TEST(ConstDataReader, ReadsRewindsAndStopsAtTheEnd) {
  ConstDataReader reader("abcd");
  char five[5];
  EXPECT_THROW(reader.ReadExactly(MutableUText(five, 5)), NoMoreData);
  MutableUText room(five, 5);
  reader.ReadSome(room);
  EXPECT_EQ(room.begin - five, 4);
  EXPECT_EQ(std::string(five, 4), "abcd");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.HasMore());
  MutableUText more(five, 5);
  reader.ReadSome(more);
  EXPECT_EQ(more.begin, five);
  reader.Rewind();
  char two[2];
  reader.ReadExactly(MutableUText(two, 2));
  EXPECT_EQ(std::string(two, 2), "ab");
  EXPECT_TRUE(reader.HasMore());
}

}  // namespace
