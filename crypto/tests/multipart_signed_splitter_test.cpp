/*
 * Feeds whole messages to the splitter and compares what reaches each receiver. Split writes the
 * text to a temporary file and reads it through MessageMaker into the splitter, which passes lines
 * on to the target's content and signature receivers. Collector brackets each part, so a missing
 * or extra part shows in the text.
 */
#include <gtest/gtest.h>

#include "crypto/multipart_signed_splitter.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/tests/crypto_test_support.h"
#include "data/streams/message_maker.h"

using namespace CryptoTest;

namespace {

// Each part's text, line breaks written as "|".
class Collector : public LineReceiver {
 public:
  void Begin(StreamOffset) override { text += "["; }
  void ReceiveText(UText piece) override { text.append(piece.begin, piece.Length()); }
  void EndOfLine(OffsetRange) override { text += "|"; }
  void End(StreamOffset) override { text += "]"; }
  std::string text;
};

class Parts : public MultipartSignedReceiver {
 public:
  // Keeps a copy of the header's parameters, so the test can look at them after the splitter is
  // gone.
  LineReceiver& SignedContentReceiver(const MultipartSignedParameters& given) override {
    parameters = given;
    return content;
  }
  LineReceiver& SignatureReceiver() override { return signature; }
  Collector content, signature;
  MultipartSignedParameters parameters;
};

void Split(const std::string& message, MultipartSignedReceiver& target) {
  TempFolder folder;
  WriteAll(folder.File("message"), message);
  MultipartSignedSplitter splitter;
  splitter.SetReceiver(target);
  MessageMaker::ReadFrom(FileLocation(folder.File("message")), splitter, 0);
}

}  // namespace

TEST(MultipartSignedSplitter, FirstPartIsContentAndTheRestSignature) {
  Parts parts;
  // A line that merely starts with the boundary ends a part, so "--Bx trailing" and "--B-" both
  // separate, while a bare "--" is content. The line break before a boundary belongs to the
  // boundary, hence no "|" before "]". Text before the first and after the closing boundary is
  // dropped.
  Split("Content-Type: multipart/signed; boundary=\"B\"; micalg=sha-256; protocol=\"application/pkcs7-signature\"\r\n"
        "\r\n"
        "preamble\r\n--B\r\ncontent line\r\n--\r\n--Bx trailing\r\nsignature line\r\n--B-\r\nthird\r\n--B--\r\nepilogue\r\n",
        parts);
  EXPECT_EQ(parts.content.text, "[content line|--]");
  EXPECT_EQ(parts.signature.text, "[signature line][third]");
  EXPECT_EQ(parts.parameters["boundary"], "B");
  // The algorithm name arrives without its hyphen.
  EXPECT_EQ(parts.parameters["micalg"], "sha256");
  EXPECT_EQ(parts.parameters["protocol"], "application/pkcs7-signature");
}

TEST(MultipartSignedSplitter, IgnorerKeepsOnlyTheContentAndOtherTypesAreRefused) {
  Collector content;
  MultipartSignedSignatureIgnorer ignorer;
  ignorer.SetContentReceiver(content);
  Split("Content-Type: multipart/signed; boundary=B\r\n\r\n--B\r\nbody\r\n--B\r\nsig\r\n--B--\r\n", ignorer);
  EXPECT_EQ(content.text, "[body]");
  try {
    // The message is refused for its content type, though the same ignorer has just taken a signed
    // one.
    Split("Content-Type: text/plain\r\n\r\nbody\r\n", ignorer);
    ADD_FAILURE();
  } catch (const NotASignedMessage& refused) {
    EXPECT_EQ(std::string(refused.GetMessage().begin, refused.GetMessage().Length()), "NotASignedMessage");
  }
}
