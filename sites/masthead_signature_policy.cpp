#include "sites/masthead_signature_policy.h"

#include "crypto/signing_digest_settings.h"
#include "platform/exceptions/exception_pl.h"
#include "sites/built_in_certificates.h"
#include "sites/certificate_labels.h"
#include "sites/masthead_chain_policies.h"

bool MastheadSignaturePolicy::AcceptSigner(X509*, STACK_OF(X509)*, PKCS7_SIGNER_INFO*, STACK_OF(X509) * chain) {
  // The message set keeps this failure as the cause of its refusal, possibly across threads.
  RegisterExceptionTypes<UnacceptableMastheadType>();
  if (headers_) {
    auto accepts = [&](MastheadChainPolicy&& rule) {
      rule.SetSubjectRecord(*headers_);
      return rule.AuthorizeChain(chain);
    };
    if ((acceptedKinds_ & MastheadKinds::kMastrelSite) && accepts(MastrelMastheadSignaturePolicy())) return true;
    if ((acceptedKinds_ & (MastheadKinds::kActionSite | MastheadKinds::kActionSiteAlternate)) &&
        accepts(ActionMastheadSignaturePolicy()))
      return true;
  }
  throw UnacceptableMastheadType();
}

namespace SignaturePolicy {

SignatureAcceptancePolicy& AddTrustedRoots(MastheadSignaturePolicy& policy, const MastheadHeaderSet& headers,
                                           std::int32_t acceptedKinds) {
  if (TheSigningDigestSettings().AllowsSignatureDigest(UText("sha256")))
    AddTrustedCertificate(policy, BuiltInRootSha256().get());
  AddTrustedCertificate(policy, BuiltInRootSha384().get());
  SetLenientVerifyCallback(policy);
  policy.Bind(headers, acceptedKinds);
  return policy;
}

}  // namespace SignaturePolicy

MastheadSignerKind MastheadSignerType(const PKCS7MessageSet& set) {
  for (std::size_t i = 0; i < set.AuthorizedChainCount(); ++i) {
    const std::string_view registrar =
        X509Certificate::CommonName(CertificateChain::SecondFromEnd(set.AuthorizedChain(i))).View();
    if (registrar.starts_with("MastrelSite Registrar:")) return MastheadSignerKind::MastrelSite;
    if (registrar.starts_with("VuzazuVede Registrar:")) return MastheadSignerKind::ActionSite;
  }
  return MastheadSignerKind::None;
}
