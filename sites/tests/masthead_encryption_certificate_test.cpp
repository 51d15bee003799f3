// The encryption certificate of action-site mastheads signed with openssl smime -sign by
// signers of the test deployment: read from accepted mastheads only, and refused when an
// indirect revocation list of the masthead's own authority names it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <openssl/pem.h>

#include "crypto/asn1_time.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/indirect_revocation.h"
#include "crypto/openssl/bio.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_stack.h"
#include "sites/masthead_encryption_certificate.h"
#include "sites/testing/test_pki.h"

namespace {

using SitesTest::TestPKI;

struct Signers {
  Signers() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("encsigner", "/O=Test Org/CN=Encryption Site Signer/name=Server:server.example", "registrar384", 201);
    pki.Issue("enccert", "/O=Test Org/CN=Report Encryption", "registrar384", 202);
    pki.Issue("encstranger", "/O=Test Org/CN=Stranger/name=Server:server.example", "foreignregistrar", 203);
  }
};

TestPKI& PKI() {
  static const Signers signers;
  return TestPKI::Instance();
}

// An action-site masthead body, with the certificate part when `certificatePem` is given.
std::string MastheadBody(const std::string& certificatePem) {
  std::string body =
      "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
      "X-Tarnel-Site-Name: ActionSite\r\n"
      "Organization: Test Org\r\n"
      "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather?id=1\r\n"
      "\r\n--mh\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "Welcome to the site.\r\n";
  if (!certificatePem.empty())
    body += "--mh\r\nContent-Type: text/plain\r\nContent-ID: Encryption-Certificate\r\n\r\n" + certificatePem;
  return body + "\r\n--mh--\r\n";
}

std::string Signed(const std::string& body, const std::string& signer = "encsigner",
                   const std::string& registrar = "registrar384") {
  return PKI().Sign(body, signer, {registrar});
}

// "read", or the name of what the read threw.
std::string Outcome(const std::string& masthead, OwnedX509* read = nullptr) {
  try {
    OwnedX509 certificate = ReadMastheadEncryptionCertificateFromText(UText(masthead));
    if (read) *read = std::move(certificate);
    return "read";
  } catch (const NoAuthorizedSignature&) {
    return "NoAuthorizedSignature";
  } catch (const NoEncryptionCertificateFound&) {
    return "NoEncryptionCertificateFound";
  } catch (const CertificateIndirectlyRevoked&) {
    return "CertificateIndirectlyRevoked";
  }
}

// A list of `signer` (with `supporting` carried, when given) whose indirect list names the
// serial of `revoked` under its issuer, issued `age` seconds ago.
OwnedX509CRL IndirectList(const std::string& signer, X509* revoked, STACK_OF(X509) * supporting, long age) {
  OwnedX509 signerCertificate = PKI().Certificate(signer);
  OwnedX509CRL crl = NewX509CRL();
  X509_CRL_set_version(crl.get(), 1);
  SetCRLIssuerName(crl.get(), X509_get_subject_name(signerCertificate.get()));
  OwnedASN1Time now(ASN1_TIME_set(nullptr, std::time(nullptr) - age));
  SetCRLLastUpdate(crl.get(), now.get());

  SitesTest::AddIndirectListNaming(crl.get(), revoked, age);
  if (supporting) AddCrlSupportingCertificates(crl.get(), supporting);
  OwnedKey key = PKI().Key(signer);
  SignCRL(crl.get(), key.get(), EVP_sha256());
  return crl;
}

// The revocation lists a test adds to the process-wide set go with the test.
class MastheadEncryptionCertificate : public ::testing::Test {
 protected:
  void TearDown() override { CertificateRevocationSet::Instance().Clear(); }
};

}  // namespace

