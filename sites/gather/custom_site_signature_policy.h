// The signature policy of custom sites, whose content operators sign: the signer's chain must
// lead to an authority of the deployment's masthead, and the signer must hold the owner or the
// user role for that very site, directly by the shape of its chain or through a role
// certificate of its subject delivered with the signature. Roles are certificate extensions of
// the system's own whose value is an octet string of the site's name.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "crypto/indirect_revocation.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "crypto/x509_extensions.h"

// Neither role authorises the signer's chain for the site.
struct CustomSiteCertificateChainIsUnauthorized : DebuggableException {};

struct CustomSiteRole {
  int nid;  // the owner or the user extension's object
  std::string site;
};
CustomSiteRole OwnerRole(const std::string& site);
CustomSiteRole UserRole(const std::string& site);

// Not critical; the value an octet string of the site name's bytes.
OwnedX509Extension MakeCustomSiteRoleExtension(const CustomSiteRole& role);
void AddCustomSiteRoleExtension(X509* certificate, const CustomSiteRole& role);
// Some extension of the role's object holds exactly the site name as an octet string.
bool HasCustomSiteRoleExtension(X509* certificate, const CustomSiteRole& role);

class RoleAuthorizationPolicy {
 public:
  virtual X509_STORE* TrustStore() = 0;
  virtual bool IsAuthorityTrusted(const STACK_OF(X509) * chain) = 0;
  virtual bool IsRoleAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain) = 0;
  virtual bool IsDelegationAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain,
                                      STACK_OF(X509) * bundle) = 0;
  virtual bool IsRevocationIssuerAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain,
                                            STACK_OF(X509) * bundle) = 0;

 protected:
  ~RoleAuthorizationPolicy() = default;
};

class CustomSiteRoleAuthorizationPolicy final : public RoleAuthorizationPolicy {
 public:
  CustomSiteRoleAuthorizationPolicy(const PKCS7MessageSet& mastheadSignatures, X509_STORE* store)
      : mastheadSignatures_(&mastheadSignatures), store_(store) {}

  X509_STORE* TrustStore() override { return store_; }
  bool IsAuthorityTrusted(const STACK_OF(X509) * chain) override;
  // Three certificates, or four with an administrator signer.
  bool IsRoleAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain) override;
  // The same; for the user role also a chain the owner role authorises.
  bool IsDelegationAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain, STACK_OF(X509) * bundle) override;
  bool IsRevocationIssuerAuthorized(const CustomSiteRole& role, const STACK_OF(X509) * chain,
                                    STACK_OF(X509) * bundle) override;

 private:
  const PKCS7MessageSet* mastheadSignatures_;
  X509_STORE* store_;
};

// The chain leads to a trusted authority and holds the role, directly or through the first
// certificate of the bundle that passes as the signer's role certificate.
bool AuthorizeCustomSiteChain(const CustomSiteRole& role, RoleAuthorizationPolicy& policy,
                              const STACK_OF(X509) * chain, STACK_OF(X509) * bundle);
bool CheckRoleCertificate(const CustomSiteRole& role, RoleAuthorizationPolicy& policy, const STACK_OF(X509) * signerChain,
                          STACK_OF(X509) * bundle, X509* candidate);

// A revocation list may revoke a role certificate only when its issuer leads to a trusted
// authority and holds the role itself.
class RolePolicyForwarder : public IndirectRevocationPolicy {
 public:
  RolePolicyForwarder(RoleAuthorizationPolicy& policy, const CustomSiteRole& role) : policy_(policy), role_(role) {}
  bool Applies(X509* certificate, X509_CRL* crl) override;

 private:
  RoleAuthorizationPolicy& policy_;
  const CustomSiteRole& role_;
};

class CustomSiteSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  // Trusts the root, registrar and authority of every chain of the masthead's signatures,
  // which must outlive the policy.
  CustomSiteSignaturePolicy(const PKCS7MessageSet& mastheadSignatures, std::string site);

  // An intended site, when the signer names one, must be this site (IntendedSiteDoesNotMatch).
  void ConfigureStore(const PKCS7SignerRecord& signer) override;
  // CustomSiteCertificateChainIsUnauthorized unless the owner or the user role authorises it.
  bool AcceptSigner(X509* certificate, STACK_OF(X509) * candidates, PKCS7_SIGNER_INFO* signerInfo,
                    STACK_OF(X509) * chain) override;

 private:
  const PKCS7MessageSet* mastheadSignatures_;
  std::string site_;
};
