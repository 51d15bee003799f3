// The custom-site policy over chains made with the openssl program under an authority of the
// test deployment's masthead: chains of 2 to 5 certificates, role certificates whose extension
// names the site or another one, one with an unknown critical extension, on content signed
// with openssl smime -sign; and content of the system's own signer that names its site.
#include <gtest/gtest.h>

#include "crypto/certificate_revocation_set.h"
#include "crypto/indirect_revocation.h"
#include "crypto/keys.h"
#include "crypto/multiple_signature_signing.h"
#include "crypto/signed_message_reader.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/x509_crl.h"
#include "sites/gather/custom_site_signature_policy.h"
#include "sites/masthead_reading.h"
#include "sites/testing/test_pki.h"

using SitesTest::TestPKI;

namespace {

const char* kSite = "CustomA";

std::string Shell(const std::string& command) {
  return TestPeer::Run("cd '" + TestPKI::Instance().Folder() + "' && { " + command + "; } 2>&1");
}

// The DER of an octet string of the text, as openssl's extension files write it.
std::string OctetString(const std::string& text) {
  char head[8];
  std::snprintf(head, sizeof head, "04:%02X", static_cast<unsigned>(text.size()));
  std::string der = head;
  for (unsigned char c : text) {
    char byte[4];
    std::snprintf(byte, sizeof byte, ":%02X", c);
    der += byte;
  }
  return der;
}

std::string RoleLine(int nid, const std::string& site, bool critical = false) {
  return CryptoTest::DottedText(nid) + "=" + (critical ? "critical," : "") + "DER:" + OctetString(site) + "\\n";
}

// A role certificate of the operator's subject with the extension lines given. Under the
// registrar it is the authority's certificate issued again (its serial number and key) for the
// operator, a chain of 3; under the authority itself, a chain of 4.
void IssueRoleCertificate(const std::string& name, const std::string& subject, const std::string& issuer,
                          const std::string& lines) {
  const bool reissued = issuer == "registrar384";
  Shell("printf 'basicConstraints=CA:false\\nkeyUsage=critical,digitalSignature\\n" + lines + "' > " + name +
        ".ext && openssl req -new -key " + (reissued ? "customauth" : "operator") + ".key -subj '" + subject +
        "' -out " + name + ".csr && openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " + issuer +
        ".key -set_serial " + (reissued ? "501" : "520") + " -days 30 -extfile " + name + ".ext -out " + name + ".pem");
}

struct Deployment {
  PKCS7MessageSet masthead;
  const char* operatorSubject = "/O=Test Org/CN=Operator/name=Type:Operator";

  Deployment() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("customauth", "/O=Test Org/CN=Custom Authority/name=Server:server.example", "registrar384", 501,
              SitesTest::Authority("sha256"));
    pki.Issue("admin", "/O=Test Org/CN=Admin", "customauth", 502);
    pki.Issue("operator", operatorSubject, "customauth", 503);
    pki.Issue("direct", "/O=Test Org/CN=Direct", "root384", 504);
    pki.Issue("sub", "/O=Test Org/CN=Sub Authority", "customauth", 505, SitesTest::Authority("sha256"));
    pki.Issue("deep", "/O=Test Org/CN=Deep", "sub", 506);
    const int owner = OwnerRole(kSite).nid, user = UserRole(kSite).nid;
    IssueRoleCertificate("opowner", operatorSubject, "registrar384", RoleLine(owner, kSite));
    IssueRoleCertificate("opother", operatorSubject, "registrar384", RoleLine(owner, "OtherSite") + RoleLine(owner, "customa"));
    IssueRoleCertificate("opcritical", operatorSubject, "registrar384",
                         RoleLine(owner, kSite) + "1.2.3.4.5=critical,DER:05:00\\n");
    IssueRoleCertificate("opuser", operatorSubject, "registrar384", RoleLine(user, kSite));
    IssueRoleCertificate("opuser4", operatorSubject, "customauth", RoleLine(user, kSite));
    IssueRoleCertificate("otherowner", "/O=Test Org/CN=Someone Else/name=Type:Operator", "registrar384",
                         RoleLine(owner, kSite));

