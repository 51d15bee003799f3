// The chain policies of the two kinds of deployment: each looks at the registrar that issued a
// masthead's signing certificate and at the labelled values of that certificate, and compares
// them with the masthead being verified. The masthead signature policy asks them, one decision
// each, with the verified chain of a signer (signer first, root last).
#pragma once

#include <openssl/x509.h>

#include "sites/masthead_headers/masthead_header_set.h"

class CertificateChainAuthorizationPolicy {
 public:
  virtual ~CertificateChainAuthorizationPolicy() = default;
  virtual bool AuthorizeChain(const STACK_OF(X509) * chain) const = 0;
};

// Reads the site name, gather URL and organisation of the masthead being verified.
class MastheadChainPolicy : public CertificateChainAuthorizationPolicy {
 public:
  void SetSubjectRecord(const MastheadHeaderSet& masthead) { masthead_ = &masthead; }

 protected:
  const MastheadHeaderSet* masthead_ = nullptr;
};

// Three certificates, a "VuzazuVede Registrar:" registrar, and a signer whose "Server:" label is
// the host of the masthead's gather URL (ignoring case), with an organisation and a serial.
class ActionMastheadSignaturePolicy : public MastheadChainPolicy {
 public:
  bool AuthorizeChain(const STACK_OF(X509) * chain) const override;
};

// Three certificates, a "MastrelSite Registrar:" registrar, and a signer whose "Sitename:" and
// "GatherURL:" labels and organisation are exactly the masthead's, none empty, with a serial.
class MastrelMastheadSignaturePolicy : public MastheadChainPolicy {
 public:
  bool AuthorizeChain(const STACK_OF(X509) * chain) const override;
};

namespace SignaturePolicy {
// Whether registrars named for tests ("Test VuzazuVede Registrar:") count: never in this agent.
constexpr bool HasExtraRoots() { return false; }
}  // namespace SignaturePolicy
