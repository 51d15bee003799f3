// The S/MIME writers and the multiple-signature signing utilities, their messages checked by
// the openssl program and their signer infos by the system's own multiple-signature check.
#include <gtest/gtest.h>

#include <regex>

#include "crypto/multiple_signature_signing.h"
#include "crypto/multiple_signatures.h"
#include "crypto/smime_writer.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "data/streams/data_feeding.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

namespace {

const std::string kContent = "first line\r\nsecond line\r\n";

// What openssl says of the message in `file`, and of the same message with the first byte
// of `content` in it changed.
std::string VerifyBothWays(const Material& m, const std::string& file, const std::string& content) {
  // `-purpose any` keeps openssl from refusing the signer over its certificate's purpose, so that
  // the outcome rests on the chain to ca.pem and on the signature. Error output is merged in at
  // each call because openssl prints its verdict there.
  const std::string verify = "openssl smime -verify -CAfile ca.pem -purpose any -out /dev/null -in ";
  std::string message = ReadAll(m.folder.File(file));
  std::string verdict = TestPeer::Run("cd '" + m.folder.Path() + "' && " + verify + file + " 2>&1");
  const std::size_t at = message.find(content);
  if (at == std::string::npos) return "content not in the message";
  // One changed bit in the content, such as "first" becoming "girst" (0x66 to 0x67), leaves
  // headers, boundaries and signature intact. Only the digest can then make openssl refuse the
  // message.
  message[at] ^= 1;
  WriteAll(m.folder.File("tampered"), message);
  const std::string tampered = TestPeer::Run("cd '" + m.folder.Path() + "' && " + verify + "tampered 2>&1");
  // If the changed message isn't refused, openssl's own output goes into the result, so the failed
  // comparison shows what it said.
  return verdict + (Contains(tampered, "Verification failure") ? "tampered refused" : "tampered: " + tampered);
}

// The line break belongs to openssl's output, and the rest is added by VerifyBothWays.
const std::string kVerified = "Verification successful\ntampered refused";

TEST(SMIMEWriter, StreamedMessagesVerifyAndShareTheWritersBoundary) {
  const Material m;
  // The work is done inside WithModule and comes back as one string. Each failed check appends a
  // short word to the report, so the comparison passes only if nothing but the two openssl results
  // is in it.
  EXPECT_EQ(WithModule([&] {
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key");
              SignedDataWriter writer;
              std::string report, first, second;
              const std::string other = "another message\r\n";
              for (std::string* message : {&first, &second}) {
                const std::string& content = message == &first ? kContent : other;
                StringReceiver target(*message);
                // Begin comes in two forms that must be called in this order: the first sets
                // target, certificate, key and digest, the second starts the message. Running the
                // pair again on the same writer produces the second message.
                writer.Begin(target, certificate.get(), key.get(), UText("sha256"), nullptr);
                writer.Begin();
                // Pieces of seven bytes don't line up with the lines. The 25 bytes of kContent
                // arrive as 7, 7, 7 and 4, and the 17 bytes of the other text as 7, 7 and 3, so
                // the result must not depend on how the content is cut.
                for (std::size_t at = 0; at < content.size(); at += 7) writer.Receive(UText(content.substr(at, 7)));
                writer.End();
              }
              // The boundary is read once, after both messages are finished, and then looked for
              // in each. The test thus fails if the writer changes it between messages.
              const std::string boundary(writer.Boundary().View());
              const std::string head =
                  "MIME-Version: 1.0\r\nContent-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
                  "micalg=sha256; boundary=\"" + boundary + "\"\r\n\r\nThis is an S/MIME signed message\r\n\r\n--" +
                  boundary + "\r\n";
              if (boundary.size() != 32) report += "boundary length|";
              for (const std::string* message : {&first, &second}) {
                const std::string& content = message == &first ? kContent : other;
                // rfind with position 0 tests only the start of the message, so the headers, the
                // content and the delimiter after it must follow each other with nothing in
                // between.
                if (message->rfind(head + content + "\r\n--" + boundary + "\r\n", 0) != 0) report += "head|";
                if (!UText::EndsWith(UText(*message), UText("\n\r\n\r\n--" + boundary + "--\r\n"))) report += "tail|";
              }
              WriteAll(m.folder.File("first.eml"), first);
              WriteAll(m.folder.File("second.eml"), second);
              report += VerifyBothWays(m, "first.eml", kContent) + "|" + VerifyBothWays(m, "second.eml", other);
              return report;
            }),
            kVerified + "|" + kVerified);
}

TEST(SMIMEWriter, EmptyContentAndAnUnknownDigest) {
  const Material m;
  EXPECT_EQ(WithModule([&] {
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key");
              std::string message, report;
              StringReceiver target(message);
              PKCS7Signer signer;
              signer.Prepare(target, certificate.get(), key.get(), UText("SHA-256"), nullptr);
              // No Receive comes between Begin and End. The content part is then empty, with one
              // boundary line directly following the other, and openssl must still verify it.
              signer.Begin();
              signer.End();
              const std::string boundary(signer.Boundary().View());
              // The digest name is found in this spelling, yet the header repeats it as given and
              // doesn't turn it into "sha256".
              if (!Contains(message, "micalg=SHA-256;")) report += "micalg not as given|";
              if (!Contains(message, "--" + boundary + "\r\n\r\n--" + boundary + "\r\n")) report += "empty part|";
              WriteAll(m.folder.File("empty.eml"), message);
              report += TestPeer::Run("cd '" + m.folder.Path() +
                                      "' && openssl smime -verify -CAfile ca.pem -purpose any -out /dev/null -in "
                                      "empty.eml 2>&1");
              // Prepare stands outside the try because it accepts the unknown name; the refusal
              // comes from Begin, once the digest is needed. The signer and target of the finished
              // message are used again.
              signer.Prepare(target, certificate.get(), key.get(), UText("sha-257"), nullptr);
              try {
                signer.Begin();
                report += "began without a digest";
              } catch (const NewDigestBIOFailed&) {
              }
              return report;
            }),
            "Verification successful\n");
}

TEST(SMIMEWriter, OneShotMessagesQuoteTheirDigestList) {
  const Material m;
  EXPECT_EQ(WithModule([&] {
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key");
              std::string report;
              // The micalg text comes from the digest list passed to WriteSMIMESigned and not from
              // the signature, which uses SHA-256 in each case. SHA-512 is left out of the text,
              // so the third case names SHA384 alone, and an empty list gives empty quotes.
              const struct {
                IntSet digests;
                const char* micalg;
              } cases[] = {{IntSet::FromOne(NID_sha256), "micalg=\"SHA256\";"},
                           {IntSet::FromTwo(NID_sha1, NID_sha256), "micalg=\"SHA1,SHA256\";"},
                           {IntSet::FromTwo(NID_sha512, NID_sha384), "micalg=\"SHA384\";"},
                           {IntSet(), "micalg=\"\";"}};
              std::string boundaries;
              for (const auto& c : cases) {
                HashSet hashes;
                hashes.SetAlgorithms(IntSet::FromOne(NID_sha256));
                DataReceiver::ReceiveWhole(hashes, UText(kContent));
                OwnedPKCS7 p7 = MakeDetachedSignature(certificate.get(), key.get(), hashes, nullptr, UText(), false);
                std::string message;
                StringReceiver target(message);
                WriteSMIMESigned(target, UText(kContent), p7.get(), c.digests);
                if (!Contains(message, c.micalg)) report += std::string("missing ") + c.micalg + "|";
                std::smatch found;
                // The one-shot form has four dashes followed by 32 hex digits, unlike the
                // streaming writer's 32 characters in all. The capture leaves out the quotes, so
                // the boundary can be used for the tail check.
                if (!std::regex_search(message, found, std::regex("boundary=\"(----[0-9a-f]{32})\"\r\n")))
                  report += "boundary form|";
                const std::string boundary = found[1];
                // The boundaries seen so far are kept in one string and searched, so each message
                // must bring a fresh one. The streaming writer, in contrast, keeps its boundary
                // from message to message.
                if (boundaries.find(boundary) != std::string::npos) report += "boundary reused|";
                boundaries += boundary;
                if (!UText::EndsWith(UText(message), UText("\n\r\n--" + boundary + "--\r\n"))) report += "tail|";
                WriteAll(m.folder.File("oneshot.eml"), message);
                // Only the first two cases list SHA-256, so openssl runs for those two and the
                // expected text holds two results.
                if (c.digests.Contains(NID_sha256)) report += VerifyBothWays(m, "oneshot.eml", kContent) + "|";
              }
              return report;
            }),
            kVerified + "|" + kVerified + "|");
}

TEST(SMIMEWriter, TextsAndTextFilesAreSignedInTheirCRLFForm) {
  const Material m;
  // This text mixes a lone LF, a lone CR and a CRLF, and has no line end after the last word. Each
  // of the three must come out as one CRLF, without doubling the one already there:
  // "one\r\ntwo\r\nthree\r\nfour".
  WriteAll(m.folder.File("lf.txt"), "one\ntwo\rthree\r\nfour");
  WriteAll(m.folder.File("crlf.txt"), kContent);
  EXPECT_EQ(WithModule([&] {
              OwnedX509 certificate = m.Certificate("s.pem");
              OwnedKey key = m.Key("s.key");
              const SignerList signers{{certificate.get(), IntSet::FromOne(NID_sha256)}};
              std::string report;
              const AutoUString<UTF8> text(UText("one\ntwo\rthree\r\nfour"));
              const AutoUString<UTF8> message =
                  SignTextToSMIME(text, certificate.get(), IntSet::FromOne(NID_sha256), key.get(), nullptr, UText(), false);
              WriteAll(m.folder.File("text.eml"), std::string(message.AsUText().View()));
              // The search text runs on into the delimiter. It is found only if nothing, such as
              // an added line end, stands between "four" and the CRLF that leads into the
              // boundary.
              report += VerifyBothWays(m, "text.eml", "one\r\ntwo\r\nthree\r\nfour\r\n--") + "|";
              SignTextFileToSMIMEFile(FileLocation(m.folder.File("lf.txt")), FileLocation(m.folder.File("lf.eml")),
                                      signers, key.get(), nullptr, nullptr, false);
              report += VerifyBothWays(m, "lf.eml", "one\r\ntwo\r\nthree\r\nfour") + "|";
              // This file already has CRLF line ends, so its content must turn up in the message
              // unchanged.
              SignFileToSMIMEFile(FileLocation(m.folder.File("crlf.txt")), FileLocation(m.folder.File("crlf.eml")),
                                  signers, key.get(), nullptr, nullptr, false);
              report += VerifyBothWays(m, "crlf.eml", kContent);
              return report;
            }),
            kVerified + "|" + kVerified + "|" + kVerified);
}

// The signer infos of a signature, each with the multiple-signatures references it carries.
std::string SignerSummary(PKCS7* p7, const IntSet& allowed) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  STACK_OF(X509)* certificates = PKCS7SignedContent(p7)->cert;
  std::string summary;
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, i);
    X509_ALGOR* digest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(signer, nullptr, &digest, nullptr);
    int references = 0;
    // A signer info without signed attributes has a null stack, for which the count is -1. The
    // loop is then skipped and the number of references stays 0.
    for (int a = 0; a < sk_X509_ATTRIBUTE_num(signer->auth_attr); ++a)
      references += IsMultipleSignaturesAttribute(sk_X509_ATTRIBUTE_value(signer->auth_attr, a));
    bool accepted = false;
    try {
      // A refusal can come as false or as an exception, and both end up as the same mark. An
      // accepted signer info with one reference reads "SHA1:1 ", a refused one "SHA1:1! ".
      accepted = VerifyMultipleSignatures(signers, signer, allowed, certificates);
    } catch (const VerifyMultiSignaturesFailed&) {
    }
    summary += std::string(OBJ_nid2sn(OBJ_obj2nid(digest->algorithm))) + ":" + std::to_string(references) +
               (accepted ? "" : "!") + " ";
  }
  return summary;
}