    const std::string body =
        "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
        "X-Tarnel-Site-Name: ActionSite\r\nOrganization: Test Org\r\n"
        "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather.exe?id=1\r\n\r\n"
        "--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n\r\n--mh--\r\n";
    MastheadHeaderSet headers;
    ParseAcceptedMasthead(UText(pki.Sign(body, "customauth", {"registrar384"})), headers, masthead);
  }

  // "accepted", or what the refusal says.
  std::string Outcome(const std::string& message) {
    TestPKI& pki = TestPKI::Instance();
    CryptoTest::WriteAll(pki.File("custom.eml"), message);
    CustomSiteSignaturePolicy policy(masthead, kSite);
    try {
      PKCS7MessageSet set;
      MakeSignedMessage(FileLocation(pki.File("custom.eml")), policy, set);
      return "accepted";
    } catch (const std::exception& refused) {
      const std::string text = refused.what();
      for (const char* name : {"CustomSiteCertificateChainIsUnauthorized", "IntendedSiteDoesNotMatch"})
        if (text.find(name) != std::string::npos) return name;
      return text;
    }
  }
};

Deployment& TheDeployment() {
  static Deployment deployment;
  return deployment;
}

const std::string kContent = "Content-Type: text/plain\r\n\r\ncustom content\r\n";

TEST(CustomSitePolicy, ChainShapesAndRoleCertificatesDecide) {
  Deployment& d = TheDeployment();
  TestPKI& pki = TestPKI::Instance();
  const std::string unauthorized = "CustomSiteCertificateChainIsUnauthorized";
  const struct {
    const char* signer;
    std::vector<std::string> carried;
    std::string outcome;
  } cases[] = {
      {"customauth", {"registrar384"}, "accepted"},                          // 3 certificates
      {"admin", {"customauth", "registrar384"}, "accepted"},                 // 4, administrator
      {"operator", {"customauth", "registrar384"}, unauthorized},            // 4, an operator alone
      {"operator", {"customauth", "registrar384", "opowner"}, "accepted"},   // with its owner role
      {"operator", {"customauth", "registrar384", "opuser"}, "accepted"},    // or its user role
      {"operator", {"customauth", "registrar384", "opother"}, unauthorized}, // another site, another case
      {"operator", {"customauth", "registrar384", "opcritical"}, unauthorized},
      {"operator", {"customauth", "registrar384", "otherowner"}, unauthorized},  // another subject's
      {"operator", {"customauth", "registrar384", "opuser4"}, unauthorized},     // 4 long, no owner
      {"operator", {"customauth", "registrar384", "opuser4", "opowner"}, "accepted"},
      {"direct", {}, unauthorized},                                          // 2 certificates
      {"deep", {"sub", "customauth", "registrar384"}, unauthorized},         // 5 certificates
  };
  for (const auto& c : cases) EXPECT_EQ(d.Outcome(pki.Sign(kContent, c.signer, c.carried)), c.outcome) << c.signer;
}

// Revoking the reissued authority revokes the authority too: the test runs in a process of its
// own, so the revocation set of the other tests stays as it was.
TEST(CustomSitePolicy, ARevokedRoleCertificateAuthorisesNothing) {
  if (CryptoTest::RanInFreshProcess()) return;
  Deployment& d = TheDeployment();
  TestPKI& pki = TestPKI::Instance();
  const std::string message = pki.Sign(kContent, "operator", {"customauth", "registrar384", "opowner"});
  ASSERT_EQ(d.Outcome(message), "accepted");
  Shell("rm -rf cadb && mkdir cadb && touch cadb/index.txt && echo 01 > cadb/crlnumber && printf "
        "'[ca]\\ndefault_ca=d\\n[d]\\ndatabase=cadb/index.txt\\ncrlnumber=cadb/crlnumber\\ndefault_md=sha256\\n"
        "default_crl_days=30\\ncertificate=registrar384.pem\\nprivate_key=registrar384.key\\n' > cadb/ca.cnf && "
        "openssl ca -config cadb/ca.cnf -revoke opowner.pem && openssl ca -config cadb/ca.cnf -gencrl -out "
        "cadb/list.pem");
  OwnedX509CRL crl = ReadPEMCRLFile(FileLocation(pki.File("cadb/list.pem")));
  OwnedX509 registrar = pki.Certificate("registrar384");
  OwnedX509Stack issuers = CryptoTest::StackOf({registrar.get()});
  CertificateRevocationSet::Instance().AddCRL(crl.get(), issuers.get());
  const std::string refused = d.Outcome(message);
  EXPECT_NE(refused, "accepted");
}

