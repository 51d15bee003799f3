// The revocation store update over site folders made with the openssl program: certificates
// and revocation lists in the files a custom or action site may carry, revocation lists from
// openssl ca -gencrl, and a signed "Revocations.dat" whose signature carries lists.
#include <gtest/gtest.h>

#include <algorithm>

#include <openssl/pem.h>

#include "crypto/certificate_revocation_set.h"
#include "crypto/multiple_signature_signing.h"
#include "crypto/signature_policy.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/openssl/bio.h"
#include "crypto/x509_crl.h"
#include "platform/files/action_paths.h"
#include "platform/files/storage_locations.h"
#include "settings/debug_messages.h"
#include "sites/gather/revocation_store_update.h"
#include "sites/testing/test_pki.h"

using namespace CryptoTest;

namespace {

// A deployment of its own per test (the revocation set is process-wide): a root, an
// intermediate that issues the lists, another authority, and leaves of serials 5 to 9.
struct Deployment {
  TempFolder folder;

  Deployment() {
    SitesTest::TestPKI::Instance();  // the crypto module is up
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key -out root.pem "
        "-subj /CN=Root -days 30 -addext basicConstraints=critical,CA:true");
    Issue("inter", "root", 2, true);
    Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout other.key -out other.pem "
        "-subj /CN=Other -days 30 -addext basicConstraints=critical,CA:true");
    for (int serial = 5; serial <= 9; ++serial) Issue("leaf" + std::to_string(serial), "inter", serial, false);
    Issue("otherleaf", "other", 7, false);
    // The site's folder below a storage folder of the test's own; "site" names it for the
    // commands.
    Run("mkdir -p storage/__TVKData/site && ln -s storage/__TVKData/site site");
    StorageLocations::SetStorageLocation(FileLocation(folder.File("storage")));
  }

  std::string Run(const std::string& command) const {
    return TestPeer::Run("cd '" + folder.Path() + "' && { " + command + "; } 2>/dev/null");
  }

  void Issue(const std::string& name, const std::string& issuer, int serial, bool ca) const {
    Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + name + ".key -out " + name +
        ".csr -subj /CN=" + name + " && printf '" + (ca ? "basicConstraints=critical,CA:true\\n" : "") +
        "subjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n' > " + name + ".ext && openssl x509 -req -in " +
        name + ".csr -CA " + issuer + ".pem -CAkey " + issuer + ".key -set_serial " + std::to_string(serial) +
        " -days 30 -extfile " + name + ".ext -out " + name + ".pem");
  }

  // A list of `issuer` revoking `leaves`, by openssl ca -gencrl, PEM or DER.
  void RevocationList(const std::string& issuer, const std::vector<std::string>& leaves, const std::string& out,
                      bool der = false) const {
    std::string db = "db_" + out;
    std::replace(db.begin(), db.end(), '/', '_');
    Run("rm -rf " + db + " && mkdir " + db + " && touch " + db + "/index.txt && echo 01 > " + db +
        "/crlnumber && printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=" + db + "/index.txt\\ncrlnumber=" + db +
        "/crlnumber\\ndefault_md=sha256\\ndefault_crl_days=30\\ncertificate=" + issuer + ".pem\\nprivate_key=" +
        issuer + ".key\\n' > " + db + "/ca.cnf");
    for (const std::string& leaf : leaves) Run("openssl ca -config " + db + "/ca.cnf -revoke " + leaf + ".pem");
    Run("openssl ca -config " + db + "/ca.cnf -gencrl -out " + db + "/list.pem");
    if (der)
      Run("openssl crl -in " + db + "/list.pem -outform DER -out '" + out + "'");
    else
      Run("cp " + db + "/list.pem '" + out + "'");
  }

  OwnedX509 Certificate(const std::string& name) const {
    const std::string pem = ReadAll(folder.File(name + ".pem"));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    return OwnedX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }

  OwnedKey Key(const std::string& name) const {
    const std::string pem = ReadAll(folder.File(name + ".key"));
    OwnedBIO bio = NewMemoryBIO(UText(pem));
    return OwnedKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  }

  // "Revocations.dat" signed by `signer` with the lists carried in its signature.
  void SignedRevocations(const std::string& signer, const std::vector<std::string>& lists,
                         const std::string& carried = "inter") const {
    Run("printf 'revocations\\r\\n' > revocations.txt");
    OwnedX509 certificate = Certificate(signer);
    OwnedKey key = Key(signer);
    OwnedX509CRLStack crls(sk_X509_CRL_new_null());
    for (const std::string& list : lists) {
      UnixPlatform::FileReadingPath file;
      ActionPaths::OpenForReading(FileLocation(folder.File(list)), file);
      OwnedBIO bio = NewOpenedFileBIO(file);
      sk_X509_CRL_push(crls.get(), PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    }
    OwnedX509 issuer = Certificate(carried);
    OwnedX509Stack extra = StackOf({issuer.get()});
    SignFileToSMIMEFile(FileLocation(folder.File("revocations.txt")), FileLocation(folder.File("site/Revocations.dat")),
                        SignerList{{certificate.get(), IntSet::FromOne(NID_sha256)}}, key.get(), extra.get(),
                        crls.get(), false);
  }

  // Which of the leaves the process-wide set holds revoked.
  std::string Revoked(const std::vector<std::string>& leaves) const {
    std::string revoked;
    for (const std::string& leaf : leaves) {
      OwnedX509 certificate = Certificate(leaf);
      OwnedX509 issuer = Certificate(leaf == "otherleaf" ? "other" : "inter");
      if (CertificateRevocationSet::Instance().IsRevoked(certificate.get(), issuer.get())) revoked += leaf + " ";
    }
    return revoked;
  }

  FileLocation Site() const { return FileLocation(folder.File("storage/__TVKData/site")); }
};

