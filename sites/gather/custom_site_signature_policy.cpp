/*
 * Authorises a custom site's signer by the shape of its chain or, failing that, by a role
 * certificate from the signature's bundle. AcceptSigner tries the owner role, then the user role,
 * through AuthorizeCustomSiteChain, which hands the bundled certificates one by one to
 * CheckRoleCertificate. That builds the candidate's own chain and asks the policy whether it may
 * delegate the role; for the user role this can lead back into AuthorizeCustomSiteChain as owner.
 * The trust store filled from the masthead in the constructor serves these chain checks.
 */
#include "sites/gather/custom_site_signature_policy.h"

#include <openssl/x509v3.h>

#include "crypto/certificate_revocation_set.h"
#include "crypto/signed_attributes.h"
#include "crypto/system_object_ids.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_stack.h"
#include "crypto/x509_store.h"
#include "platform/exceptions/exception_pl.h"
#include "sites/certificate_labels.h"

namespace {

// A null chain counts as length 0 and is refused. Length 3 passes on its own, 4 needs the
// administrator role on the signer at index 0, and 2 or 5 fails.
bool ChainShapeAuthorizes(const STACK_OF(X509) * chain) {
  const int length = chain ? sk_X509_num(chain) : 0;
  if (length == 3) return true;
  return length == 4 && X509Certificate::HasAdministratorRole(sk_X509_value(chain, 0));
}

bool IsKnownRole(const CustomSiteRole& role) {
  return role.nid == TVKCustomSiteOwnerObjectId() || role.nid == TVKCustomSiteUserObjectId();
}

// The library's issuer check, tolerating only a key usage without certificate signing, and
// the signature itself.
bool IsIssuedAndSignedBy(X509* certificate, X509* issuer) {
  const int result = X509_check_issued(issuer, certificate);
  if (result != X509_V_OK && result != X509_V_ERR_KEYUSAGE_NO_CERTSIGN) return false;
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  // X509_verify can also return a negative value on error, so only 1 counts as a good signature.
  return key && X509_verify(certificate, key) == 1;
}

// The candidate's verified chain, or none: its issuer from the bundle, not revoked by that
// issuer, verified against the store.
OwnedX509Stack BuildBundleChain(X509* candidate, STACK_OF(X509) * bundle, X509_STORE* store) {
  X509* issuer = nullptr;
  // Stops at the first issuer that fits. OpenSSL reports -1 for the size of a null stack, so a
  // null bundle yields no issuer and an empty result.
  for (int i = 0; i < sk_X509_num(bundle) && !issuer; ++i)
    if (IsIssuedAndSignedBy(candidate, sk_X509_value(bundle, i))) issuer = sk_X509_value(bundle, i);
  if (!issuer) return {};
  CertificateRevocationSet& revoked = CertificateRevocationSet::Instance();
  if (revoked.IsRevoked(candidate, issuer)) return {};
  OwnedX509Stack chain = VerifyX509Certificate(store, candidate, bundle, X509_PURPOSE_ANY);
  // Gives no result to test, so a refusal can only come as an exception; AuthorizeCustomSiteChain
  // catches it and moves on to the next candidate.
  revoked.RequireChainNotRevoked(chain.get());
  return chain;
}

// OpenSSL sets this flag for a critical extension it does not support. Role extensions are made
// non-critical, so they do not trip it.
bool HasUnhandledCriticalExtension(X509* certificate) {
  X509_check_purpose(certificate, -1, 0);  // computes the extension cache
  return (X509_get_extension_flags(certificate) & EXFLAG_CRITICAL) != 0;
}

}  // namespace

CustomSiteRole OwnerRole(const std::string& site) { return {TVKCustomSiteOwnerObjectId(), site}; }

CustomSiteRole UserRole(const std::string& site) { return {TVKCustomSiteUserObjectId(), site}; }

