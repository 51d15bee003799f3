#include "query/fast/fast_question_signature_policy.h"

#include <openssl/obj_mac.h>

#include "crypto/signed_attributes.h"
#include "platform/exceptions/exception_pl.h"
#include "sites/built_in_certificates.h"
#include "sites/certificate_labels.h"

FastQuestionSignaturePolicy::FastQuestionSignaturePolicy(const PKCS7MessageSet* trust) {
  SetTrust(trust);
  SetLenientVerifyCallback(*this);
}

void FastQuestionSignaturePolicy::SetTrust(const PKCS7MessageSet* trust) {
  ResetStore(*this);
  trust_ = trust;
  if (trust) TrustMastheadAuthorities(*this, *trust);
  // Operators of a deployment whose masthead predates the SHA-384 registrar are issued under it.
  if (!trust || !HasBuiltInRegistrar(*trust, NID_sha384)) {
    SignaturePolicy::AddTrustedCertificate(*this, BuiltInRegistrarSha384().get());
    SignaturePolicy::AddTrustedCertificate(*this, BuiltInRootSha384().get());
  }
}

void FastQuestionSignaturePolicy::ConfigureStore(const PKCS7SignerRecord& signer) {
  RegisterExceptionTypes<GetTVKActionAuthorizationFailed>();
  RequireActionAuthorized(signer.signerInfo, false);
}

bool FastQuestionSignaturePolicy::AcceptSigner(X509*, STACK_OF(X509)*, PKCS7_SIGNER_INFO*, STACK_OF(X509) * chain) {
  // The message set keeps the refusal as the cause it reports.
  RegisterExceptionTypes<NoMastheadSignatureAvailable, FileListSignatureAuthorizationDenied>();
  if (!trust_) throw NoMastheadSignatureAvailable();
  RequireAuthorizedToPublish(*trust_, chain);
  if (sk_X509_num(chain) != 4) throw FileListSignatureAuthorizationDenied();
  return true;
}
