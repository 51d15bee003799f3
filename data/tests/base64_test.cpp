#include "data/codecs/base64.h"

#include <gtest/gtest.h>

#include "data/streams/data_feeding.h"
#include "testsupport/peer.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_filterer.h"

namespace {

std::string Decode(const std::string& text) {
  std::vector<unsigned char> bytes = Base64DecodeToBytes(text);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64EncodeBytes(plain), encoded);
    EXPECT_EQ(Decode(encoded), plain);
  }
}

TEST(Base64, DecoderIsLenient) {
  // Padding missing, blanks, CR LF, characters of other alphabets: all skipped.
  EXPECT_EQ(Decode("Zm9vYg"), "foob");
  EXPECT_EQ(Decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(Decode(" Zm 9v\tYm-Fy_ "), "foobar");
  // A trailing partial group is dropped.
  EXPECT_EQ(Decode("Zm9vY"), "foo");
  EXPECT_EQ(Decode("===="), "");
}

TEST(Base64, MatchesTheBase64ToolBothWays) {
  if (!TestPeer::Available("base64")) GTEST_SKIP() << "base64 missing";
  for (std::size_t length : {1u, 2u, 3u, 57u, 100u, 4095u, 70000u}) {
    std::string bytes = TestPeer::Bytes(length, static_cast<unsigned>(length));
    std::string encoded = Base64EncodeBytes(bytes);
    EXPECT_EQ(encoded, TestPeer::RunWithInputFile("base64 -w0 \"$IN\"", bytes)) << length;
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    // Lines of 64 with LF, as the tool wraps them, decode to the same bytes.
    EXPECT_EQ(Decode(TestPeer::RunWithInputFile("base64 -w64 \"$IN\"", bytes)), bytes) << length;
    EXPECT_EQ(TestPeer::RunWithInputFile("base64 -d \"$IN\"", encoded), bytes) << length;
  }
}

TEST(Base64, FiltersWorkInTinyOutputRanges) {
  std::string bytes = TestPeer::Bytes(1000, 7);
  Base64Encoder encoder;
  std::string encoded;
  UText input(bytes);
  char one;
  while (!input.IsEmpty()) {
    MutableUText out(&one, 1);
    encoder.Filter(input, out);
    encoded.append(&one, static_cast<std::size_t>(out.begin - &one));
  }
  char tail[4];
  MutableUText out(tail, 4);
  encoder.Finish(out);
  encoded.append(tail, static_cast<std::size_t>(out.begin - tail));
  EXPECT_TRUE(encoder.IsStreamEnd());
  EXPECT_EQ(encoded, Base64EncodeBytes(bytes));

  Base64Decoder decoder;
  std::string decoded;
  UText text(encoded);
  while (!text.IsEmpty()) {
    MutableUText o(&one, 1);
    decoder.Filter(text, o);
    decoded.append(&one, static_cast<std::size_t>(o.begin - &one));
  }
  EXPECT_EQ(decoded, bytes);
}

TEST(Base64, FullOutputsRaiseDataOverflow) {
  Base64Encoder encoder;
  UText input("a");
  char room[2];
  MutableUText out(room, 2);
  encoder.Filter(input, out);
  EXPECT_THROW(encoder.Finish(out), DataOverflow);
  MutableUText fresh(room, room);
  Base64Decoder decoder;
  UText text("Zg==");
  EXPECT_THROW(decoder.Filter(text, fresh), DataOverflow);
}

TEST(Base64, ChainsPieceByPiece) {
  std::string bytes = TestPeer::Bytes(10000, 3);
  std::string encoded;
  StringReceiver sink(encoded);
  Base64Encoder encoder;
  DataFilterer filterer(encoder, sink);
  filterer.Begin();
  for (std::size_t i = 0; i < bytes.size(); i += 7) filterer.Receive(UText(bytes.data() + i, std::min<std::size_t>(7, bytes.size() - i)));
  filterer.End();
  EXPECT_EQ(encoded, Base64EncodeBytes(bytes));
  EXPECT_EQ(Decode(encoded), bytes);
}

}  // namespace