TEST_F(MastheadEncryptionCertificate, ReadOnlyFromAnAcceptedMasthead) {
  const std::string pem = PKI().PEM("enccert");
  OwnedX509 read;
  ASSERT_EQ(Outcome(Signed(MastheadBody(pem)), &read), "read");
  OwnedX509 expected = PKI().Certificate("enccert");
  EXPECT_EQ(X509_cmp(read.get(), expected.get()), 0);

  // Missing part: refused only once the signature was accepted.
  EXPECT_EQ(Outcome(Signed(MastheadBody(""))), "NoEncryptionCertificateFound");
  EXPECT_EQ(Outcome(Signed(MastheadBody(""), "encstranger", "foreignregistrar")), "NoAuthorizedSignature");
  EXPECT_EQ(Outcome(Signed(MastheadBody(pem), "encstranger", "foreignregistrar")), "NoAuthorizedSignature");
  // An edited byte of the certificate part breaks the signature.
  std::string edited = Signed(MastheadBody(pem));
  const std::size_t at = edited.find("MII");
  ASSERT_NE(at, std::string::npos);
  edited[at + 10] = edited[at + 10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(Outcome(edited), "NoAuthorizedSignature");

  // From the file, as the report writer reads it.
  const std::string path = PKI().File("enc.kvmh");
  std::ofstream(path, std::ios::binary) << Signed(MastheadBody(pem));
  EXPECT_EQ(X509_cmp(ReadActionMastheadEncryptionCertificate(FileLocation(path)).get(), expected.get()), 0);
}

TEST_F(MastheadEncryptionCertificate, IndirectListsOfTheMastheadAuthorityRevokeIt) {
  const std::string masthead = Signed(MastheadBody(PKI().PEM("enccert")));
  OwnedX509 encryption = PKI().Certificate("enccert");
  OwnedX509 signer = PKI().Certificate("encsigner"), registrar = PKI().Certificate("registrar384");
  OwnedX509Stack none = NewX509Stack();

  // Without supporting certificates a list never applies.
  OwnedX509CRL unsupported = IndirectList("encsigner", encryption.get(), nullptr, 60);
  OwnedX509Stack candidates = NewX509Stack();
  X509Stack::Push(candidates.get(), signer.get());
  CertificateRevocationSet::Instance().AddCRL(unsupported.get(), candidates.get());
  EXPECT_EQ(Outcome(masthead), "read");

  // Signed two steps below the root, by the registrar: the chain is not the authority's.
  OwnedX509Stack registrarOnly = NewX509Stack();
  X509Stack::Push(registrarOnly.get(), registrar.get());
  OwnedX509CRL registrars = IndirectList("registrar384", encryption.get(), registrarOnly.get(), 45);
  CertificateRevocationSet::Instance().AddCRL(registrars.get(), none.get());
  EXPECT_EQ(Outcome(masthead), "read");

  // Signed by the masthead's own authority through its registrar and root: it applies.
  OwnedX509Stack supporting = NewX509Stack();
  X509Stack::Push(supporting.get(), signer.get());
  X509Stack::Push(supporting.get(), registrar.get());
  OwnedX509CRL applicable = IndirectList("encsigner", encryption.get(), supporting.get(), 30);
  CertificateRevocationSet::Instance().AddCRL(applicable.get(), none.get());
  EXPECT_EQ(Outcome(masthead), "CertificateIndirectlyRevoked");
}

// A masthead found without a certificate is not parsed again while its file stays the same,
// but one replaced or rewritten with a certificate is read at once.
TEST_F(MastheadEncryptionCertificate, TheReaderNoticesACertificateAddedToTheFile) {
  const std::string path = PKI().File("reader.kvmh");
  const auto replace = [&](const std::string& text) {
    std::ofstream(path + ".new", std::ios::binary) << text;
    std::filesystem::rename(path + ".new", path);
  };
  const std::string without = Signed(MastheadBody(""));
  const std::string with = Signed(MastheadBody(PKI().PEM("enccert")));
  OwnedX509 expected = PKI().Certificate("enccert");
  MastheadEncryptionCertificateReader reader;

  replace(without);
  EXPECT_EQ(reader.Read(FileLocation(path)), nullptr);
  EXPECT_EQ(reader.Read(FileLocation(path)), nullptr);
  replace(with);
  OwnedX509 read = reader.Read(FileLocation(path));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(X509_cmp(read.get(), expected.get()), 0);

  replace(without);
  EXPECT_EQ(reader.Read(FileLocation(path)), nullptr);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << with;  // in place: the same inode
  read = reader.Read(FileLocation(path));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(X509_cmp(read.get(), expected.get()), 0);

  // A masthead that cannot be read is not taken for one without a certificate.
  std::filesystem::remove(path);
  EXPECT_ANY_THROW(reader.Read(FileLocation(path)));
}
