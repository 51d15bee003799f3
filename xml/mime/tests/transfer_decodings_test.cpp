/*
 * Tests the decoding of message bodies and of encoded words in header values. Most inputs are
 * pushed several times in pieces of different sizes, because the decoders must give the same
 * output wherever a piece boundary cuts an escape or a marker. Python's quopri and email modules
 * serve as the reference where they are available, and fixed expectations cover cases such as
 * trailing blanks and unreadable words. Results are mostly compared as hex, so that arbitrary
 * bytes survive the shell and show up in failure messages.
 */
#include <gtest/gtest.h>

#include "data/streams/data_feeding.h"
#include "data/streams/ignore_receivers.h"
#include "testsupport/peer.h"
#include "xml/mime/tests/mime_test_support.h"
#include "xml/mime/text_header_decoder.h"
#include "xml/mime/transfer_decodings.h"

namespace {

using mimetest::PushLines;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // The loop variable is unsigned because a negative char would give a negative index into digits.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The body decoded by the stage that `encoding` selects, pushed in pieces of `piece` bytes.
std::string Decode(const std::string& encoding, const std::string& body, std::size_t piece = 0) {
  std::string out;
  StringReceiver target(out);
  // The selected stage is a part of this maker, so the maker has to live until all lines are
  // pushed.
  QuotedPrintableLineMaker maker;
  LineReceiver& stage = SelectTransferEncodingFlattener(maker, encoding, target);
  PushLines(stage, body, piece);
  return out;
}

TEST(QuotedPrintable, AgreesWithPythonQuopri) {
  if (!mimetest::Available("python3")) GTEST_SKIP() << "python3 not installed";
  ScratchFolder folder;
  // Lines without trailing blanks, where the RFC and quopri read alike.
  const std::vector<std::string> inputs = {
      "a=3Db\nsecond=20line\n",
      "soft=\nbreak joins lines=\n and again\n",
      "caf=C3=A9 =3d lower-case hex=c3=a9\n",
      "bad =G1 escape, lone = sign, tail =4\n",
      "=41=4\n=\n",
      "no final break=2E",
      "tabs\tinside\tare\tkept\n\n\nblank lines\n",
  };
  for (const std::string& input : inputs) {
    folder.Write("in.qp", input);
    const std::string expected =
        mimetest::Shell(folder.Path(), "python3 -c \"import quopri,sys; sys.stdout.write(quopri.decodestring(open('in.qp','rb').read()).hex())\"");
    for (std::size_t piece : {0, 1, 2, 3}) {
      std::string ours = Decode("quoted-printable", input, piece);
      std::string normalised;
      // The decoder ends lines with "\r\n" while quopri keeps the "\n" of the input, so a '\r' is
      // dropped where a '\n' follows. A '\r' elsewhere stays and would show as a difference.
      for (std::size_t i = 0; i < ours.size(); ++i)
        if (!(ours[i] == '\r' && i + 1 < ours.size() && ours[i + 1] == '\n')) normalised += ours[i];
      EXPECT_EQ(Hex(normalised), expected) << input << " / " << piece;
    }
  }
}

TEST(QuotedPrintable, TrailingBlanksAreTransportPadding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a=3Db=  \nc\n", "a=bc\r\n"},   // blanks dropped, then a soft line break
      {"ab  \ncd\t\n", "ab\r\ncd\r\n"},
      {"   \n", "\r\n"},
      {"a  b \n", "a  b\r\n"},
      {"x=4  y\n", "x=4  y\r\n"},       // a cut escape before blanks is text
  };
  // The piece sizes cut the cases at different points. With size 4, "x=4  y" arrives as "x=4 " and
  // " y": "=4" and one blank are held, and the 'y' proves both to be text. Pushed whole, the same
  // "=4" is rejected at once because a blank follows it.
  for (const Case& c : cases)
    for (std::size_t piece : {0, 1, 2, 4}) EXPECT_EQ(Decode("quoted-printable", c.in, piece), c.out) << c.in << " / " << piece;
}