class TrustingPolicy : public PKCS7SignaturePolicy {
 public:
  explicit TrustingPolicy(X509* root) {
    SignaturePolicy::AddTrustedCertificate(*this, root);
    SetLenientVerifyCallback(*this);
  }
};

std::vector<std::string>& DebugLines() {
  static std::vector<std::string> lines;
  return lines;
}

const std::vector<std::string> kLeaves = {"leaf5", "leaf6", "leaf7", "leaf8", "leaf9", "otherleaf"};

TEST(RevocationStoreUpdate, CertificateFilesFirstAndSignedListsOnlyWithoutPlainOnes) {
  const Deployment d;
  d.Run("cp inter.pem site/inter_crt.dat && cp other.pem site/CertStore.dat");
  d.RevocationList("inter", {"leaf5"}, "site/list_crl.dat");
  d.RevocationList("other", {"otherleaf"}, "site/other_crl.dat");  // its issuer is only in CertStore.dat
  d.RevocationList("inter", {"leaf6"}, "site/caps_CRL.DAT");
  // Signed by a trusted signer, carrying the other authority's list with its certificate: it
  // would revoke the other leaf, were it read.
  d.RevocationList("other", {"otherleaf"}, "signed.pem");
  d.SignedRevocations("leaf9", {"signed.pem"}, "other");
  d.Run("echo not a list > site/broken_crl.dat");
  OwnedX509 root = d.Certificate("root");
  TrustingPolicy policy(root.get());
  UpdateRevocationStore(d.Site(), RevocationSiteKind::Custom, policy);
  EXPECT_EQ(d.Revoked(kLeaves), "leaf5 ");
}

TEST(RevocationStoreUpdate, CertStoreComputersListAndTheSignatureOfAnActionSite) {
  const Deployment d;
  d.Run("echo no certificate > site/inter_crt.dat && cat other.pem inter.pem > site/CertStore.dat");
  // One current list per issuer: the computers' list is the other authority's.
  d.RevocationList("other", {"otherleaf"}, "site/ComputersRevoked.crl", true);
  d.RevocationList("inter", {"leaf8"}, "signed.pem");
  d.SignedRevocations("leaf9", {"signed.pem"});
  OwnedX509 root = d.Certificate("root");
  TrustingPolicy policy(root.get());
  UpdateRevocationStore(d.Site(), RevocationSiteKind::Plain, policy);
  EXPECT_EQ(d.Revoked(kLeaves), "");
  UpdateRevocationStore(d.Site(), RevocationSiteKind::Action, policy);
  EXPECT_EQ(d.Revoked(kLeaves), "leaf8 otherleaf ");
}

// The lists a signed block carries count as the block arrives, whoever signed it: each list is
// taken only when its own issuer's signature holds, and revokes only under that issuer.
TEST(RevocationStoreUpdate, AnUnauthorisedSignersListsStillCountAndAnUnreadableComputersListAddsNothingMore) {
  const Deployment d;
  d.Run("cp inter.pem site/inter_crt.dat");
  d.RevocationList("inter", {"leaf8"}, "signed.pem");
  d.SignedRevocations("leaf9", {"signed.pem"});
  OwnedX509 stranger = d.Certificate("other");
  TrustingPolicy refusing(stranger.get());
  DebugMessages::Install([](UText line) { DebugLines().emplace_back(line.View()); });
  UpdateRevocationStore(d.Site(), RevocationSiteKind::Action, refusing);
  EXPECT_EQ(d.Revoked(kLeaves), "leaf8 ");
  EXPECT_TRUE(DebugLines().empty());

  OwnedX509 root = d.Certificate("root");
  TrustingPolicy policy(root.get());
  d.Run("echo not DER > site/ComputersRevoked.crl");
  UpdateRevocationStore(d.Site(), RevocationSiteKind::Action, policy);
  DebugMessages::Install(nullptr);
  EXPECT_EQ(d.Revoked(kLeaves), "leaf8 ");
  ASSERT_FALSE(DebugLines().empty());
  EXPECT_EQ(DebugLines().back().rfind("UpdateRevocationStore error", 0), 0u) << DebugLines().back();
}

}  // namespace
