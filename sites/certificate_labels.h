// What the deployment's certificates say in their subject names, and where a certificate sits in
// a verified chain. Besides the common name, a certificate carries "name" entries (X.520 name)
// holding labelled texts ("GatherURL:", "Server:", "Sitename:", "Type:"); chains are counted
// from their end: the trust anchor last, the registrar second from the end, the deployment's
// authority third. Also the rule by which a site's content signer must descend from an authority
// that signed the site's masthead. Results point into the certificate (no copy).
#pragma once

#include <string_view>

#include <openssl/x509.h>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// The signer of a site's content descends from no authority of the site's masthead.
struct CertificateNotAuthorizedToPublish : DebuggableException {};

namespace X509Certificate {

// The rest of the first subject "name" entry that begins with `label`, byte for byte; empty
// when none does or the certificate is absent. An empty label matches the first entry.
UText SubjectLabel(const X509* certificate, std::string_view label);
inline UText GatherURLLabel(const X509* certificate) { return SubjectLabel(certificate, "GatherURL:"); }
inline UText ServerLabel(const X509* certificate) { return SubjectLabel(certificate, "Server:"); }
inline UText SitenameLabel(const X509* certificate) { return SubjectLabel(certificate, "Sitename:"); }
inline UText TypeLabel(const X509* certificate) { return SubjectLabel(certificate, "Type:"); }
// The first common-name entry; empty when there is none.
UText CommonNameRange(const X509* certificate);
// No role, an empty one, or exactly "Administrator".
bool HasAdministratorRole(const X509* certificate);
bool IsServerSigningCertificate(const X509* certificate);
bool IsCustomServerTLSCertificate(const X509* certificate);

}  // namespace X509Certificate

// Positions in a chain listed signer first; null when the chain is too short. Borrowed.
namespace CertificateChain {

X509* Last(const STACK_OF(X509) * chain);
X509* SecondFromEnd(const STACK_OF(X509) * chain);
X509* ThirdFromEnd(const STACK_OF(X509) * chain);

}  // namespace CertificateChain

// Whether the chain (3 or 4 certificates) has, third from its end, the authority of one of the
// masthead's authorised chains: the same certificate, or one with the same serial number,
// public key and "GatherURL:" label.
bool ContainsAuthorityOf(const PKCS7MessageSet& mastheadSignatures, const STACK_OF(X509) * chain);
// CertificateNotAuthorizedToPublish unless ContainsAuthorityOf holds.
void RequireAuthorizedToPublish(const PKCS7MessageSet& mastheadSignatures, const STACK_OF(X509) * chain);
// Trusts the last three certificates (anchor, registrar, deployment authority) of each of the
// masthead's authorised chains: what the site's content signers descend from.
void TrustMastheadAuthorities(PKCS7SignaturePolicy& policy, const PKCS7MessageSet& mastheadSignatures);
