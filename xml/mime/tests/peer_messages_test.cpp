// Messages made by real peers (Python's email package, openssl smime -sign) read back into
// the same parts.
#include <gtest/gtest.h>

#include "data/streams/data_feeding.h"
#include "data/streams/ignore_receivers.h"
#include "xml/mime/masthead_maker.h"
#include "xml/mime/media_type.h"
#include "xml/mime/message_parts.h"
#include "xml/mime/tests/mime_test_support.h"
#include "xml/mime/transfer_decodings.h"

namespace {

// Two lower-case digits per byte, the form Python's bytes.hex() prints. The unsigned char keeps
// bytes from 0x80 up from giving a negative index.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Drops a CR only where an LF follows: "a\r\nb\rc" becomes "a\nb\rc".
std::string WithoutCR(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Splits every multipart body and decodes every leaf by its Content-Transfer-Encoding.
class Leaves : public MessagePartReceiver {
 public:
  struct Leaf {
    std::int32_t code;
    std::string bytes;
  };

  // Without this, a part with no encoding header would be decoded by the encoding of the part
  // before it.
  void Begin(StreamOffset) override { encoding_.clear(); }
  DataReceiver& HeaderReceiver(StreamOffset, UText name) override {
    // Header names arrive in lower case, so one plain comparison is enough.
    if (name.View() != "content-transfer-encoding") return IgnoreDataReceiver::Instance();
    // If the header is repeated, the last value counts; otherwise the values would run together.
    encoding_.clear();
    return encodingText_;
  }
  LineReceiver& BodyReceiver(StreamOffset) override {
    leaves.push_back({code_, ""});
    // output_ writes straight into the newest leaf. The push_back may move the older leaves, so
    // the receiver is built again after it and not kept from the part before.
    output_.emplace(leaves.back().bytes);
    return SelectTransferEncodingFlattener(decoder_, encoding_, *output_);
  }
  bool SplitsBody(StreamOffset, std::int32_t code) override {
    // SplitsBody is asked before BodyReceiver, which has no code of its own and takes it from
    // here.
    code_ = code;
    // 5 is the multipart type, so 20480 to 24575 are split. A message/rfc822 body, 24576, stays
    // one leaf.
    return code / 4096 == 5;
  }
  void EndOfSplitBody(StreamOffset, std::int32_t code) override { splitCodes.push_back(code); }
  MessageSplitterFactory& SplitterFactory(std::int32_t) override { return factory_; }

  std::vector<Leaf> leaves;
  std::vector<std::int32_t> splitCodes;

 private:
  std::string encoding_;
  // Bound to encoding_, so it has to be declared after it.
  StringReceiver encodingText_{encoding_};
  std::int32_t code_ = 0;
  QuotedPrintableLineMaker decoder_;
  std::optional<StringReceiver> output_;
  DigestSplitterFactory factory_;
};

TEST(PeerMessages, PythonEmailMessageSplitsIntoItsParts) {
  if (!mimetest::Available("python3")) GTEST_SKIP() << "python3 not installed";
  ScratchFolder folder;
  // The message mixes an alternative pair, a binary attachment holding every byte value,
  // quoted-printable text with non-ASCII characters, and a forwarded message. For each leaf the
  // script prints the type and the decoded bytes in hex, to be matched line by line.
  const std::string script =
      "from email.message import EmailMessage\n"
      "import sys\n"
      "m = EmailMessage(); m['Subject'] = 't'\n"
      "m.set_content('plain text\\nline 2\\n')\n"
      "m.add_alternative('<p>html</p>\\n', subtype='html')\n"
      "m.make_mixed()\n"
      "m.add_attachment(bytes(range(256)) * 3, maintype='application', subtype='octet-stream', filename='a.bin')\n"
      "m.add_attachment('caf\\u00e9 =\\u00fcn\\u00efc\\u00f6d\\u00e9 long line ' * 6 + '\\n', subtype='plain', charset='utf-8', cte='quoted-printable')\n"
      "inner = EmailMessage(); inner['Subject'] = 'inner'; inner.set_content('forwarded\\n')\n"
      "m.add_attachment(inner)\n"
      "open('m.eml', 'wb').write(bytes(m).replace(b'\\n', b'\\r\\n') if sys.argv[1] == 'crlf' else bytes(m))\n"
      "for p in m.walk():\n"
      "  if not p.is_multipart(): print(p.get_content_type(), (p.get_payload(decode=True) or p.as_bytes()).hex())\n";
  folder.Write("make.py", script);
  for (const char* ends : {"lf", "crlf"}) {
    // An empty listing means that the script failed; the assertion keeps it from being compared.
    const std::string listing = mimetest::Shell(folder.Path(), std::string("python3 make.py ") + ends);
    ASSERT_FALSE(listing.empty());
    const std::string message = mimetest::ReadFile(folder.Path() + "/m.eml");
    for (std::size_t piece : {0, 1, 3, 64}) {
      Leaves leaves;
      MessagePartMaker maker(leaves);
      mimetest::PushMessage(maker, message, piece);
      std::string ours;
      for (const auto& leaf : leaves.leaves) {
        // 16384 is 4 * 4096, the code of the binary attachment. Its bytes are compared as they
        // are, since removing a CR there would change data and not a line end.
        const bool binary = leaf.code == 16384;
        // Python keeps "\n" line ends in text; the flattener joins lines with CR LF.
        std::string type = std::string(MediaType::Name(leaf.code / 4096).View()) + "/" + std::string(MediaType::SubtypeName(leaf.code).View());
        // Python prints types in lower case, so the names from MediaType are brought to the same
        // form.
        for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (type == "message/rfc822") continue;  // Python lists the forwarded message's own leaf
        ours += type + " " + Hex(binary ? leaf.bytes : WithoutCR(leaf.bytes)) + "\n";
      }
      std::string theirs;
      std::size_t pos = 0;
      while (pos < listing.size()) {
        const std::size_t end = listing.find('\n', pos);
        const std::string line = listing.substr(pos, end - pos);
        // The listing comes from print, so its last line ends with a line break too, and find
        // gives a position for each line.
        pos = end + 1;
        if (line.starts_with("text/plain 666f7277617264")) continue;  // the forwarded message's leaf
        theirs += line + "\n";
      }
      EXPECT_EQ(ours, theirs) << ends << " / " << piece;
      // The alternative lies inside the mixed body and so ends first.
      EXPECT_EQ(leaves.splitCodes, (std::vector<std::int32_t>{MediaType::kMultipartAlternative, MediaType::kMultipartMixed}));
    }
  }
}

// Makes a throwaway key and certificate and signs `content` (a MIME entity) with them.
class Signer {
 public:
  // Leaves available_ false when openssl is missing or cannot make the certificate; the tests then
  // skip instead of failing.
  Signer() {
    available_ = mimetest::Available("openssl");
    if (!available_) return;
    int status = 0;
    mimetest::Shell(folder_.Path(),
                    "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1 -subj /CN=mime-test "
                    ">/dev/null 2>&1",
                    &status);
    available_ = status == 0;
  }
  bool Available() const { return available_; }
  // Each call overwrites the files of the one before; the result is returned as a string, so
  // earlier results stay usable.
  std::string Sign(const std::string& content) {
    folder_.Write("content.eml", content);
    mimetest::Shell(folder_.Path(), "openssl smime -sign -in content.eml -signer cert.pem -inkey key.pem -out signed.eml");
    return mimetest::ReadFile(folder_.Path() + "/signed.eml");
  }
  // True when openssl accepts `signature` (a DER PKCS#7) over exactly `content`.
  bool Verifies(const std::string& content, const std::string& signature) {
    // With -binary the content is checked byte for byte, without line end conversion. The
    // certificate is self-signed, so -noverify leaves out its chain; the signature over the
    // content is still checked.
    folder_.Write("detached.bin", content);
    folder_.Write("sig.der", signature);
    int status = -1;
    mimetest::Shell(folder_.Path(),
                    "openssl smime -verify -binary -inform DER -in sig.der -content detached.bin -noverify -out /dev/null "
                    ">/dev/null 2>&1",
                    &status);
    return status == 0;
  }
  const std::string& Path() const { return folder_.Path(); }

 private:
  ScratchFolder folder_;
  bool available_ = false;
};

// The body of a signature part (its own headers, an empty line, base64), decoded.
std::string SignatureBytes(const std::string& part) {
  // A signature part is itself a small message, so it is read as one: its encoding header selects
  // the decoder, and the body comes out as the DER bytes.
  class Reader : public MessageReceiver {
   public:
    void Begin(StreamOffset) override {}
    DataReceiver& HeaderReceiver(StreamOffset, UText name) override {
      if (name.View() == "content-transfer-encoding") return encodingText;
      return IgnoreDataReceiver::Instance();
    }
    void EndOfHeader(StreamOffset) override {}
    LineReceiver& BodyReceiver(StreamOffset) override { return SelectTransferEncodingFlattener(decoder, encoding, output); }
    void End(StreamOffset) override {}
    std::string encoding, bytes;
    // The receivers write into encoding and bytes, which therefore have to be declared first.
    StringReceiver encodingText{encoding}, output{bytes};
    QuotedPrintableLineMaker decoder;
  } reader;
  mimetest::PushMessage(reader, part);
  return reader.bytes;
}

class OpenSSLVerifier : public MastheadVerifier {
 public:
  explicit OpenSSLVerifier(Signer& signer) : signer_(signer) {}
  void Verify(const std::vector<SignedLayer>& layers, const MastheadContent&) const override {
    // Without this check, an empty list would pass the loop below and count as verified.
    if (layers.empty()) throw NotAMasthead();
    // Every layer has to hold: one bad signature refuses the whole masthead.
    for (const SignedLayer& layer : layers)
      if (!signer_.Verifies(layer.signedContent, SignatureBytes(layer.signature))) throw NotAMasthead();
  }

 private:
  // Being a reference, it lets the const Verify call Verifies, which writes files into the
  // signer's folder.
  Signer& signer_;
};

// All lines end with CR LF, so signing does not change the text by converting line ends, and the
// signed content can be compared with it directly.
const char kMasthead[] =
    "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"m-b\"\r\n"
    "X-Site-Name: Example\r\n"
    "\r\n"
    "--m-b\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "first part\r\n"
    "--m-b\r\n"
    "\r\n"
    "second\r\n"
    "part\r\n"
    "--m-b--\r\n";

TEST(PeerMessages, MastheadInsideOpenSSLSignatures) {
  Signer signer;
  if (!signer.Available()) GTEST_SKIP() << "openssl not usable";
  const std::string once = signer.Sign(kMasthead);
  // The complete signed message, headers and signature included, becomes the content of the second
  // signature.
  const std::string twice = signer.Sign(once);
  OpenSSLVerifier verifier(signer);
  for (const auto& [message, layers] : {std::pair{once, 1u}, std::pair{twice, 2u}}) {
    const UnverifiedMasthead masthead = MastheadMaker::Read(message);
    ASSERT_EQ(masthead.Layers().size(), layers);
    // The subtype may be written with or without "x-" in front, so just the end is compared.
    EXPECT_TRUE(masthead.Layers()[0].protocol.ends_with("pkcs7-signature"));
    EXPECT_FALSE(masthead.Layers()[0].micalg.empty());
    const MastheadContent& content = masthead.Open(verifier);
    // Parts are raw here, headers and CR LF included. The second part has no headers and therefore
    // starts with the empty line that would end them.
    EXPECT_EQ(content.parts, (std::vector<std::string>{"Content-Type: text/plain\r\n\r\nfirst part", "\r\nsecond\r\npart"}));
    // The headers of the innermost layer only.
    ASSERT_EQ(content.headers.size(), 1u);
    EXPECT_EQ(content.headers[0].first, "x-site-name");
    EXPECT_EQ(content.headers[0].second, "Example");
  }
  // The content bytes the signature covers are exactly the entity that was signed.
  EXPECT_EQ(MastheadMaker::Read(once).Layers()[0].signedContent, kMasthead);
}

TEST(PeerMessages, TamperedMastheadDoesNotOpen) {
  Signer signer;
  if (!signer.Available()) GTEST_SKIP() << "openssl not usable";
  std::string signedMessage = signer.Sign(kMasthead);
  const std::size_t at = signedMessage.find("first part");
  ASSERT_NE(at, std::string::npos);
  // One letter changes and the length does not, so the message still reads well and the signature
  // alone can show the change.
  signedMessage[at] = 'F';
  const UnverifiedMasthead masthead = MastheadMaker::Read(signedMessage);
  OpenSSLVerifier verifier(signer);
  // Read succeeded on the changed message because it checks structure, not signatures; the refusal
  // comes when the verifier runs in Open.
  EXPECT_THROW(masthead.Open(verifier), NotAMasthead);
}

}  // namespace