TEST(MultipleSignatureSigning, EachSignerInfoNamesThoseOfOtherDigests) {
  const Material m;
  // A renewed certificate of the signer: every signer of one signature uses the one key, and
  // the check ties each reference to a signer info of the same subject.
  TestPeer::Run("cd '" + m.folder.Path() +
                "' && openssl req -new -key s.key -subj /CN=Signer 2>/dev/null | openssl x509 -req -CA ca.pem -CAkey "
                "ca.key -set_serial 9 -days 30 -out s2.pem 2>/dev/null");
  EXPECT_EQ(WithModule([&] {
              OwnedX509 s = m.Certificate("s.pem"), t = m.Certificate("s2.pem");
              OwnedKey key = m.Key("s.key");
              const IntSet both = IntSet::FromTwo(NID_sha1, NID_sha256);
              // In the first case one certificate with two digests gives two signer infos that
              // name each other. In the second, both use SHA-256, so neither names the other. In
              // the third, SHA-512 isn't among the hashed digests and gets no signer info; the
              // remaining three name two others each, which makes six references. The certificate
              // in two of its entries is carried once, so the count is 2.
              const struct {
                SignerList signers;
                IntSet hashed;
                int certificates;
              } cases[] = {
                  {{{s.get(), both}}, both, 1},
                  {{{s.get(), IntSet::FromOne(NID_sha256)}, {t.get(), IntSet::FromOne(NID_sha256)}}, both, 2},
                  {{{s.get(), both}, {t.get(), IntSet::FromOne(NID_sha384)}, {s.get(), IntSet::FromOne(NID_sha512)}},
                   IntSet::FromThree(NID_sha1, NID_sha256, NID_sha384), 2},
              };
              std::string report;
              for (const auto& c : cases) {
                HashSet hashes;
                // The algorithms are set before the content goes in, since the set can hash only
                // for digests it already knows of. This also fixes which digests the signing step
                // finds later.
                hashes.SetAlgorithms(c.hashed);
                DataReceiver::ReceiveWhole(hashes, UText(m.content));
                OwnedPKCS7 p7 = MakeDetachedSignature(c.signers, key.get(), hashes, nullptr, UText(), false);
                report += SignerSummary(p7.get(), c.hashed);
                report += std::to_string(sk_X509_num(PKCS7SignedContent(p7.get())->cert));
                const std::string der = WritePKCS7ToString(p7.get());
                // Counts the references a second time in openssl's own dump of the DER, so the
                // numbers don't rest only on the code that also reads the attributes.
                const std::string parsed = TestPeer::RunWithStdin("openssl asn1parse -inform DER", der);
                std::size_t found = 0;
                for (std::size_t at = 0; (at = parsed.find(":id-smime-aa-signatureType", at)) != std::string::npos;
                     ++at)
                  ++found;
                report += " asn1parse " + std::to_string(found) + "|";
              }
              return report;
            }),
            "SHA1:1 SHA256:1 1 asn1parse 2|"
            "SHA256:0 SHA256:0 2 asn1parse 0|"
            "SHA1:2 SHA256:2 SHA384:2 2 asn1parse 6|");
}

