#include "data/codecs/hex_decoder.h"

#include <gtest/gtest.h>

namespace {

TEST(HexDecoder, DecodesPairsInEitherCase) {
  EXPECT_EQ(HexDecodeToString("0aFF"), std::string("\x0a\xff", 2));
  EXPECT_EQ(HexDecodeToString(""), "");
  EXPECT_EQ(HexDecodeToString("41424344"), "ABCD");
}

TEST(HexDecoder, RejectsOddCountsAndNonDigits) {
  EXPECT_THROW(HexDecodeToString("abc"), InvalidHexDigit);
  EXPECT_THROW(HexDecodeToString("ab c"), InvalidHexDigit);
  EXPECT_THROW(HexDecodeToString("0x41"), InvalidHexDigit);
  EXPECT_THROW(HexDecodeToString("41\n"), InvalidHexDigit);

  HexDecoder decoder;
  UText input("abc");
  char out[4];
  MutableUText output(out, 4);
  decoder.Filter(input, output);
  EXPECT_EQ(output.begin - out, 1);
  EXPECT_FALSE(decoder.IsStreamEnd());
  EXPECT_THROW(decoder.Finish(output), InvalidHexDigit);
  decoder.Clear();
  EXPECT_TRUE(decoder.IsStreamEnd());
}

TEST(HexDecoder, OneDigitPerCallIntoOneByteOutputs) {
  HexDecoder decoder;
  std::string result;
  for (char digit : std::string("4142")) {
    UText input(&digit, 1);
    char byte;
    MutableUText output(&byte, 1);
    decoder.Filter(input, output);
    EXPECT_TRUE(input.IsEmpty());
    result.append(&byte, static_cast<std::size_t>(output.begin - &byte));
  }
  EXPECT_EQ(result, "AB");
  EXPECT_TRUE(decoder.IsStreamEnd());
}

TEST(HexDecoder, NoRoomTakesAtMostOneDigit) {
  HexDecoder decoder;
  UText input("4142");
  MutableUText none;
  decoder.Filter(input, none);
  EXPECT_EQ(input.Length(), 3u);
  decoder.Filter(input, none);
  EXPECT_EQ(input.Length(), 3u);
}

}  // namespace
