// Equivalent certificate names: the comparison's rules, and a certificate issued under a
// registrar's older name verifying against the registrar under its newer one.
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "crypto/x509_name.h"
#include "crypto/x509_store.h"
#include "sites/name_equivalence.h"
#include "sites/testing/test_pki.h"

namespace {

using SitesTest::TestPKI;

struct Entry {
  int nid;
  const char* value;
  int type = V_ASN1_PRINTABLESTRING;
};

OwnedX509Name Name(std::initializer_list<Entry> entries) {
  OwnedX509Name name = NewX509Name();
  for (const Entry& entry : entries)
    X509_NAME_add_entry_by_NID(name.get(), entry.nid, entry.type,
                               reinterpret_cast<const unsigned char*>(entry.value), -1, -1, 0);
  return name;
}

TEST(X509NameCompare, RulesOfTheComparison) {
  struct Case {
    OwnedX509Name a, b;
    bool equal;
    const char* why;
  };
  Case cases[] = {
      {Name({{NID_organizationName, "Org"}, {NID_commonName, "Site  Signer "}}),
       Name({{NID_organizationName, "org"}, {NID_commonName, " site signer"}}), true, "case and spacing"},
      {Name({{NID_commonName, "Signer"}, {NID_name, "CustomActions: a,b"}}), Name({{NID_commonName, "Signer"}}), true,
       "custom actions entry"},
      {Name({{NID_commonName, "Signer"}, {NID_name, "CustomRetrievedProperties:x"}, {NID_name, ""}}),
       Name({{NID_commonName, "Signer"}}), true, "retrieved properties and empty entries"},
      {Name({{NID_commonName, "Signer"}, {NID_name, "Type:Operator"}}), Name({{NID_commonName, "Signer"}}), false,
       "other labelled entry"},
      {Name({{NID_pkcs9_emailAddress, "A@Example.com", V_ASN1_IA5STRING}}),
       Name({{NID_pkcs9_emailAddress, "a@example.COM", V_ASN1_IA5STRING}}), true, "e-mail address case"},
      {Name({{NID_commonName, "Signer", V_ASN1_UTF8STRING}}), Name({{NID_commonName, "signer", V_ASN1_UTF8STRING}}),
       false, "other strings exactly"},
      {Name({{NID_commonName, "Signer", V_ASN1_UTF8STRING}}), Name({{NID_commonName, "Signer"}}), false,
       "string types differ"},
      {Name({}), Name({{NID_commonName, "Signer"}}), false, "empty name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(X509NameCompare(c.a.get(), c.b.get()) == 0, c.equal) << c.why;
    EXPECT_EQ(X509NameCompare(c.b.get(), c.a.get()) == 0, c.equal) << c.why;
  }
}

TEST(X509NameCompare, PairedNamesAreEquivalent) {
  TestPKI& pki = TestPKI::Instance();
  EXPECT_EQ(ActionMastheadPolicy::PairCount(), 1u);
  const OwnedX509 oldName = pki.Certificate("renamedold");
  const OwnedX509 newName = pki.Certificate("renamednew");
  const OwnedX509 other = pki.Certificate("registrar384");
  EXPECT_NE(X509NameCompare(X509_get_subject_name(oldName.get()), X509_get_subject_name(newName.get())), 0);
  EXPECT_EQ(X509NamesEquivalentCompare(X509_get_subject_name(oldName.get()), X509_get_subject_name(newName.get())), 0);
  EXPECT_EQ(X509NamesEquivalentCompare(X509_get_subject_name(newName.get()), X509_get_subject_name(oldName.get())), 0);
  EXPECT_NE(X509NamesEquivalentCompare(X509_get_subject_name(oldName.get()), X509_get_subject_name(other.get())), 0);
}

TEST(CheckIssuedEquivalent, ACertificateUnderTheOldNameVerifiesAgainstTheNewOne) {
  TestPKI& pki = TestPKI::Instance();
  pki.Issue("underoldname", "/O=Test Org/CN=Under Old Name", "renamedold", 301);
  const OwnedX509 signer = pki.Certificate("underoldname");
  OwnedX509Store store = NewX509Store();
  X509Store::AddCertificate(store.get(), pki.Certificate("renamednew").get());
  X509Store::AddCertificate(store.get(), pki.Certificate("root384").get());

  OwnedX509Stack chain = VerifyX509Certificate(store.get(), signer.get(), nullptr, X509_PURPOSE_SMIME_SIGN);
  ASSERT_EQ(sk_X509_num(chain.get()), 3);
  EXPECT_EQ(X509_cmp(sk_X509_value(chain.get(), 1), pki.Certificate("renamednew").get()), 0);

  // Without the name matching the library finds no issuer.
  IssuerMatching::Install(nullptr, nullptr);
  OwnedX509Store plain = NewX509Store();
  X509Store::AddCertificate(plain.get(), pki.Certificate("renamednew").get());
  X509Store::AddCertificate(plain.get(), pki.Certificate("root384").get());
  EXPECT_ANY_THROW(VerifyX509Certificate(plain.get(), signer.get(), nullptr, X509_PURPOSE_SMIME_SIGN));
  IssuerMatching::Install(CheckIssuedEquivalent, X509ObjectCompare);

  // An unrelated issuer is still refused, with its own reason.
  pki.Issue("unrelated", "/O=Test Org/CN=Unrelated", "registrar384", 302);
  EXPECT_ANY_THROW(VerifyX509Certificate(store.get(), pki.Certificate("unrelated").get(), nullptr, X509_PURPOSE_SMIME_SIGN));
}

}  // namespace
