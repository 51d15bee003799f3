/*
 * Runs one verified signer through a policy and supplies the default behaviour of its hooks. The
 * policy's own certificate store is the shared state: the helpers fill it or set its callback, and
 * chain building reads it. A signer can be turned down in two ways, by an exception from a check
 * or by an empty chain when the policy declines.
 */
#include "crypto/signature_policy.h"

#include "crypto/certificate_revocation_set.h"
#include "platform/exceptions/exception_pl.h"

PKCS7SignaturePolicy::PKCS7SignaturePolicy() : store_(NewX509Store()) {}

// The base is virtual, so this initialiser for it counts only when the object is exactly this
// type; a derived class's constructor initialises it itself.
PKCS7SignaturePolicy::PKCS7SignaturePolicy(const PKCS7SignaturePolicy& other)
    : SignatureAcceptancePolicy(other), store_(DuplicateX509Store(other.store_.get())) {}

PKCS7SignaturePolicy& PKCS7SignaturePolicy::operator=(const PKCS7SignaturePolicy& other) {
  // The duplicate is complete before the old store is released, so a failure to make it leaves the
  // policy unchanged.
  if (this != &other) store_ = DuplicateX509Store(other.store_.get());
  return *this;
}

OwnedX509Stack PKCS7SignaturePolicy::MakeTrustStore(X509_STORE* store, const PKCS7SignerRecord& signer) {
  // Nothing to chain to: say so rather than report the signer's issuer as missing.
  if (!store || sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) == 0) {
    // Kept as its own class when the message set records it as a signer's failure.
    RegisterExceptionTypes<NoTrustedCertificates>();
    throw NoTrustedCertificates();
  }
  return VerifyX509Certificate(store, signer.certificate, signer.candidates, X509_PURPOSE_SMIME_SIGN);
}

void PKCS7SignaturePolicy::ConfigureStore(const PKCS7SignerRecord&) {}

bool PKCS7SignaturePolicy::AcceptSigner(X509*, STACK_OF(X509)*, PKCS7_SIGNER_INFO*, STACK_OF(X509)*) { return true; }

// The callback is read while the old store still exists. Certificates and settings put into that
// store are dropped with it, and pointers obtained earlier from Store() must be fetched again.
void PKCS7SignaturePolicy::ResetStore(PKCS7SignaturePolicy& policy) {
  OwnedX509Store fresh = NewX509Store();
  X509_STORE_set_verify_cb(fresh.get(), X509_STORE_get_verify_cb(policy.store_.get()));
  policy.store_ = std::move(fresh);
}

namespace SignaturePolicy {

void AddTrustedCertificate(PKCS7SignaturePolicy& policy, X509* certificate) {
  if (!certificate || X509Store::Contains(policy.Store(), certificate)) return;
  X509Store::AddCertificate(policy.Store(), certificate);
}

}  // namespace SignaturePolicy

void SetLenientVerifyCallback(PKCS7SignaturePolicy& policy) {
  X509_STORE_set_verify_cb(policy.Store(), AgentVerifyCallback);
}

// ConfigureStore comes first so that its changes count for this signer's chain; Store() is read
// after it, so the hook may even replace the store. AcceptSigner comes last and so judges only
// chains that passed the revocation check.
OwnedX509Stack VerifySignedWithRevocationCheck(PKCS7SignaturePolicy& policy, const PKCS7SignerRecord& signer) {
  policy.ConfigureStore(signer);
  OwnedX509Stack chain = policy.MakeTrustStore(policy.Store(), signer);
  CertificateRevocationSet::Instance().RequireChainNotRevoked(chain.get());
  if (!policy.AcceptSigner(signer.certificate, signer.candidates, signer.signerInfo, chain.get())) return {};
  return chain;
}
