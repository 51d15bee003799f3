// Signature acceptance policies: which signers of signed content are accepted. A
// PKCS7SignaturePolicy owns a trust store; it builds the signer's chain in it and judges the
// signer; the masthead, file-list and peer policies derive from it.
#pragma once

#include <openssl/pkcs7.h>

#include "crypto/x509_stack.h"
#include "crypto/x509_store.h"
#include "crypto/openssl/openssl_error.h"

// A signer whose signature verified: none of the pointers is owned.
struct PKCS7SignerRecord {
  X509* certificate = nullptr;
  STACK_OF(X509) * candidates = nullptr;
  PKCS7_SIGNER_INFO* signerInfo = nullptr;
};

class SignatureAcceptancePolicy {
 public:
  virtual ~SignatureAcceptancePolicy() = default;
};

class PKCS7SignaturePolicy : public virtual SignatureAcceptancePolicy {
 public:
  PKCS7SignaturePolicy();
  PKCS7SignaturePolicy(const PKCS7SignaturePolicy& other);
  PKCS7SignaturePolicy& operator=(const PKCS7SignaturePolicy& other);
  ~PKCS7SignaturePolicy() override = default;

  // The verified chain of the signer, built in `store` (NoTrustedCertificates when it is absent
  // or empty).
  // By default: S/MIME signing purpose, the store's own callback.
  virtual OwnedX509Stack MakeTrustStore(X509_STORE* store, const PKCS7SignerRecord& signer);
  virtual void ConfigureStore(const PKCS7SignerRecord& signer);
  // Whether the signer with this verified chain is authorised; by default every one is.
  virtual bool AcceptSigner(X509* certificate, STACK_OF(X509) * candidates, PKCS7_SIGNER_INFO* signerInfo,
                            STACK_OF(X509) * chain);

  X509_STORE* Store() const { return store_.get(); }
  // An empty store that keeps the old store's verification callback.
  static void ResetStore(PKCS7SignaturePolicy& policy);

 private:
  OwnedX509Store store_;
};

namespace SignaturePolicy {
// Adds the certificate unless it is absent or already held.
void AddTrustedCertificate(PKCS7SignaturePolicy& policy, X509* certificate);
}  // namespace SignaturePolicy

// Installs the agent's lenient callback (not-yet-valid accepted, expiry only for old clients).
void SetLenientVerifyCallback(PKCS7SignaturePolicy& policy);

// The chain of one verified signer when the policy authorises it and no certificate of the
// chain is revoked; absent when the policy declines. Failures of the checks propagate.
OwnedX509Stack VerifySignedWithRevocationCheck(PKCS7SignaturePolicy& policy, const PKCS7SignerRecord& signer);
