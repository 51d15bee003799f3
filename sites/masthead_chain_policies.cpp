/*
 * Decides whether a signer's verified chain fits the masthead, with one policy for each kind of
 * deployment. Both need a masthead set beforehand and exactly three certificates, then test the
 * registrar's name and the signer's labels. The first mismatch refuses the chain.
 */
#include "sites/masthead_chain_policies.h"

#include "crypto/x509_certificate.h"
#include "data/url/url_info.h"
#include "platform/text_range.h"
#include "sites/certificate_labels.h"

namespace {

// The registrar is the middle certificate of three. As HasExtraRoots is false, "Test VuzazuVede
// Registrar: A" does not count: the name has to begin with the plain prefix.
bool RegistrarNamed(const STACK_OF(X509) * chain, std::string_view prefix, std::string_view testPrefix) {
  const std::string_view name = X509Certificate::CommonName(CertificateChain::SecondFromEnd(chain)).View();
  return name.starts_with(prefix) || (SignaturePolicy::HasExtraRoots() && name.starts_with(testPrefix));
}

bool HasSerial(const X509* signer) { return X509Certificate::SerialNumber(signer) != 0; }

// The signer's site labels and organisation are exactly the masthead's.
bool MatchesSite(const X509* signer, const MastheadHeaderSet& masthead) {
  // Compared byte for byte, so case matters. Two empty values match, which is why the caller tests
  // for empty ones itself.
  return X509Certificate::SitenameLabel(signer).View() == masthead.siteName.Text().View() &&
         X509Certificate::GatherURLLabel(signer).View() == masthead.siteGatherUrl.Text().View() &&
         X509Certificate::OrganizationName(signer).View() == masthead.organization.Text().View();
}

}  // namespace

bool ActionMastheadSignaturePolicy::AuthorizeChain(const STACK_OF(X509) * chain) const {
  if (!masthead_ || sk_X509_num(chain) != 3) return false;
  if (!RegistrarNamed(chain, "VuzazuVede Registrar:", "Test VuzazuVede Registrar:")) return false;
  const X509* signer = CertificateChain::ThirdFromEnd(chain);
  const UText server = X509Certificate::ServerLabel(signer);
  if (server.IsEmpty()) return false;
  // Only the gather URL is looked at here; a site location does not stand in for it.
  const URLInfo gather(masthead_->siteGatherUrl.Text());
  if (!gather.HasAuthority() || gather.Host().IsEmpty()) return false;
  if (!UTextEqualsIgnoringCase(gather.Host(), server)) return false;
  if (X509Certificate::OrganizationName(signer).IsEmpty()) return false;
  return HasSerial(signer);
}

bool MastrelMastheadSignaturePolicy::AuthorizeChain(const STACK_OF(X509) * chain) const {
  if (!masthead_ || sk_X509_num(chain) != 3) return false;
  if (!RegistrarNamed(chain, "MastrelSite Registrar:", "Test MastrelSite Registrar:")) return false;
  const X509* signer = CertificateChain::ThirdFromEnd(chain);
  if (!MatchesSite(signer, *masthead_)) return false;
  // The values already match the certificate's, so testing the masthead's side covers both.
  if (masthead_->organization.Text().IsEmpty() || masthead_->siteGatherUrl.Text().IsEmpty() ||
      masthead_->siteName.Text().IsEmpty())
    return false;
  return HasSerial(signer);
}
