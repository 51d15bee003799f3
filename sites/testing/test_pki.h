// A test deployment's certificates, made with the openssl program in a temporary folder on first
// use: the roots and registrars a test binary that links this library trusts as built in, and
// the signers and mastheads the tests issue and sign under them.
#pragma once

#include <string>
#include <vector>

#include "crypto/keys.h"
#include "crypto/x509_certificate.h"

namespace SitesTest {

struct IssueOptions {
  const char* digest = "sha256";
  bool ca = false;
  // The key of another certificate of the folder, instead of a new one.
  std::string reuseKeyOf;
};

// A certificate authority's options.
inline IssueOptions Authority(const char* digest, std::string reuseKeyOf = {}) {
  return IssueOptions{digest, true, std::move(reuseKeyOf)};
}

class TestPKI {
 public:
  // A process started with TVK_TEST_PKI_FOLDER naming another's Folder() uses that deployment.
  // Names of the built-in certificates: "root256", "root384", "registrar1", "registrar256",
  // "registrar384". Also made: "foreignroot" with its "foreignregistrar" (named like a
  // registrar), which nothing trusts. The crypto module is up in ordinary mode.
  static TestPKI& Instance();
  // The deployment alone, without starting the cryptographic module: the module's start-up
  // hook reads the built-in certificates, which come from here.
  static TestPKI& Made();

  const std::string& Folder() const { return folder_; }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  // name.pem and name.key, issued by `issuer` (empty: self-signed); `subject` as openssl's
  // -subj takes it ("/O=Org/CN=Signer/name=Server:host").
  void Issue(const std::string& name, const std::string& subject, const std::string& issuer, long serial,
             const IssueOptions& options = {});
  OwnedX509 Certificate(const std::string& name) const;
  // The private key of name.key.
  OwnedKey Key(const std::string& name) const;
  std::string PEM(const std::string& name) const;
  // `content` (a MIME entity) signed by `signer` with openssl smime -sign, the certificates
  // `chain` carried along.
  std::string Sign(const std::string& content, const std::string& signer, const std::vector<std::string>& chain,
                   const char* digest = "sha256") const;

  TestPKI(const TestPKI&) = delete;
  TestPKI& operator=(const TestPKI&) = delete;
  ~TestPKI();

 private:
  TestPKI();
  std::string folder_;
  // False for a deployment taken from TVK_TEST_PKI_FOLDER, which its maker removes.
  bool owner_ = true;
};

// Adds to `crl` an indirect list, issued `age` seconds ago, that names the serial number of
// `revoked` under its issuer. The list must be signed afterwards.
void AddIndirectListNaming(X509_CRL* crl, X509* revoked, long age);

}  // namespace SitesTest
