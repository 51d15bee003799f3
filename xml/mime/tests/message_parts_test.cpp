/*
 * Pushes whole MIME messages as bytes through the part walker and the masthead reader and checks
 * the events and texts that come out. In the walker tests the bytes go through MessageMaker into
 * MessagePartMaker, which asks Walk for each body whether to split it; a split body comes back as
 * further parts, another goes to one shared line collector. The masthead tests read signed and
 * unsigned messages, and a verifier decides whether the content may be opened. A MessagePartMaker
 * or MastheadMaker that has thrown is Reset before its next message.
 */
#include <gtest/gtest.h>

#include "data/streams/ignore_receivers.h"
#include "platform/exceptions/debuggable_exception.h"
#include "xml/mime/masthead_maker.h"
#include "xml/mime/media_type.h"
#include "xml/mime/message_parts.h"
#include "xml/mime/tests/mime_test_support.h"

namespace {

// Logs the walk and splits the codes it is given.
class Walk : public MessagePartReceiver {
 public:
  explicit Walk(std::set<std::int32_t> splits) : splits_(std::move(splits)) {}
  void Begin(StreamOffset) override { log += "begin "; }
  LineReceiver& BodyReceiver(StreamOffset) override { return body; }
  void End(StreamOffset) override { log += "end "; }
  // True sends the body to a splitter from SplitterFactory, false to BodyReceiver. A code is the
  // type times 4096 plus the subtype, so 20482 is 5 * 4096 + 2.
  bool SplitsBody(StreamOffset, std::int32_t code) override {
    log += "body" + std::to_string(code) + " ";
    return splits_.count(code) > 0;
  }
  void EndOfSplitBody(StreamOffset, std::int32_t code) override { log += "split-end" + std::to_string(code) + " "; }
  MessageSplitterFactory& SplitterFactory(std::int32_t) override { return factory; }

  std::string log;
  // One collector for every unsplit body: it starts a new string at each Begin, so the texts stay
  // apart and in order.
  mimetest::PartTexts body;
  DigestSplitterFactory factory;