TEST(TransferEncodings, Base64InAnyCaseAndOthersUnchanged) {
  const std::string data = TestPeer::Bytes(300, 7);
  const std::string encoded = Base64EncodeBytes(data);
  std::string lines;
  // 300 bytes encode to 400 characters, giving five full lines of 76 and one of 20, so groups of
  // four continue across no fewer than five line breaks.
  for (std::size_t i = 0; i < encoded.size(); i += 76) lines += encoded.substr(i, 76) + "\r\n";
  for (const char* name : {"base64", "Base64", "BASE64"})
    for (std::size_t piece : {0, 1, 7}) EXPECT_EQ(Decode(name, lines, piece), data) << name;
  // Other encodings leave "=41" undecoded, but line breaks still become "\r\n". The next case
  // shows that a last line without a break gets none added.
  EXPECT_EQ(Decode("7bit", "a\nb=41\n"), "a\r\nb=41\r\n");
  EXPECT_EQ(Decode("", "a\nb"), "a\r\nb");
  EXPECT_EQ(Decode("Quoted-Printable", "b=41\n"), "bA\r\n");
}

TEST(QDecoding, EscapesAcrossPieces) {
  std::string out;
  StringReceiver target(out);
  QDecodingDataMaker q;
  q.SetTarget(target);
  // "=4" is held until the '1' of the next piece completes 0x41, 'A'. The final '=' has nothing
  // after it and comes out unchanged at the end.
  ReceiveRange(q, std::vector<UText>{UText("=4"), UText("1_x=")});
  EXPECT_EQ(out, "A x=");
  out.clear();
  // Here the escape is spread over three pieces, and "=zz" stays text because z is no hex digit.
  ReceiveRange(q, std::vector<UText>{UText("="), UText("4"), UText("2=zz")});
  EXPECT_EQ(out, "B=zz");
}

// Records each run as charset and bytes; adjacent runs of one charset are merged, as
// Python's decode_header does.
class Runs : public MulticharsetTextReceiver {
 public:
  void Begin() override { runs.clear(); }
  DataReceiver& DefaultCharsetReceiver() override { return Open("-"); }
  DataReceiver& CharsetReceiver(UText charset) override {
    // Stands for a receiver that does not accept a charset; the decoder must then treat the word
    // as text.
    if (charset.View() == "refused") throw DataOverflow();
    return Open(charset.ToLowerStdString());
  }
  void End() override {}

  std::vector<std::pair<std::string, std::string>> runs;

 private:
  struct Run : DataReceiver {
    Runs* owner;
    std::string charset;
    void Begin() override {
      // A new entry starts only when the charset changes, so text the decoder delivers in several
      // runs, for example around a refused word, still compares as one.
      if (owner->runs.empty() || owner->runs.back().first != charset) owner->runs.emplace_back(charset, "");
    }
    void Receive(UText bytes) override { owner->runs.back().second.append(bytes.begin, bytes.Length()); }
  } run_;
  DataReceiver& Open(std::string charset) {
    // One Run object serves all runs, which works because the decoder ends a run before it asks
    // for the next receiver.
    run_.owner = this;
    run_.charset = std::move(charset);
    return run_;
  }
};

std::string Describe(const std::vector<std::pair<std::string, std::string>>& runs) {
  std::string text;
  for (const auto& [charset, bytes] : runs) text += charset + ":" + Hex(bytes) + " ";
  return text;
}

std::string DecodeHeader(const std::string& value, std::size_t piece = 0) {
  Runs runs;
  TextHeaderDecoder decoder;
  decoder.SetTarget(runs);
  decoder.Begin();
  // Piece 0 means the whole value at once; a step of 0 would keep the loop below from advancing.
  if (piece == 0) piece = value.size() ? value.size() : 1;
  for (std::size_t i = 0; i < value.size(); i += piece) decoder.Receive(UText(value.data() + i, std::min(piece, value.size() - i)));
  decoder.End();
  return Describe(runs.runs);
}

