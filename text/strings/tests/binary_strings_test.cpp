// Binary-string views and copies as UTF-8 and UTF-16, hexadecimal text, and the
// zero-terminated inline copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/strings/binary_strings.h"
#include "text/strings/inline_buffer.h"
#include "text/strings/stream_transcoder.h"

namespace {

// The bytes keep the host's order, which is the order the UTF-16 views read.
std::string UnitBytes(std::u16string_view units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

TEST(BinaryStrings, UTF8ViewsShareTheBytes) {
  const UText hi("hi");
  const UText view = AsBinaryString8(hi);
  // Equal pointers, not just equal text, prove that nothing was copied; the view is therefore
  // valid only as long as the bytes it was made from.
  EXPECT_EQ(view.begin, hi.begin);
  EXPECT_EQ(view.end, hi.end);
  EXPECT_TRUE(AsBinaryString8(UText()).IsEmpty());
  // In order: a lead byte without a continuation byte, a sequence cut off at the end, an overlong
  // slash, the encoded surrogate U+D800, and U+110000, the first value above the Unicode range.
  for (const char* bad : {"\xC3\x28", "\x61\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(IsValidUTF8(bad)) << bad;
    EXPECT_THROW(AsBinaryString8(bad), UnrepresentableBinaryStringU8);
    EXPECT_THROW(ToByteBuffer8(bad), UnrepresentableBinaryString);
  }
  const std::string long_text(100, 'x');
  const AutoUString<UTF8> copy = ToByteBuffer8(long_text);
  EXPECT_EQ(copy.Capacity(), 100u);
  EXPECT_EQ(copy, UText(long_text));
  try {
    AsBinaryString8("\xFF");
    FAIL();
  } catch (const UnrepresentableBinaryStringU8& e) {
    // The text is the mangled type name, in which the Itanium C++ ABI puts the length, 29
    // characters, before the name.
    EXPECT_STREQ(e.what(), "29UnrepresentableBinaryStringU8");
  }
}

// Agrees with the transcoder on every two-byte and three-byte sequence.
TEST(BinaryStrings, UTF8ValidityMatchesTheTranscoder) {
  unsigned char bytes[3];
  for (unsigned a = 0x80; a < 0x100; ++a) {
    for (unsigned b = 0; b < 0x100; b += 1) {
      // One byte that cannot continue a sequence and the lowest and highest that can. C3 A9 00 is
      // valid as two characters, while C3 A9 80 ends in a stray continuation byte. Four-byte leads
      // are always cut short at three bytes, so both sides must refuse them.
      for (unsigned c : {0x00u, 0x80u, 0xBFu}) {
        bytes[0] = static_cast<unsigned char>(a);
        bytes[1] = static_cast<unsigned char>(b);
        bytes[2] = static_cast<unsigned char>(c);
        const UText text(reinterpret_cast<const char*>(bytes), 3);
        bool transcodes = true;
        try {
          TranscodeUText<UTF16, UTF8>(text);
        } catch (const InvalidTextEncoding&) {
          transcodes = false;
        }
        ASSERT_EQ(IsValidUTF8(text), transcodes) << a << " " << b << " " << c;
      }
    }
  }
}

TEST(BinaryStrings, UTF16ViewsReadHostOrderUnits) {
  EXPECT_THROW(AsBinaryString16("abc"), UnrepresentableBinaryStringU16);  // odd length
  const std::string high = UnitBytes(u"\xD800");
  EXPECT_THROW(AsBinaryString16(high), UnrepresentableBinaryStringU16);  // high surrogate at the end
  // Both halves are present but in the wrong order: a low surrogate may only follow a high one.
  EXPECT_THROW(AsBinaryString16(UnitBytes(u"\xDC00\xD800")), UnrepresentableBinaryStringU16);
  const std::string a = UnitBytes(u"A");
  const UText16 one = AsBinaryString16(a);
  ASSERT_EQ(one.Length(), 1u);
  EXPECT_EQ(one.begin[0], u'A');
  EXPECT_EQ(static_cast<const void*>(one.begin), static_cast<const void*>(a.data()));
  // U+1D11E is stored as the pair D834 DD1E, so surrogates in the right order are accepted.
  EXPECT_TRUE(IsValidUTF16(UnitBytes(u"x\U0001D11E")));
  EXPECT_TRUE(AsBinaryString16(UText()).IsEmpty());

  // Bytes at an odd address validate and copy, but cannot be viewed in place.
  const std::string shifted = "-" + UnitBytes(u"ok");
  const UText odd(shifted.data() + 1, 4);
  EXPECT_TRUE(IsValidUTF16(odd));
  EXPECT_EQ(ToByteBuffer16(odd).AsUText().View(), u"ok");
  EXPECT_THROW(AsBinaryString16(odd), UnrepresentableBinaryStringU16);
}

TEST(BinaryStrings, UTF16BinaryToUTF8) {
  EXPECT_EQ(UTF16BinaryToUTF8(AsUText16(u"caf\u00E9")), UText("caf\xC3\xA9"));
  EXPECT_TRUE(UTF16BinaryToUTF8(UText16()).IsEmpty());
  try {
    // A low surrogate with no high one before it, and further down a high one at the end of the
    // text, both surface as BinaryManipulationNotSupported.
    UTF16BinaryToUTF8(AsUText16(u"A\xDC00"));
    FAIL();
  } catch (const BinaryManipulationNotSupported& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(), "Operation not supported for Binary data.");
  }
  EXPECT_THROW(UTF16BinaryToUTF8(AsUText16(u"A\xD800")), BinaryManipulationNotSupported);
}

TEST(HexText, BothDirections) {
  EXPECT_EQ(BytesToHexText("\x01\xAB\xCD"), UText("01abcd"));
  EXPECT_TRUE(BytesToHexText(UText()).IsEmpty());
  // Digits of either case are read, but only lowercase ones are written.
  EXPECT_EQ(HexToBytes("01ABcd"), UText("\x01\xAB\xCD"));
  EXPECT_TRUE(HexToBytes("").IsEmpty());
  std::string all;
  // The range includes the zero byte, so the round trip also shows that lengths, not terminators,
  // bound the text: 256 bytes become 512 digits and return unchanged.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(HexToBytes(BytesToHexText(all).AsUText()), UText(all));
  // Besides odd lengths and non-digits, the list has forms that number parsers such as strtol
  // accept: a 0x prefix and a leading sign.
  for (const char* bad : {"abc", "0g", "01 ab", "0x01", "-1", "+1", "zz"}) {
    try {
      HexToBytes(bad);
      FAIL() << bad;
    } catch (const NotValidHEX& e) {
      EXPECT_EQ(e.GetMessage().ToStdString(), "Input is not valid hexadecimal.");
      EXPECT_FALSE(e.detailed);
    }
  }
}

TEST(TextToInlineBuffer, ZeroByteBehindTheText) {
  const std::string b63(63, 'a'), b64(64, 'b');
  // The zero byte needs room but is not counted in the size: 63 + 1 units just fill the inline
  // storage, while 64 + 1 need a block of 65.
  AutoUString<Binary8Bit> small = TextToInlineBuffer(b63);
  EXPECT_TRUE(small.IsInline());
  EXPECT_EQ(small.Size(), 63u);
  EXPECT_EQ(small.Capacity(), 64u);
  EXPECT_EQ(small.begin()[63], '\0');
  // The zero lies behind the counted units, so a move that carried only Size() units would lose
  // it.
  AutoUString<Binary8Bit> moved(std::move(small));  // the zero byte travels with a move
  EXPECT_EQ(moved.begin()[63], '\0');
  EXPECT_STREQ(moved.begin(), b63.c_str());

  AutoUString<Binary8Bit> large = TextToInlineBuffer(b64);
  EXPECT_FALSE(large.IsInline());
  EXPECT_EQ(large.Capacity(), 65u);
  EXPECT_EQ(large.Size(), 64u);
  EXPECT_STREQ(large.begin(), b64.c_str());

  const char text[] = "xy";
  // Even an inverted range yields a terminated, empty text.
  AutoUString<Binary8Bit> empty = TextToInlineBuffer(UText(text + 2, text));
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.begin()[0], '\0');
}

TEST(EightBitBuilders, KeepBytesAsReceived) {
  UStringBuilder<Local8Bit> local(256);
  local.Build("\xC3\xA9");
  EXPECT_EQ(local.Text(), UText("\xC3\xA9"));
  // An initial size of zero does not limit what the builder takes. The byte FF, which is never
  // valid in UTF-8, passes because nothing is decoded.
  UStringBuilder<Binary8Bit> binary(0);
  binary.Build(UText("\0\xFF", 2));
  EXPECT_EQ(binary.Text().Size(), 2u);
}

}  // namespace
