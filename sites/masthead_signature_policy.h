// The policy that accepts a masthead's signer: the signer's chain must lead to a built-in site
// authorisation root, and its registrar and signing certificate must match the masthead they
// sign (the chain policies of the accepted kinds of deployment). Also the kind of a verified
// masthead, told by its registrar.
#pragma once

#include <cstdint>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "sites/masthead_headers/masthead_header_set.h"

// No chain policy of the accepted kinds accepted the signer.
struct UnacceptableMastheadType : DebuggableException {};

// Bits of the accepted masthead kinds.
namespace MastheadKinds {
inline constexpr std::int32_t kMastrelSite = 1;
inline constexpr std::int32_t kActionSite = 2;
inline constexpr std::int32_t kActionSiteAlternate = 4;
// What masthead readers accept.
inline constexpr std::int32_t kEveryMasthead = kMastrelSite | kActionSite | kActionSiteAlternate;
}  // namespace MastheadKinds

// The kind a verified masthead's registrar names.
enum class MastheadSignerKind : std::int32_t { None = 0, MastrelSite = 1, ActionSite = 2 };

class MastheadSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  // Raises UnacceptableMastheadType when no accepted kind's chain policy accepts `chain`.
  bool AcceptSigner(X509* certificate, STACK_OF(X509) * candidates, PKCS7_SIGNER_INFO* signerInfo,
                    STACK_OF(X509) * chain) override;

  void Bind(const MastheadHeaderSet& headers, std::int32_t acceptedKinds) {
    headers_ = &headers;
    acceptedKinds_ = acceptedKinds;
  }

 private:
  // The masthead the same read fills; the chain policies compare the signer with it.
  const MastheadHeaderSet* headers_ = nullptr;
  std::int32_t acceptedKinds_ = 0;
};

namespace SignaturePolicy {
// Trusts the built-in roots (the SHA-256 one only while "sha256" is a signature digest), installs
// the lenient verification callback and binds the masthead and the accepted kinds.
SignatureAcceptancePolicy& AddTrustedRoots(MastheadSignaturePolicy& policy, const MastheadHeaderSet& headers,
                                           std::int32_t acceptedKinds);
}  // namespace SignaturePolicy

// From the first authorised chain whose registrar is "MastrelSite Registrar:" or "VuzazuVede
// Registrar:" (byte for byte); None when there is none.
MastheadSignerKind MastheadSignerType(const PKCS7MessageSet& set);