 private:
  std::set<std::int32_t> splits_;
};

// The second part of the digest is itself a multipart, which gives two levels of splitting.
const char kDigest[] =
    "Content-Type: multipart/digest; boundary=d\r\n\r\n"
    "--d\r\nSubject: one\r\n\r\nbody one\r\n"
    "--d\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
    "--r\r\n\r\ninner\r\n--r--\r\n"
    "--d--\r\n";

TEST(MessagePartMaker, DigestPartsDefaultToMessages) {
  Walk walk({MediaType::kMultipartDigest, MediaType::kMultipartRelated});
  MessagePartMaker maker(walk);
  mimetest::PushMessage(maker, kDigest);
  // The first part has no Content-Type and counts as 24576 (6 * 4096) because it lies in a digest;
  // the part inside multipart/related falls back to 0. A split body ends with split-end instead of
  // end, the inner one first.
  EXPECT_EQ(walk.log,
            "begin body20482 begin body24576 end begin body20489 begin body0 end split-end20489 split-end20482 ");
  EXPECT_EQ(walk.body.parts, (std::vector<std::string>{"body one", "inner"}));
  // A second message starts again from text/plain.
  walk.log.clear();
  mimetest::PushMessage(maker, "Subject: x\r\n\r\nplain\r\n");
  EXPECT_EQ(walk.log, "begin body0 end ");
}

TEST(MessagePartMaker, BodiesAreSplitOnlyWhenAsked) {
  Walk walk({});
  MessagePartMaker maker(walk);
  mimetest::PushMessage(maker, "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n\r\na\r\n--m--\r\n");
  EXPECT_EQ(walk.log, "begin body20480 end ");
  // An unsplit body keeps its boundary lines and its last line break; a split part loses the break
  // before the next boundary line.
  EXPECT_EQ(walk.body.parts, (std::vector<std::string>{"--m\n\na\n--m--\n"}));
  walk.log.clear();
  mimetest::PushMessage(maker, "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n");
  EXPECT_EQ(walk.log, "begin body24576 end ");
}

TEST(MessagePartMaker, NestingIsBounded) {
  // Each level is a multipart/mixed part of the one before.
  auto nested = [](int levels) {
    // nested(2) opens b0 and then b1 inside it. The empty line before the leaf ends the leaf's
    // empty header, and the closing lines run from b1 back to b0.
    std::string message;
    for (int i = 0; i < levels; ++i) message += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
    message += "\r\nleaf\r\n";
    for (int i = levels - 1; i >= 0; --i) message += "--b" + std::to_string(i) + "--\r\n";
    return message;
  };
  Walk walk({MediaType::kMultipartMixed});
  MessagePartMaker maker(walk);
  EXPECT_NO_THROW(mimetest::PushMessage(maker, nested(MessagePartMaker::kMaxNesting - 1)));
  EXPECT_EQ(walk.body.parts.back(), "leaf");
  EXPECT_THROW(mimetest::PushMessage(maker, nested(MessagePartMaker::kMaxNesting)), StackFull);
  // The throw came in the middle of the nested parts; Reset drops that state so that the next
  // message starts at the top.
  maker.Reset();
  walk.body.parts.clear();
  mimetest::PushMessage(maker, nested(2));
  EXPECT_EQ(walk.body.parts, (std::vector<std::string>{"leaf"}));
}

TEST(DigestSplitterFactory, ReleasesOnlyTheMostRecentSplitter) {
  DigestSplitterFactory factory;
  Walk walk({});
  MessagePartMaker maker(walk);
  ContentTypeReceiver type;
  // No field has been read into type yet, so there is no boundary to split by.
  EXPECT_THROW(factory.MakeSplitter(maker, type), InvalidMIMEData);
  StructuredFieldMaker reader(type);
  DataReceiver::ReceiveWhole(reader, "multipart/mixed; boundary=b");
  LineReceiver& first = factory.MakeSplitter(maker, type);
  LineReceiver& second = factory.MakeSplitter(maker, type);
  factory.ReleaseSplitter(first);  // not the most recent: nothing happens
  factory.ReleaseSplitter(second);
  // With second gone, first is the most recent one and can go. The next splitter then takes its
  // place, at the same address.
  factory.ReleaseSplitter(first);
  LineReceiver& again = factory.MakeSplitter(maker, type);
  EXPECT_EQ(&again, &first);
  factory.ReleaseSplitter(again);
}

// The type parameter is quoted and in capitals, and the reader must still take it for a masthead.
const char kRelated[] =
    "Content-Type: multipart/related; type=\"APPLICATION/X-TARNEL-SITE-MASTHEAD\"; boundary=r\r\n"
    "X-Name: value\r\n\r\n--r\r\nfirst\r\n--r\r\nsecond\r\n--r--\r\n";

class AcceptAll : public MastheadVerifier {
 public:
  // Returning without a throw accepts the layers.
  void Verify(const std::vector<SignedLayer>&, const MastheadContent&) const override {}
};

// The line break before the second --s belongs to the boundary line, so the signed content ends
// with its own last byte. The capitals in the header name must make no difference.
std::string Envelope(const std::string& content) {
  return "CONTENT-TYPE: multipart/signed; boundary=s; protocol=\"application/pkcs7-signature\"\r\n"
         "X-Outer: dropped\r\n\r\n--s\r\n" + content + "\r\n--s\r\nsignature\r\n--s--\r\n";
}

TEST(MastheadMaker, UnsignedBodyAndEnvelopeShapes) {
  // An unsigned masthead is read but never opened, whatever the verifier says.
  const UnverifiedMasthead plain = MastheadMaker::Read(kRelated);
  EXPECT_TRUE(plain.Layers().empty());
  EXPECT_THROW(plain.Open(AcceptAll()), UnsignedMasthead);

  const std::string envelope = Envelope(kRelated);
  const UnverifiedMasthead wrapped = MastheadMaker::Read(envelope);
  ASSERT_EQ(wrapped.Layers().size(), 1u);
  EXPECT_EQ(wrapped.Layers()[0].signature, "signature");
  EXPECT_EQ(wrapped.Layers()[0].protocol, "application/pkcs7-signature");
  const MastheadContent& inner = wrapped.Open(AcceptAll());
  EXPECT_EQ(inner.parts, (std::vector<std::string>{"first", "second"}));
  // X-Outer and the Content-Type fields are not listed: what is left is the other header of the
  // innermost message, its name in lower case.
  ASSERT_EQ(inner.headers.size(), 1u);
  EXPECT_EQ(inner.headers[0].first, "x-name");
}

TEST(MastheadMaker, RefusesWhatIsNotAMasthead) {
  // In turn: no type, a missing and a wrong type parameter, a multipart of another kind, an
  // envelope around something else, an envelope without parts, and two messages without a boundary
  // parameter. The bare "--" line in the last two must not pass for a boundary line.
  for (const char* message : {
           "Subject: no content type\r\n\r\nbody\r\n",
           "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\nx\r\n--r--\r\n",
           "Content-Type: multipart/related; type=other; boundary=r\r\n\r\n--r\r\nx\r\n--r--\r\n",
           "Content-Type: multipart/mixed; boundary=r\r\n\r\n--r\r\nx\r\n--r--\r\n",
           "Content-Type: multipart/signed; boundary=s\r\n\r\n--s\r\nSubject: plain inside\r\n\r\nx\r\n--s--\r\n",
           "Content-Type: multipart/signed; boundary=s\r\n\r\nno parts at all\r\n",
           "Content-Type: multipart/signed\r\n\r\n--\r\nx\r\n",
           "Content-Type: multipart/related; type=application/x-tarnel-site-masthead\r\n\r\n--\r\nx\r\n",
       })
    EXPECT_THROW(MastheadMaker::Read(message), NotAMasthead) << message;
  // A field that cannot be parsed gets its own error, apart from a well-formed message that is no
  // masthead.
  EXPECT_THROW(MastheadMaker::Read("Content-Type: multipart/related; type=x )\r\n\r\n"), InvalidMIMEData);
}

TEST(MastheadMaker, ReusableAfterAFailure) {
  MastheadMaker reader;
  MessageMaker messages(reader);
  reader.Reset();
  EXPECT_THROW(mimetest::PushLines(messages, "Content-Type: multipart/signed; boundary=s\r\n\r\n--s\r\nbad\r\n--s--\r\n"), NotAMasthead);
  reader.Reset();
  mimetest::PushLines(messages, Envelope(kRelated));
  EXPECT_EQ(reader.Take().Open(AcceptAll()).parts.size(), 2u);
}

TEST(MastheadMaker, EnvelopesAreBounded) {
  std::string message = kRelated;
  // The loop runs kMaxEnvelopes + 1 times, one envelope too many. Each has its own boundary, so an
  // outer splitter does not stop at an inner boundary line.
  for (std::uint32_t i = 0; i <= MastheadMaker::kMaxEnvelopes; ++i)
    message = "Content-Type: multipart/signed; boundary=s" + std::to_string(i) + "\r\n\r\n--s" + std::to_string(i) + "\r\n" + message +
              "\r\n--s" + std::to_string(i) + "--\r\n";
  EXPECT_THROW(MastheadMaker::Read(message), StackFull);
}

}  // namespace
