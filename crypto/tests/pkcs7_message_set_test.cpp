/*
 * Signs content with the openssl program or the library, hands the PKCS#7 messages to message sets
 * under a policy that trusts the fixture's root, and compares the textual outcome with the
 * expected one. Bodies that touch the process-wide revocation set run in a child through
 * WithModule, so lists added in one test don't reach another. They collect mismatches in a report
 * and end it with done. Later tests take the same path from message files, and check the order and
 * filtering of digest names and the ownership of policy stores.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "crypto/asn1_integer.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/signing_digest_settings.h"
#include "crypto/client_certificate_version.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/tests/signing_fixture.h"
#include "settings/hash_set.h"
#include "testsupport/peer.h"

using namespace CryptoTest;

TEST(PKCS7MessageSet, AcceptsGoodSignaturesAndRefusesForgeries) {
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 root = m.Certificate("ca.pem");
              TrustingPolicy policy(root.get());
              std::string report;
              const auto check = [&](const std::string& label, const std::string& der, const std::string& content,
                                     const std::string& expected) {
                // A fresh set for each check keeps a signature accepted earlier from helping a
                // later message.
                PKCS7MessageSet set;
                const std::string outcome = Outcome(set, Decode(der).get(), content, policy);
                if (!Contains(outcome, expected)) report += label + ": " + outcome + "\n";
              };
              for (const char* tool : {"smime", "cms"}) {
                const std::string t = tool;
                check(t + " sha256", m.Sign(tool, "sha256"), m.content, "accepted");
                check(t + " sha384", m.Sign(tool, "sha384"), m.content, "accepted");
                std::string edited = m.content;
                // Flips one bit of the fourth byte; the length stays the same, so only the digest
                // can tell the two contents apart.
                edited[3] ^= 0x20;
                check(t + " edited", m.Sign(tool, "sha256"), edited, "NoAuthorizedSignature (");
                check(t + " stranger", m.Sign(tool, "sha256", "x"), m.content, "NoAuthorizedSignature (");
                // Signer and content are good here, so the refusal rests on the digest name alone,
                // and its full cause text is checked.
                check(t + " sha1", m.Sign(tool, "sha1"), m.content,
                      "NoAuthorizedSignature (Digest Algorithm \"sha1\" not allowed or invalid)");
              }
              // Two signers, the second outside the chain: the first is enough.
              check("two signers", m.Sign("cms", "sha256", "x", "-signer s.pem -inkey s.key"), m.content, "accepted");
              // Content included rather than detached: nothing is verified.
              check("attached", m.Sign("smime", "sha256", "s", "-nodetach"), m.content, "NoVerifiedSignature");
              return report + "done";  // a child that dies early reports nothing
            }),
            "done");
}

TEST(PKCS7MessageSet, RefusesRevokedAndExpiredVersionedSigners) {
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 root = m.Certificate("ca.pem");
              OwnedKey rootKey = m.Key("ca.key");
              TrustingPolicy policy(root.get());
              std::string report;

              // The CA revokes serial 7, the signer; serial 8 stays good.
              OwnedX509CRL crl = MakeCRL("Root", rootKey.get(), "20240101000000Z", {7});
              OwnedX509Stack issuers = StackOf({root.get()});
              CertificateRevocationSet::Instance().AddCRL(crl.get(), issuers.get());
              // One set serves all messages of this test. The version 1 signer must be refused
              // after others were accepted, so an earlier acceptance must not decide a later
              // outcome.
              PKCS7MessageSet set;
              std::string outcome = Outcome(set, Decode(m.Sign("smime", "sha256")).get(), m.content, policy);
              if (!Contains(outcome, "CertificateRevoked")) report += "revoked: " + outcome + "\n";
              outcome = Outcome(set, Decode(m.Sign("smime", "sha256", "t")).get(), m.content, policy);
              if (outcome != "accepted") report += "second: " + outcome + "\n";

              // Expired signers pass the lenient check only without a client-certificate version.
              for (long version : {0L, 1L}) {
                // Serials 20 and 21 aren't on the revocation list, so a refusal here can't come
                // from revocation; the validity ended in 2011.
                OwnedX509 old = MakeCertificate(SharedKey(), "Old", "Root", 20 + version, "20100101000000Z",
                                                "20110101000000Z");
                if (version) {
                  ASN1_INTEGER* number = MakeASN1Integer(static_cast<std::int32_t>(version));
                  OwnedX509Extension extension = MakeX509Extension(ClientCertificateVersionExtension(), false, number);
                  // The number is freed as soon as the extension exists, so the extension must
                  // hold its own encoding of it.
                  FreeASN1Integer(number);
                  AddX509Extension(old.get(), extension.get());
                }
                // Signing comes last because the signature covers the extensions; one added
                // afterwards would make the certificate fail its issuer's signature check.
                X509Certificate::Sign(old.get(), rootKey.get(), EVP_sha256());
                OwnedBIO data = NewMemoryBIO(UText(m.content));
                // PKCS7_DETACHED leaves the content out, which is why it is passed to Outcome
                // again, and PKCS7_BINARY signs the bytes without changing line ends to CRLF.
                OwnedPKCS7 p7(PKCS7_sign(old.get(), SharedKey(), nullptr, data.get(), PKCS7_DETACHED | PKCS7_BINARY));
                outcome = Outcome(set, p7.get(), m.content, policy);
                const std::string expected = version ? "NoAuthorizedSignature (" : "accepted";
                if (!Contains(outcome, expected)) report += "expired v" + std::to_string(version) + ": " + outcome + "\n";
              }
              return report + "done";  // a child that dies early reports nothing
            }),
            "done");
}

TEST(PKCS7MessageSet, CarriedListsJoinTheSetAtOnceEvenWhenTheMessageIsRefused) {
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 root = m.Certificate("ca.pem"), signer = m.Certificate("s.pem"), second = m.Certificate("t.pem");
              OwnedKey rootKey = m.Key("ca.key");
              TrustingPolicy policy(root.get());
              std::string report;
              const auto signedWith = [&](const char* who, X509_CRL* crl) {
                OwnedPKCS7 p7 = Decode(m.Sign("smime", "sha256", who, "-certfile ca.pem"));
                // The lists in a PKCS#7 message lie outside what the signer signs, so one can be
                // added after signing without breaking the signature.
                if (crl) PKCS7AddCRL(p7.get(), crl);
                return p7;
              };
              CertificateRevocationSet& global = CertificateRevocationSet::Instance();

              // A message whose own list revokes its signer: refused, and the list is kept.
              OwnedX509CRL revokesSigner = MakeCRL("Root", rootKey.get(), "20240101000000Z", {7});
              PKCS7MessageSet set;
              // The carried list must be taken in before the signer is judged; otherwise this
              // message, signed by serial 7, would pass.
              std::string outcome = Outcome(set, signedWith("s", revokesSigner.get()).get(), m.content, policy);
              if (!Contains(outcome, "CertificateRevoked")) report += "own list: " + outcome + "\n";
              if (!global.IsRevoked(signer.get(), root.get())) report += "the refused message's list was lost\n";

              // A later message of the same signer without the list stays refused.
              outcome = Outcome(set, signedWith("s", nullptr).get(), m.content, policy);
              if (!Contains(outcome, "CertificateRevoked")) report += "later message: " + outcome + "\n";

              // A newer list of the same issuer, revoking serial 8, carried by a good signer: accepted,
              // and it replaces the older list for everyone.
              OwnedX509CRL revokesSecond = MakeCRL("Root", rootKey.get(), "20250101000000Z", {8});
              // Serial 7 isn't on the newer list, so its signer is good again, but only if the
              // list of 2025 replaces that of 2024 before the check. Merging the two would still
              // refuse it.
              outcome = Outcome(set, signedWith("s", revokesSecond.get()).get(), m.content, policy);
              if (outcome != "accepted") report += "newer list: " + outcome + "\n";
              if (!global.IsRevoked(second.get(), root.get())) report += "the newer list did not join\n";
              if (global.IsRevoked(signer.get(), root.get())) report += "the older list was not replaced\n";
              return report + "done";  // a child that dies early reports nothing
            }),
            "done");
}

TEST(PKCS7MessageSet, RefusalCarriesTheCauseOnceAndCopiesKeepTheSigners) {
  PKCS7MessageSet empty;
  try {
    empty.RequireAuthorizedSignature();
    ADD_FAILURE();
  } catch (const NoVerifiedSignature& refused) {
    EXPECT_STREQ(refused.what(), "NoVerifiedSignature");
  }
  EXPECT_STREQ(NotASignedMessage().what(), "NotASignedMessage");
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 root = m.Certificate("ca.pem");
              TrustingPolicy policy(root.get());
              PKCS7MessageSet set;
              std::string report;
              std::string outcome = Outcome(set, Decode(m.Sign("smime", "sha1")).get(), m.content, policy);
              try {
                // Outcome has already reported the cause of the sha1 refusal. A second request
                // still refuses, but its Cause() must be empty so that one failure isn't reported
                // twice.
                set.RequireAuthorizedSignature();
              } catch (const NoAuthorizedSignature& again) {
                if (again.Cause()) report += "the cause was reported twice\n";
              }
              outcome = Outcome(set, Decode(m.Sign("cms", "sha256")).get(), m.content, policy);
              PKCS7MessageSet copy(set);
              // Two messages went through the set, yet the counts are one: the refused sha1
              // message leaves no signer behind.
              if (copy.VerifiedSignerCount() != 1 || copy.AuthorizedChainCount() != 1) report += "copy lost signers\n";
              PKCS7MessageSet assigned;
              assigned = copy;
              if (assigned.MessageCount() != 1 || assigned.VerifiedSignerCount() != 1) report += "assignment lost signers\n";
              return report + "done";  // a child that dies early reports nothing
            }),
            "done");
}

TEST(SigningDigestSettings, KeepsAvailableNamesAndChoosesByListOrder) {
  SigningDigestSettings settings;
  // With false as the last argument sha1 is dropped from the second list, and the remaining name
  // keeps its spelling. Lookup ignores case, so sha256 still finds SHA256.
  settings.Set(DigestAlgorithmList{"sha256", "sha1"}, DigestAlgorithmList{"sha1", "SHA256"}, false);
  EXPECT_EQ(settings.SignatureDigests().Names(), std::vector<std::string>{"SHA256"});
  EXPECT_TRUE(settings.AllowsSignatureDigest(UText("sha256")));
  EXPECT_FALSE(settings.AllowsSignatureDigest(UText("sha1")));
  // With true sha1 stays, in the order given. The second list alone decides the signature digests:
  // sha256 from the first doesn't appear.
  settings.Set(DigestAlgorithmList{"sha256"}, DigestAlgorithmList{"sha512", "sha1"}, true);
  EXPECT_EQ(settings.SignatureDigests().Names(), (std::vector<std::string>{"sha512", "sha1"}));
  settings.ResetToDefaults();
  EXPECT_EQ(settings.PreferredSignatureDigest(), "sha384");

  // Starts at the largest unsigned value, so the 0 afterwards can only come from the call. The
  // length of the value isn't checked, as ab is far too short for SHA-256.
  unsigned chosen = ~0u;
  EXPECT_TRUE(ChooseDigestByPreference(SigningDigestSettings::DefaultDownloadDigests(), UText("sha256:ab"), true, chosen));
  EXPECT_EQ(chosen, 0u);
  // A digest outside the list returns false and leaves the earlier choice untouched.
  EXPECT_FALSE(ChooseDigestByPreference(SigningDigestSettings::DefaultDownloadDigests(), UText("md5:ab"), true, chosen));
  EXPECT_EQ(chosen, 0u);
  EXPECT_EQ(FirstAvailableDigestName(DigestAlgorithmList()), "sha1");

  std::vector<OpenSSLHashValue> values(2);
  values[0].algorithm = NID_sha1;
  values[1].algorithm = NID_sha256;
  // sha1 stands first in the input, but the list prefers sha256. The result points into the
  // vector, so it is valid only while the vector isn't reallocated.
  EXPECT_EQ(FindPreferredHashValue(SigningDigestSettings::DefaultDownloadDigests(), values), &values[1]);
}

#include "crypto/signed_message_reader.h"

namespace {

// Reads `message` (a file of the fixture's folder) and names the outcome as Outcome does.
std::string ReadSigned(const Material& m, const std::string& message, SignatureAcceptancePolicy& policy) {
  PKCS7MessageSet set;
  return Verdict([&] { MakeSignedMessage(FileLocation(m.folder.File(message)), policy, set); });
}

}  // namespace

TEST(SignedMessageMaker, ReadsMultipartSignedMessagesOfBothTools) {
  EXPECT_EQ(WithModule([] {
              Material m;
              OwnedX509 root = m.Certificate("ca.pem");
              TrustingPolicy policy(root.get());
              std::string report;
              const std::string d = "cd '" + m.folder.Path() + "' && ";
              for (const char* tool : {"smime", "cms"}) {
                const std::string t = tool;
                // The edit changes the clear text but not the signature. Without -binary openssl
                // signs text with CRLF line ends, so the .lf copy verifies only if the reader
                // restores them.
                TestPeer::Run(d + "openssl " + t +
                              " -sign -md sha256 -signer s.pem -inkey s.key -in content -out " + t + ".msg 2>/dev/null"
                              " && sed 's/^signed content/signed c0ntent/' " + t + ".msg > " + t + ".edited"
                              " && tr -d '\\r' < " + t + ".msg > " + t + ".lf"
                              // The signature cut to its first three lines of Base64: no PKCS#7 decodes.
                              " && awk '/^Content-Disposition/ {sig = 1} sig && /^[A-Za-z0-9+\\/=]+$/ && ++n > 3 {next} {print}' " +
                              t + ".msg > " + t + ".damaged");
                // The digits before the type names are their lengths, as GCC and Clang give them
                // in typeid names: ReadPKCS7Failed has 15 characters and
                // PKCS7SignatureVerifyFailed 26. The damaged message fails while decoding, the
                // edited one only at verification.
                const struct {
                  std::string file, expected;
                } cases[] = {{t + ".msg", "accepted"},
                             {t + ".lf", "accepted"},
                             {t + ".edited", "NoAuthorizedSignature (26PKCS7SignatureVerifyFailed)"},
                             {t + ".damaged", "(15ReadPKCS7Failed))"},
                             {"content", "NotASignedMessage"}};
                for (const auto& c : cases) {
                  const std::string outcome = ReadSigned(m, c.file, policy);
                  if (outcome.find(c.expected) == std::string::npos) report += c.file + ": " + outcome + "\n";
                }
              }
              return report + "done";  // a child that dies early reports nothing
            }),
            "done");
}

TEST(PKCS7SignaturePolicy, StoresAreOwnedPerPolicyAndResetKeepsTheCallback) {
  OwnedX509 root = SelfSigned("Root", 1), other = SelfSigned("Other", 2);
  PKCS7SignaturePolicy policy;
  SignaturePolicy::AddTrustedCertificate(policy, root.get());
  SignaturePolicy::AddTrustedCertificate(policy, root.get());
  SignaturePolicy::AddTrustedCertificate(policy, nullptr);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(policy.Store())), 1);

  PKCS7SignaturePolicy copy(policy);
  // Added to the copy only: the original must not see it, while the root added before copying is
  // present in both.
  SignaturePolicy::AddTrustedCertificate(copy, other.get());
  EXPECT_FALSE(X509Store::Contains(policy.Store(), other.get()));
  EXPECT_TRUE(X509Store::Contains(copy.Store(), root.get()));

  SetLenientVerifyCallback(copy);
  // A new X509_STORE has no verify callback of its own, so a reset that lost this one would fall
  // back to the library's default result for each certificate.
  PKCS7SignaturePolicy::ResetStore(copy);
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(copy.Store())), 0);
  EXPECT_EQ(X509_STORE_get_verify_cb(copy.Store()), &AgentVerifyCallback);
}
