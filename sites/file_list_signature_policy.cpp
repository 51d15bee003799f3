/*
 * Ties the signer of a file list to the verified masthead, then applies the operator limits chosen
 * at construction. AddCertificates has to run first, since it fills the trust store and keeps the
 * pointer that AcceptSigner reads. ConfigureStore tests the signer's attributes, while
 * AcceptSigner judges the finished chain and either returns true or throws.
 */
#include "sites/file_list_signature_policy.h"

#include <openssl/objects.h>

#include "crypto/signed_attributes.h"
#include "platform/exceptions/exception_pl.h"
#include "sites/built_in_certificates.h"
#include "sites/certificate_labels.h"

// Without restrictOperators the serial settings are dropped: (false, 77, true, ...) stores serial
// 0 and no matching.
FileListSignaturePolicy::FileListSignaturePolicy(bool restrictOperators, std::int32_t expectedOperatorSerial,
                                                 bool matchOperatorSerial, bool requireActionAuthorization,
                                                 std::string intendedSite)
    : restrictOperators_(restrictOperators),
      matchOperatorSerial_(restrictOperators && matchOperatorSerial),
      expectedOperatorSerial_(restrictOperators ? expectedOperatorSerial : 0),
      requireActionAuthorization_(requireActionAuthorization),
      intendedSite_(std::move(intendedSite)) {}

void FileListSignaturePolicy::AddCertificates(const PKCS7MessageSet& mastheadSignatures) {
  ResetStore(*this);
  mastheadSignatures_ = &mastheadSignatures;
  TrustMastheadAuthorities(*this, mastheadSignatures);
  SetLenientVerifyCallback(*this);
  if (restrictOperators_ && !HasBuiltInRegistrar(mastheadSignatures, NID_sha384)) {
    SignaturePolicy::AddTrustedCertificate(*this, BuiltInRegistrarSha384().get());
    SignaturePolicy::AddTrustedCertificate(*this, BuiltInRootSha384().get());
  }
}

void FileListSignaturePolicy::ConfigureStore(const PKCS7SignerRecord& signer) {
  if (requireActionAuthorization_) RequireActionAuthorized(signer.signerInfo, false);
  if (!intendedSite_.empty()) CheckIntendedSite(signer.signerInfo, UText(intendedSite_), false);
}

bool FileListSignaturePolicy::AcceptSigner(X509*, STACK_OF(X509)*, PKCS7_SIGNER_INFO*, STACK_OF(X509) * chain) {
  // The message set keeps these as the cause of its refusal, possibly across threads.
  RegisterExceptionTypes<NoMastheadSignatureAvailable, FileListSignatureAuthorizationDenied>();
  if (!mastheadSignatures_) throw NoMastheadSignatureAvailable();
  // Comes before the operator switch, so that an unrestricted site still needs a signer tied to
  // the masthead. Its refusal arrives as an exception.
  RequireAuthorizedToPublish(*mastheadSignatures_, chain);
  if (!restrictOperators_) return true;
  // A site signer directly under a registrar.
  if (sk_X509_num(chain) == 3) return true;
  const X509* signer = sk_X509_value(chain, 0);
  const std::int32_t serial = X509Certificate::SerialNumber(signer);
  // The test for a positive serial keeps an expected serial of 0 from matching a certificate whose
  // serial reads as 0.
  if (matchOperatorSerial_ && serial > 0 && serial == expectedOperatorSerial_) return true;
  if (X509Certificate::HasAdministratorRole(signer)) return true;
  throw FileListSignatureAuthorizationDenied();
}