// A revocation list that `signer` makes with openssl ca -gencrl, carrying the certificates
// `delivered` and, when `revoked` is given, an indirect list that names it under its own
// issuer; signed again with the signer's key after those additions.
OwnedX509CRL RevocationListOf(const std::string& signer, const std::vector<std::string>& delivered, X509* revoked) {
  TestPKI& pki = TestPKI::Instance();
  const std::string db = "cadb-" + signer;
  Shell("rm -rf " + db + " && mkdir " + db + " && touch " + db + "/index.txt && echo 01 > " + db +
        "/crlnumber && printf '[ca]\ndefault_ca=d\n[d]\ndatabase=" + db + "/index.txt\ncrlnumber=" + db +
        "/crlnumber\ndefault_md=sha256\ndefault_crl_days=30\ncertificate=" + signer + ".pem\nprivate_key=" + signer +
        ".key\n' > " + db + "/ca.cnf && openssl ca -config " + db + "/ca.cnf -gencrl -out " + db + "/list.pem");
  OwnedX509CRL crl = ReadPEMCRLFile(FileLocation(pki.File(db + "/list.pem")));
  if (revoked) SitesTest::AddIndirectListNaming(crl.get(), revoked, 60);
  if (!delivered.empty()) {
    OwnedX509Stack stack = NewX509Stack();
    for (const std::string& name : delivered) X509Stack::Push(stack.get(), pki.Certificate(name).get());
    AddCrlSupportingCertificates(crl.get(), stack.get());
  }
  OwnedKey key = pki.Key(signer);
  SignCRL(crl.get(), key.get(), EVP_sha256());
  return crl;
}

// Lists of issuers other than a role certificate's own count against it only when their signer
// leads to a trusted authority and holds the role itself. Runs alone: it fills the process-wide
// revocation set.
TEST(CustomSitePolicy, OnlyListsOfRoleHoldersRevokeRoleCertificates) {
  if (CryptoTest::RanInFreshProcess()) return;
  Deployment& d = TheDeployment();
  TestPKI& pki = TestPKI::Instance();
  pki.Issue("outsider", "/O=Test Org/CN=Outsider", "foreignregistrar", 530);
  CustomSiteSignaturePolicy trust(d.masthead, kSite);
  CustomSiteRoleAuthorizationPolicy roles(d.masthead, trust.Store());
  const CustomSiteRole owner = OwnerRole(kSite);
  RolePolicyForwarder forwarder(roles, owner);
  OwnedX509 opowner = pki.Certificate("opowner");
  const auto accepts = [&](X509_CRL* crl) {
    try {
      return forwarder.Applies(opowner.get(), crl);
    } catch (const std::exception&) {
      return false;  // a list the policy cannot decide on is not honoured
    }
  };
  const struct {
    const char* signer;
    std::vector<std::string> delivered;
    bool accepted;
  } cases[] = {
      {"customauth", {"customauth", "registrar384"}, true},           // the authority, 3 long
      {"admin", {"registrar384", "admin", "customauth"}, true},       // an administrator, 4 long
      {"customauth", {}, false},                                      // nothing delivered
      {"customauth", {"registrar384"}, false},                        // its signer not delivered
      {"admin", {"customauth", "registrar384"}, false},
      {"operator", {"operator", "customauth", "registrar384"}, false},             // holds no role itself
      {"operator", {"operator", "customauth", "registrar384", "opowner"}, false},  // not even with a role certificate
      {"deep", {"deep", "sub", "customauth", "registrar384"}, false},              // 5 long
      {"direct", {"direct"}, false},                                               // no trusted authority
      {"outsider", {"outsider", "foreignregistrar"}, false},                       // another deployment
  };
  for (const auto& c : cases) {
    OwnedX509CRL crl = RevocationListOf(c.signer, c.delivered, nullptr);
    EXPECT_EQ(accepts(crl.get()), c.accepted) << c.signer << " delivering " << c.delivered.size();
  }

  // Through the revocation set: an operator's list naming the owner role certificate changes
  // nothing; the authority's list takes the role away.
  CertificateRevocationSet& set = CertificateRevocationSet::Instance();
  const std::string message = pki.Sign(kContent, "operator", {"customauth", "registrar384", "opowner"});
  ASSERT_EQ(d.Outcome(message), "accepted");
  const struct {
    const char* signer;
    std::vector<std::string> delivered;
    const char* outcome;
  } revocations[] = {
      {"operator", {"operator", "customauth", "registrar384"}, "accepted"},
      {"outsider", {"outsider", "foreignregistrar"}, "accepted"},
      {"customauth", {"customauth", "registrar384"}, "CustomSiteCertificateChainIsUnauthorized"},
  };
  for (const auto& r : revocations) {
    OwnedX509CRL crl = RevocationListOf(r.signer, r.delivered, opowner.get());
    OwnedX509 issuer = pki.Certificate(r.signer);
    OwnedX509Stack issuers = CryptoTest::StackOf({issuer.get()});
    set.AddCRL(crl.get(), issuers.get());
    EXPECT_EQ(d.Outcome(message), r.outcome) << r.signer;
  }
  set.Clear();
}

