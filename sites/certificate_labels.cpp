/*
 * Reads labelled texts out of certificate subject names and matches the deployment authority of
 * one chain against those of a masthead's chains. The label getters run through SubjectLabel, and
 * the chain positions run through FromEnd, which counts from the anchor so that chains of three
 * and of four give the same places. RequireAuthorizedToPublish turns the answer of
 * ContainsAuthorityOf into an exception, while TrustMastheadAuthorities hands the same three
 * places to a signature policy. Texts and certificates returned are borrowed, so their certificate
 * or chain must outlive them.
 */
#include "sites/certificate_labels.h"

#include <openssl/objects.h>

#include "crypto/x509_certificate.h"
#include "platform/exceptions/exception_pl.h"

namespace X509Certificate {

UText SubjectLabel(const X509* certificate, std::string_view label) {
  if (!certificate) return UText();
  const X509_NAME* name = X509_get_subject_name(certificate);
  // The search starts before the first entry with -1, resumes behind the index it is given, and
  // ends on a negative result.
  for (int at = X509_NAME_get_index_by_NID(name, NID_name, -1); at >= 0;
       at = X509_NAME_get_index_by_NID(name, NID_name, at)) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    const char* bytes = data ? reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)) : "";
    const std::string_view value(bytes, data ? static_cast<std::size_t>(ASN1_STRING_length(data)) : 0);
    // With the label "Type:", an entry "Type:Administrator" gives "Administrator".
    if (value.starts_with(label)) return UText(bytes + label.size(), bytes + value.size());
  }
  return UText();
}

UText CommonNameRange(const X509* certificate) { return CommonName(certificate); }

bool HasAdministratorRole(const X509* certificate) {
  const UText role = TypeLabel(certificate);
  return role.IsEmpty() || role.View() == "Administrator";
}

bool IsServerSigningCertificate(const X509* certificate) {
  return CommonNameRange(certificate).View().starts_with("ServerSigningCertificate");
}

bool IsCustomServerTLSCertificate(const X509* certificate) {
  return CommonNameRange(certificate).View().starts_with("CustomServerTLSCertificate");
}

}  // namespace X509Certificate

namespace CertificateChain {

namespace {
// In a chain of four, places 1, 2 and 3 are indexes 3, 2 and 1. sk_X509_num gives -1 for a null
// stack, so an absent chain yields null too.
X509* FromEnd(const STACK_OF(X509) * chain, int place) {
  const int at = sk_X509_num(chain) - place;
  return at >= 0 ? sk_X509_value(chain, at) : nullptr;
}
}  // namespace

X509* Last(const STACK_OF(X509) * chain) { return FromEnd(chain, 1); }
X509* SecondFromEnd(const STACK_OF(X509) * chain) { return FromEnd(chain, 2); }
X509* ThirdFromEnd(const STACK_OF(X509) * chain) { return FromEnd(chain, 3); }

}  // namespace CertificateChain

bool ContainsAuthorityOf(const PKCS7MessageSet& mastheadSignatures, const STACK_OF(X509) * chain) {
  const int length = sk_X509_num(chain);
  // In a chain of three the authority is the signer itself (index 0); in a chain of four it is the
  // certificate after the signer (index 1).
  if (length != 3 && length != 4) return false;
  const X509* authority = CertificateChain::ThirdFromEnd(chain);
  for (std::size_t i = 0; i < mastheadSignatures.AuthorizedChainCount(); ++i) {
    const STACK_OF(X509)* signed_ = mastheadSignatures.AuthorizedChain(i);
    // A shorter chain has no third place, and X509_cmp needs two certificates.
    if (sk_X509_num(signed_) <= 2) continue;
    const X509* theirs = CertificateChain::ThirdFromEnd(signed_);
    if (X509_cmp(authority, theirs) == 0) return true;
    // A reissued authority certificate: same serial number and key, same site.
    if (X509SameSerialNumber(authority, theirs) && X509SamePublicKey(authority, theirs) &&
        X509Certificate::GatherURLLabel(authority).View() == X509Certificate::GatherURLLabel(theirs).View())
      return true;
  }
  return false;
}

void RequireAuthorizedToPublish(const PKCS7MessageSet& mastheadSignatures, const STACK_OF(X509) * chain) {
  // Captured on a gathering thread and rethrown on another as its own class.
  RegisterExceptionTypes<CertificateNotAuthorizedToPublish>();
  if (!ContainsAuthorityOf(mastheadSignatures, chain)) throw CertificateNotAuthorizedToPublish();
}

void TrustMastheadAuthorities(PKCS7SignaturePolicy& policy, const PKCS7MessageSet& mastheadSignatures) {
  for (std::size_t i = 0; i < mastheadSignatures.AuthorizedChainCount(); ++i) {
    const STACK_OF(X509)* chain = mastheadSignatures.AuthorizedChain(i);
    SignaturePolicy::AddTrustedCertificate(policy, CertificateChain::Last(chain));
    SignaturePolicy::AddTrustedCertificate(policy, CertificateChain::SecondFromEnd(chain));
    SignaturePolicy::AddTrustedCertificate(policy, CertificateChain::ThirdFromEnd(chain));
  }
}
