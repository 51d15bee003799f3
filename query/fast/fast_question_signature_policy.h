// Which signers a fast question may come from: an operator whose certificate the deployment's
// authority issued. The trust store holds the authority, registrar and root of every verified
// signer chain of the action-site masthead; a signer is accepted with a chain of exactly four
// certificates (operator, authority, registrar, root) whose authority is one of the masthead's.
#pragma once

#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "sites/file_list_signature_policy.h"

class FastQuestionSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  // Trusts what `trust` (the masthead's verified signatures, or none) vouches for, with the
  // agent's lenient verification callback. `trust` must outlive the policy.
  explicit FastQuestionSignaturePolicy(const PKCS7MessageSet* trust);

  // A new store with the last three certificates of every chain of `trust`, and the built-in
  // SHA-384 registrar and root unless a chain already goes through that registrar.
  void SetTrust(const PKCS7MessageSet* trust);

  // ActionAuthorizationDenied for a signer whose "TVK Action Authorized" attribute is false.
  void ConfigureStore(const PKCS7SignerRecord& signer) override;
  // NoMastheadSignatureAvailable, CertificateNotAuthorizedToPublish or
  // FileListSignatureAuthorizationDenied for a signer it refuses.
  bool AcceptSigner(X509* certificate, STACK_OF(X509) * candidates, PKCS7_SIGNER_INFO* signerInfo,
                    STACK_OF(X509) * chain) override;

 private:
  const PKCS7MessageSet* trust_ = nullptr;
};
