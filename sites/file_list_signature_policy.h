// The policy that accepts the signer of a site's file list: a certificate issued under the same
// authority as one of the signers of the site's verified masthead; for sites that restrict who
// publishes, also an administrator or the one operator expected.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"

// The policy was asked before it knew the masthead's signatures.
struct NoMastheadSignatureAvailable : DebuggableException {};
// The signer may not publish this file list.
struct FileListSignatureAuthorizationDenied : DebuggableException {};

class FileListSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  // The serial is matched only when operators are restricted; an empty intended site checks
  // nothing.
  FileListSignaturePolicy(bool restrictOperators, std::int32_t expectedOperatorSerial, bool matchOperatorSerial,
                          bool requireActionAuthorization, std::string intendedSite);

  // The action-authorisation and intended-site attributes of the signer, when asked for.
  void ConfigureStore(const PKCS7SignerRecord& signer) override;
  // Raises NoMastheadSignatureAvailable, CertificateNotAuthorizedToPublish or
  // FileListSignatureAuthorizationDenied for a signer it refuses.
  bool AcceptSigner(X509* certificate, STACK_OF(X509) * candidates, PKCS7_SIGNER_INFO* signerInfo,
                    STACK_OF(X509) * chain) override;

  // Trusts the root, registrar and authority of every authorised chain of the verified masthead
  // (and, for restricted sites whose masthead lacks it, the built-in SHA-384 registrar and
  // root), and binds those signatures; they must outlive the policy.
  void AddCertificates(const PKCS7MessageSet& mastheadSignatures);

 private:
  const PKCS7MessageSet* mastheadSignatures_ = nullptr;
  bool restrictOperators_;
  bool matchOperatorSerial_;
  std::int32_t expectedOperatorSerial_;
  bool requireActionAuthorization_;
  std::string intendedSite_;
};

namespace SignaturePolicy {
inline void AddCertificates(FileListSignaturePolicy& policy, const PKCS7MessageSet& mastheadSignatures) {
  policy.AddCertificates(mastheadSignatures);
}
}  // namespace SignaturePolicy