TEST(MultipleSignatureSigning, OmittingCertificatesDropsTheExtrasToo) {
  const Material m;
  EXPECT_EQ(WithModule([&] {
              OwnedX509 s = m.Certificate("s.pem"), ca = m.Certificate("ca.pem");
              OwnedKey key = m.Key("s.key");
              OwnedX509Stack extra = StackOf({ca.get()});
              HashSet hashes;
              hashes.SetAlgorithms(IntSet::FromOne(NID_sha256));
              DataReceiver::ReceiveWhole(hashes, UText(m.content));
              // The same certificate is listed twice but carried once. With the CA as an extra
              // that makes 2, and with omit set both the signer's and the extra certificate are
              // gone.
              const SignerList twice{{s.get(), IntSet::FromOne(NID_sha256)}, {s.get(), IntSet::FromOne(NID_sha256)}};
              std::string report;
              for (bool omit : {false, true}) {
                OwnedPKCS7 p7 = MakeDetachedSignature(twice, key.get(), hashes, extra.get(), UText("site"), omit);
                STACK_OF(X509)* carried = PKCS7SignedContent(p7.get())->cert;
                // The stack may be null when no certificates are carried, and sk_X509_num would
                // give -1 for it, so that case is written as 0.
                report += std::to_string(carried ? sk_X509_num(carried) : 0) + " ";
              }
              try {
                // A newly made certificate holds no public key, so signing is refused. The
                // exception's message goes into the report and is compared word for word.
                OwnedX509 keyless = NewX509();
                MakeDetachedSignature(keyless.get(), key.get(), hashes, nullptr, UText(), false);
              } catch (const ExceptionPL& refused) {
                report += std::string(refused.GetMessage().View());
              }
              return report;
            }),
            "2 0 Could not find public keys in signing certificate.");
}