TEST(TextHeaderDecoder, AgreesWithPythonDecodeHeader) {
  if (!mimetest::Available("python3")) GTEST_SKIP() << "python3 not installed";
  ScratchFolder folder;
  const std::vector<std::string> values = {
      "abc =?utf-8?q?x_y?= =?iso-8859-1?b?6XTp?= d",
      "=?utf-8?Q?a?=  =?utf-8?Q?b?=",
      "=?utf-8?B?w6ljb2xl?=",
      "x =?us-ascii?q?=41=42?= y",
      "pre=?utf-8?q?in?=post",
      "plain text only",
      "=?UTF-8?q?a?= \t =?iso-8859-1?q?=E9?=",
      "=?utf-8?b?" + Base64EncodeBytes("a longer encoded word that crosses several pieces") + "?= end",
  };
  for (const std::string& value : values) {
    folder.Write("value", value);
    // decode_header returns str for a value without encoded words and bytes otherwise, so the
    // script encodes the former. It writes "-" for a missing charset and lower-cases names,
    // matching what Runs and Describe produce.
    const std::string expected = mimetest::Shell(folder.Path(),
        "python3 -c \"from email.header import decode_header\n"
        "import sys\n"
        "for b, c in decode_header(open('value').read()):\n"
        "  b = b.encode() if isinstance(b, str) else b\n"
        "  sys.stdout.write(((c or '-').lower()) + ':' + b.hex() + ' ')\"");
    for (std::size_t piece : {0, 1, 2, 5}) EXPECT_EQ(DecodeHeader(value, piece), expected) << value << " / " << piece;
  }
}

TEST(TextHeaderDecoder, WordsItCannotReadAreText) {
  EXPECT_EQ(DecodeHeader("=?utf-8?X?abc?= tail"), "-:" + Hex("=?utf-8?X?abc?= tail") + " ");
  EXPECT_EQ(DecodeHeader("=?refused?q?abc?="), "-:" + Hex("=?refused?q?abc?=") + " ");
  // Once the word's header is complete its text is decoded as it arrives, so a missing "?=" does
  // not turn it back into plain text.
  EXPECT_EQ(DecodeHeader("=?utf-8?q?open word"), "utf-8:" + Hex("open word") + " ");
  EXPECT_EQ(DecodeHeader("a == b =? c"), "-:" + Hex("a == b =? c") + " ");
  // 90 characters of charset are more than the decoder holds while waiting for the closing '?', so
  // it gives the bytes back as text.
  const std::string longCharset = "=?" + std::string(90, 'c') + "?q?x?=";
  EXPECT_EQ(DecodeHeader(longCharset), "-:" + Hex(longCharset) + " ");
}

TEST(TextHeaderDecoder, FoldedHeaderThroughTheMessageMaker) {
  Runs runs;
  TextHeaderDecoder decoder;
  decoder.SetTarget(runs);
  class Reader : public MessageReceiver {
   public:
    explicit Reader(DataReceiver& d) : d_(d) {}
    void Begin(StreamOffset) override {}
    DataReceiver& HeaderReceiver(StreamOffset, UText name) override {
      // The message maker hands over names in lower case, so "Subject" in the input matches here.
      return name.View() == "subject" ? d_ : IgnoreDataReceiver::Instance();
    }
    void EndOfHeader(StreamOffset) override {}
    LineReceiver& BodyReceiver(StreamOffset) override { return IgnoreLineReceiver::Instance(); }
    void End(StreamOffset) override {}

   private:
    DataReceiver& d_;
  } reader(decoder);
  mimetest::PushMessage(reader, "Subject: =?utf-8?q?one?=\r\n =?utf-8?q?_two?=\r\nX: y\r\n\r\nbody\r\n");
  // The line fold and its blank stand between two encoded words and vanish; the space in the
  // result comes from the '_' in the second word.
  EXPECT_EQ(Describe(runs.runs), "utf-8:" + Hex("one two") + " ");
}

}  // namespace