// The name is wrapped twice: its DER octet string becomes the content of the extension's own octet
// string. For site "abc" the content is the bytes 04 03 61 62 63.
OwnedX509Extension MakeCustomSiteRoleExtension(const CustomSiteRole& role) {
  ASN1_OCTET_STRING* name = MakeASN1OctetString(UText(role.site));
  // Frees name on the normal return and when a later step throws.
  struct Free {
    ASN1_OCTET_STRING* value;
    ~Free() { FreeASN1OctetString(value); }
  } owner{name};
  unsigned char* der = nullptr;
  const int length = i2d_ASN1_OCTET_STRING(name, &der);
  if (length <= 0) throw MakeX509Extension_Failed();
  ASN1_OCTET_STRING* value = MakeASN1OctetString(UText(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  X509_EXTENSION* extension = X509_EXTENSION_create_by_NID(nullptr, role.nid, 0, value);
  // The extension holds its own copy of the data, so value can go before the null test and is
  // freed on failure too.
  FreeASN1OctetString(value);
  if (!extension) throw MakeX509Extension_Failed();
  return OwnedX509Extension(extension);
}

void AddCustomSiteRoleExtension(X509* certificate, const CustomSiteRole& role) {
  AddX509Extension(certificate, MakeCustomSiteRoleExtension(role).get());
}

bool HasCustomSiteRoleExtension(X509* certificate, const CustomSiteRole& role) {
  const ASN1_OBJECT* wanted = OBJ_nid2obj(role.nid);
  // Each search resumes after the last hit, so a certificate may carry the role for several sites
  // in repeated extensions.
  for (int at = X509_get_ext_by_OBJ(certificate, wanted, -1); at >= 0;
       at = X509_get_ext_by_OBJ(certificate, wanted, at)) {
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(certificate, at));
    const unsigned char* cursor = ASN1_STRING_get0_data(data);
    ASN1_OCTET_STRING* name = d2i_ASN1_OCTET_STRING(nullptr, &cursor, ASN1_STRING_length(data));
    // A value that does not decode is passed over, and a later extension can still match.
    if (!name) continue;
    const UText bytes = ASN1OctetStringData(name);
    // Compared byte for byte, so "Sales" and "sales" differ, and before the free, because bytes
    // may point into name.
    const bool same = bytes.View() == role.site;
    FreeASN1OctetString(name);
    if (same) return true;
  }
  return false;
}

bool CustomSiteRoleAuthorizationPolicy::IsAuthorityTrusted(const STACK_OF(X509) * chain) {
  return ContainsAuthorityOf(*mastheadSignatures_, chain);
}

bool CustomSiteRoleAuthorizationPolicy::IsRoleAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain) {
  return IsKnownRole(role) && ChainShapeAuthorizes(chain);
}

// The recursion is one level deep: the user role may ask whether the chain holds the owner role,
// but delegation of the owner role is settled by chain shape alone.
bool CustomSiteRoleAuthorizationPolicy::IsDelegationAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain,
                                                               STACK_OF(X509) * bundle) {
  if (role.nid == TVKCustomSiteOwnerObjectId()) return ChainShapeAuthorizes(chain);
  if (role.nid != TVKCustomSiteUserObjectId()) return false;
  if (ChainShapeAuthorizes(chain)) return true;
  CustomSiteRoleAuthorizationPolicy owner(*mastheadSignatures_, store_);
  return AuthorizeCustomSiteChain(OwnerRole(role.site), owner, chain, bundle);
}

bool CustomSiteRoleAuthorizationPolicy::IsRevocationIssuerAuthorized(const CustomSiteRole& role,
                                                                     const STACK_OF(X509) * chain,
                                                                     STACK_OF(X509) * bundle) {
  // The right to revoke follows the right to delegate, so a change to the delegation rule changes
  // both.
  return IsDelegationAuthorized(role, chain, bundle);
}

// The authority check stands outside the try blocks, so an exception from it reaches the caller,
// while one from the direct check or from a candidate only ends that attempt.
bool AuthorizeCustomSiteChain(const CustomSiteRole& role, RoleAuthorizationPolicy& policy, const STACK_OF(X509) * chain,
                              STACK_OF(X509) * bundle) {
  if (!policy.IsAuthorityTrusted(chain)) return false;
  try {
    if (policy.IsRoleAuthorized(role, chain)) return true;
  } catch (...) {
    // A failed direct check leaves the role certificates to decide.
  }
  for (int i = 0; i < sk_X509_num(bundle); ++i) {
    try {
      if (CheckRoleCertificate(role, policy, chain, bundle, sk_X509_value(bundle, i))) return true;
    } catch (...) {
      // This candidate fails; the next may pass.
    }
  }
  return false;
}