TEST(CustomSitePolicy, TheIntendedSiteMustBeThisOne) {
  Deployment& d = TheDeployment();
  TestPKI& pki = TestPKI::Instance();
  OwnedX509 signer = pki.Certificate("customauth");
  const std::string pem = CryptoTest::ReadAll(pki.File("customauth.key"));
  OwnedBIO bio = NewMemoryBIO(UText(pem));
  OwnedKey key = ReadPrivateKeyFromBIO(bio.get(), UText());
  OwnedX509 registrar = pki.Certificate("registrar384");
  OwnedX509Stack extra = CryptoTest::StackOf({registrar.get()});
  const SignerList signers{{signer.get(), IntSet::FromOne(NID_sha256)}};
  const struct {
    const char* site;
    const char* outcome;
  } cases[] = {{kSite, "accepted"}, {"", "accepted"}, {"OtherSite", "IntendedSiteDoesNotMatch"}};
  for (const auto& c : cases) {
    const std::string message =
        SignTextBytesToSMIME(UText("custom content\r\n"), signers, key.get(), extra.get(), UText(c.site), false);
    EXPECT_EQ(d.Outcome(message), c.outcome) << c.site;
  }
}

TEST(CustomSitePolicy, RoleExtensionsAreOctetStringsOfTheSiteName) {
  OwnedX509 certificate = CryptoTest::SelfSigned("role holder", 1);
  EXPECT_FALSE(HasCustomSiteRoleExtension(certificate.get(), OwnerRole(kSite)));
  AddCustomSiteRoleExtension(certificate.get(), UserRole("Another"));
  AddCustomSiteRoleExtension(certificate.get(), OwnerRole(kSite));
  EXPECT_TRUE(HasCustomSiteRoleExtension(certificate.get(), OwnerRole(kSite)));
  EXPECT_FALSE(HasCustomSiteRoleExtension(certificate.get(), OwnerRole("customa")));
  EXPECT_FALSE(HasCustomSiteRoleExtension(certificate.get(), UserRole(kSite)));
  EXPECT_TRUE(HasCustomSiteRoleExtension(certificate.get(), UserRole("Another")));
  // The openssl program reads the same octet string.
  const std::string text = TestPeer::RunWithStdin("openssl x509 -noout -text", CryptoTest::PEMOf(certificate.get()));
  EXPECT_NE(text.find("CustomA"), std::string::npos) << text;
}

}  // namespace