TEST(MultipleSignatureSigning, DigestSetsFromNames) {
  // "all" is matched by case, since "ALL" gives an empty set, while a digest name may be in
  // capitals and may carry a prefix such as "rsa-" or "pgp-". An unknown name like "md4" yields an
  // empty set and no exception.
  const struct {
    const char* name;
    IntSet expected;
  } cases[] = {{"all", IntSet::FromTwo(NID_sha1, NID_sha256)}, {"ALL", IntSet()},
               {"SHA-256", IntSet::FromOne(NID_sha256)},       {"rsa-sha1", IntSet::FromOne(NID_sha1)},
               {"pgp-sha384", IntSet::FromOne(NID_sha384)},    {"md4", IntSet()}};
  for (const auto& c : cases) EXPECT_EQ(DigestSetFromName(UText(c.name)), c.expected) << c.name;
}

TEST(MultipleSignatureSigning, SignStringVerifiesWithTheOpenSSLProgram) {
  const Material m;
  OwnedKey key = m.Key("s.key");
  // The inputs are empty, 29 bytes and 5000 bytes long, so signing no data at all must work too.
  // The size is printed on failure to show which one it was.
  for (const std::string& data : {std::string(), m.content, TestPeer::Bytes(5000, 3)}) {
    WriteAll(m.folder.File("data"), data);
    WriteAll(m.folder.File("sig"), OpenSSLUtility::SignString(UText(data), key.get(), EVP_sha256()));
    EXPECT_EQ(TestPeer::Run("cd '" + m.folder.Path() +
                            "' && openssl x509 -in s.pem -pubkey -noout > pub.pem && openssl dgst -sha256 -verify "
                            "pub.pem -signature sig data 2>&1"),
              "Verified OK\n")
        << data.size();
  }
  // Reads the pub.pem that the loop above left in the folder, so this has to come after it. A key
  // with only its public half can't sign and must raise the exception.
  OwnedKey publicOnly = ReadPublicKey(NewMemoryBIO(UText(TestPeer::Run("cd '" + m.folder.Path() +
                                                                          "' && cat pub.pem"))).get());
  EXPECT_THROW(OpenSSLUtility::SignString(UText("x"), publicOnly.get(), EVP_sha256()), OpenSSLUtility::SignStringFailed);
}

}  // namespace

namespace {

TEST(SMIMEWriter, SignatureBase64ComesInTheOpenSSLProgramsLines) {
  const Material m;
  const std::string der = m.Sign("smime", "sha256");
  OwnedPKCS7 p7 = Decode(der);
  std::string text;
  StringReceiver target(text);
  WritePKCS7Base64(target, p7.get());
  // openssl puts 64 characters on a line, so a text of more than 128 spans several lines and the
  // comparison below really covers the line breaks.
  EXPECT_GT(text.size(), 128u);
  // The expected text is made from the original DER, the other from the decoded message. They
  // agree only if encoding the message again gives back the same bytes, and if the last line end
  // matches too.
  EXPECT_EQ(text, TestPeer::RunWithStdin("openssl base64", der));
}

}  // namespace