// The subject, role and critical-extension tests need no trust store, so they rule out candidates
// before a chain is built and revocation lists are consulted.
bool CheckRoleCertificate(const CustomSiteRole& role, RoleAuthorizationPolicy& policy, const STACK_OF(X509) * signerChain,
                          STACK_OF(X509) * bundle, X509* candidate) {
  if (!signerChain || sk_X509_num(signerChain) == 0 || !candidate) return false;
  const X509* signer = sk_X509_value(signerChain, 0);
  if (!signer || X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_subject_name(signer)) != 0) return false;
  if (!HasCustomSiteRoleExtension(candidate, role)) return false;
  if (HasUnhandledCriticalExtension(candidate)) return false;
  OwnedX509Stack chain = BuildBundleChain(candidate, bundle, policy.TrustStore());
  // The candidate's chain must lead to a masthead authority itself; that the signer's chain does
  // is not enough. An empty chain means no issuer was found, the issuer revoked it, or
  // verification gave none.
  if (!chain || !policy.IsAuthorityTrusted(chain.get())) return false;
  // Holds references to policy and role, so it must not outlive this call.
  RolePolicyForwarder forwarder(policy, role);
  if (CertificateRevocationSet::Instance().IsIndirectlyRevoked(candidate, forwarder)) return false;
  return policy.IsDelegationAuthorized(role, chain.get(), bundle);
}

// Returning false means that this list has no say over the certificate. The list's issuer is
// sought among the certificates delivered with it, and its chain must verify, be unrevoked, reach
// a masthead authority and be allowed to delegate the role.
bool RolePolicyForwarder::Applies(X509*, X509_CRL* crl) {
  OwnedX509Stack delivered = GetCRLSupportingCertificates(crl);
  if (!delivered || sk_X509_num(delivered.get()) == 0) return false;
  X509* issuer = X509CRL::FindIssuer(crl, delivered.get());
  if (!issuer) return false;
  OwnedX509Stack chain = VerifyX509Certificate(policy_.TrustStore(), issuer, delivered.get(), X509_PURPOSE_ANY);
  if (CertificateRevocationSet::Instance().AnyRevokedInChain(chain.get())) return false;
  if (!policy_.IsAuthorityTrusted(chain.get())) return false;
  return policy_.IsRevocationIssuerAuthorized(role_, chain.get(), delivered.get());
}

CustomSiteSignaturePolicy::CustomSiteSignaturePolicy(const PKCS7MessageSet& mastheadSignatures, std::string site)
    : mastheadSignatures_(&mastheadSignatures), site_(std::move(site)) {
  TrustMastheadAuthorities(*this, mastheadSignatures);
  SetLenientVerifyCallback(*this);
}

void CustomSiteSignaturePolicy::ConfigureStore(const PKCS7SignerRecord& signer) {
  CheckIntendedSite(signer.signerInfo, UText(site_), false);
}

bool CustomSiteSignaturePolicy::AcceptSigner(X509*, STACK_OF(X509) * candidates, PKCS7_SIGNER_INFO*,
                                             STACK_OF(X509) * chain) {
  // The message set keeps the refusal as its cause, possibly across threads.
  RegisterExceptionTypes<CustomSiteCertificateChainIsUnauthorized>();
  CustomSiteRoleAuthorizationPolicy roles(*mastheadSignatures_, Store());
  // For a trusted chain of three certificates this succeeds at once, without a look at the
  // candidates.
  if (AuthorizeCustomSiteChain(OwnerRole(site_), roles, chain, candidates)) return true;
  if (AuthorizeCustomSiteChain(UserRole(site_), roles, chain, candidates)) return true;
  // A refusal leaves as this exception; the method does not return false.
  throw CustomSiteCertificateChainIsUnauthorized();
}
