// Whether the masthead's encryption certificate is revoked: only indirect revocation lists
// whose signer chains, in three steps, to the masthead's own signing hierarchy and carries
// the subject of one of its authorities can revoke it.
#pragma once

#include <openssl/x509.h>

#include "crypto/certificate_revocation_set.h"
#include "crypto/indirect_revocation.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_store.h"

class EncryptionCertificateRevocationPolicy : public IndirectRevocationPolicy {
 public:
  // From the authorised chains of a message set that accepted the masthead.
  explicit EncryptionCertificateRevocationPolicy(const PKCS7MessageSet& set);
  // The certificate is not looked at: the decision concerns the CRL's signer.
  bool Applies(X509* certificate, X509_CRL* crl) override;

 private:
  OwnedX509Store store_;
  OwnedX509Stack signers_;
};

// CertificateIndirectlyRevoked when an applicable indirect entry of `revocations` names it.
void RequireEncryptionCertificateNotIndirectlyRevoked(X509* certificate, const PKCS7MessageSet& set,
                                                      CertificateRevocationSet& revocations);
