/*
 * Checks the adapters that turn bytes into text: a labeller that passes bytes to a text receiver
 * together with their encoding, a helper that collects a decoder's output in a string, and the
 * reading of length-prefixed strings. All input is in memory, and a recording receiver shows what
 * the labeller hands on. The last test feeds length prefixes that the data does not honour.
 */
#include <gtest/gtest.h>

#include "data/binary/binary_primitives.h"
#include "data/binary/binary_string.h"
#include "data/codecs/base64.h"
#include "data/codecs/hex_decoder.h"
#include "data/streams/const_data_reader.h"
#include "data/streams/data_feeding.h"
#include "data/streams/filter_to_text.h"
#include "data/streams/text_encoding_data_labeller.h"
#include "text/strings/ustring_builder.h"

namespace {

// Begin clears the text but not the counters, so a repeated Begin or End would show in the counts.
template <typename T>
struct EncodingRecorder : UTextReceiver<T> {
  void Begin(const T& e) override {
    encoding = e;
    text.clear();
    ++begins;
  }
  void Receive(UText piece) override { text.append(piece.begin, piece.Length()); }
  void End() override { ++ends; }
  T encoding{};
  std::string text;
  int begins = 0, ends = 0;
};

TEST(TextEncodingDataLabeller, PassesBytesOnAsTextWithTheEncoding) {
  EncodingRecorder<IANANamedTextEncoding> named;
  TextEncodingDataLabeller<IANANamedTextEncoding> labeller(named, IANANamedTextEncoding("ISO-8859-2"));
  // The bytes b1 e6 are not valid UTF-8; that they arrive unchanged shows the labeller names the
  // encoding without converting.
  DataReceiver::ReceiveWhole(labeller, "\xb1\xe6 bytes unchanged");
  EXPECT_EQ(named.encoding.Name().ToStdString(), "ISO-8859-2");
  EXPECT_EQ(named.text, "\xb1\xe6 bytes unchanged");
  EXPECT_EQ(named.begins, 1);
  EXPECT_EQ(named.ends, 1);

  EncodingRecorder<Latin1> latin;
  TextEncodingDataLabeller<Latin1> plain(latin);
  DataReceiver::ReceiveWhole(plain, "caf\xe9");
  EXPECT_EQ(latin.text, "caf\xe9");
}

TEST(FilterToUTF8String, CollectsTheFilteredBytes) {
  Base64Decoder decoder;
  EXPECT_EQ(FilterToUTF8String("w6lsw6h2ZQ==", decoder).AsUText().ToStdString(), "\xc3\xa9l\xc3\xa8ve");
  HexDecoder hex;
  std::string many(3000, 'a');
  // Two hex digits make one byte, so 3000 digits give 1500.
  EXPECT_EQ(FilterToUTF8String(many, hex).Size(), 1500u);
}

TEST(BinaryReaderReadString, ReadsInlineAndHeapStrings) {
  std::string bytes;
  StringReceiver sink(bytes);
  WriteLengthPrefixedText(sink, "abc");
  WriteLengthPrefixedText(sink, std::string(70000, 'x'));
  WriteLengthPrefixedText(sink, "");
  ConstDataReader reader{UText(bytes)};
  // Starts non-empty to show that a read replaces the old text. The same object then goes from
  // inline to 70000 bytes and back to empty, while the one reader moves from record to record.
  AutoUString<UTF8> text(UText("previous"));
  BinaryReader::ReadString(reader, text);
  EXPECT_EQ(text.AsUText().ToStdString(), "abc");
  EXPECT_TRUE(text.IsInline());
  BinaryReader::ReadString(reader, text);
  EXPECT_EQ(text.AsUText().ToStdString(), std::string(70000, 'x'));
  BinaryReader::ReadString(reader, text);
  EXPECT_TRUE(text.IsEmpty());
}

TEST(BinaryReaderReadString, UntrustedLengths) {
  AutoUString<UTF8> text;
  // The literal is split because a hex escape would otherwise take the letters "abc" as further
  // digits. The first four bytes are the length, here 0xffffffff, which is refused outright rather
  // than reported as missing data.
  const std::string overflow("\xff\xff\xff\xff" "abc", 7);
  ConstDataReader tooLong{UText(overflow)};
  EXPECT_THROW(BinaryReader::ReadString(tooLong, text), RequiredValueWouldOverflow);
  // A peer that claims 2 GiB and sends three bytes gets the end-of-data failure, and nothing
  // near 2 GiB is allocated on the way.
  const std::string lying("\xff\xff\xff\x7f" "abc", 7);
  // The length is little-endian, so ff ff ff 7f reads as 2^31 - 1.
  ConstDataReader liar{UText(lying)};
  EXPECT_THROW(BinaryReader::ReadString(liar, text), NoMoreData);
  EXPECT_LT(text.Capacity(), 1u << 20);
}

}  // namespace
