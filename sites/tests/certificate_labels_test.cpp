// Labels of certificate subjects, chain positions, publisher authority and the built-in
// certificates, over certificates of the test deployment.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include "sites/built_in_certificates.h"
#include "sites/certificate_labels.h"
#include "sites/testing/test_pki.h"

namespace {

using SitesTest::Authority;
using SitesTest::TestPKI;

// The subjects the label test reads. An empty issuer makes each one self-signed, as only the
// subject entries matter here. They vary the Type entry: a value, an empty value, a lower-case
// value and none at all.
struct Labelled {
  Labelled() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("labels", "/CN=ServerSigningCertificateFoo/name=Type:Operator/name=Server:first/name=Server:second", "",
              5);
    pki.Issue("emptytype", "/CN=CustomServerTLSCertificate/name=Type:", "", 6);
    pki.Issue("lowertype", "/CN=Other/name=Type:administrator", "", 7);
    pki.Issue("notype", "/CN=Other/name=Sitename:x", "", 8);
  }
};

TEST(CertificateLabels, ReadTheFirstEntryWithTheLabel) {
  // Static, so repeating the test in one process doesn't issue the certificates again.
  static const Labelled made;
  TestPKI& pki = TestPKI::Instance();
  const OwnedX509 labels = pki.Certificate("labels");
  // The subject has two Server entries and the first wins. With an empty label the first name
  // entry matches and comes back whole, "Type:Operator". A missing label and a null certificate
  // both give an empty text.
  EXPECT_EQ(X509Certificate::TypeLabel(labels.get()).View(), "Operator");
  EXPECT_TRUE(X509Certificate::GatherURLLabel(labels.get()).IsEmpty());
  EXPECT_EQ(X509Certificate::ServerLabel(labels.get()).View(), "first");
  EXPECT_EQ(X509Certificate::SubjectLabel(labels.get(), "").View(), "Type:Operator");
  EXPECT_TRUE(X509Certificate::SubjectLabel(nullptr, "Type:").IsEmpty());
  // The common name is "ServerSigningCertificateFoo", so text after the expected beginning doesn't
  // matter.
  EXPECT_TRUE(X509Certificate::IsServerSigningCertificate(labels.get()));
  EXPECT_FALSE(X509Certificate::IsCustomServerTLSCertificate(labels.get()));
  EXPECT_FALSE(X509Certificate::HasAdministratorRole(labels.get()));

  // The role is held when the Type entry is empty or absent, and the comparison respects case:
  // "administrator" is a value like "Operator" and doesn't give the role.
  EXPECT_TRUE(X509Certificate::HasAdministratorRole(pki.Certificate("emptytype").get()));
  EXPECT_TRUE(X509Certificate::IsCustomServerTLSCertificate(pki.Certificate("emptytype").get()));
  EXPECT_FALSE(X509Certificate::HasAdministratorRole(pki.Certificate("lowertype").get()));
  EXPECT_TRUE(X509Certificate::HasAdministratorRole(pki.Certificate("notype").get()));
}

TEST(CertificateChain, PositionsFromTheEnd) {
  TestPKI& pki = TestPKI::Instance();
  OwnedX509Stack chain = NewX509Stack();
  EXPECT_EQ(CertificateChain::Last(chain.get()), nullptr);
  // Pushed from the lower certificate to the root, so the root is last. The temporary owner is
  // gone when the statement ends, so the stack has to hold a reference of its own.
  X509Stack::Push(chain.get(), pki.Certificate("registrar384").get());
  X509Stack::Push(chain.get(), pki.Certificate("root384").get());
  // Two certificates are too few for a third from the end, which gives null rather than an error,
  // as an empty and a null chain do for the last one.
  EXPECT_EQ(CertificateChain::ThirdFromEnd(chain.get()), nullptr);
  EXPECT_EQ(X509Certificate::CommonName(CertificateChain::SecondFromEnd(chain.get())).View(),
            "VuzazuVede Registrar: Test (SHA-384)");
  EXPECT_TRUE(X509Certificate::IsBuiltInRoot(CertificateChain::Last(chain.get())));
  EXPECT_EQ(CertificateChain::Last(nullptr), nullptr);
}

TEST(BuiltInCertificates, ComparisonsAndReferences) {
  TestPKI& pki = TestPKI::Instance();
  EXPECT_TRUE(X509Certificate::IsBuiltInRoot(pki.Certificate("root256").get()));
  EXPECT_TRUE(X509Certificate::IsBuiltInRoot(pki.Certificate("root384").get()));
  EXPECT_FALSE(X509Certificate::IsBuiltInRoot(pki.Certificate("foreignroot").get()));
  // Signed with SHA-1: never a root.
  EXPECT_FALSE(X509Certificate::IsBuiltInRoot(pki.Certificate("registrar1").get()));
  EXPECT_FALSE(X509Certificate::IsBuiltInRoot(nullptr));
  // Each registrar check accepts one certificate: the SHA-256 registrar passes its own and fails
  // the SHA-384 one.
  EXPECT_TRUE(X509Certificate::IsBuiltInRegistrarSha1(pki.Certificate("registrar1").get()));
  EXPECT_TRUE(X509Certificate::IsBuiltInRegistrarSha256(pki.Certificate("registrar256").get()));
  EXPECT_FALSE(X509Certificate::IsBuiltInRegistrarSha384(pki.Certificate("registrar256").get()));

  // Both calls give the same object, each with its own reference. Dropping both must leave the
  // built-in certificate usable, which the comparison after the resets checks.
  OwnedX509 first = BuiltInRootSha384();
  OwnedX509 second = BuiltInRootSha384();
  EXPECT_EQ(first.get(), second.get());
  first.reset();
  second.reset();
  EXPECT_TRUE(X509Certificate::IsBuiltInRoot(pki.Certificate("root384").get()));
  EXPECT_EQ(X509Certificate::SignatureDigest(BuiltInRegistrarSha1().get()), NID_sha1);
}

}  // namespace
