// The checks of a relay's or server's TLS certificate: the lenient callback that forgives only
// an expired certificate, and the full one that verifies the peer against the deployment's
// trust store, takes in the authorities the deployment names, refuses computer certificates
// revoked through the deployment's indirect revocation lists, and otherwise keeps OpenSSL's
// verdict with tolerance for validity dates. Both are SSL_set_verify callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "crypto/indirect_revocation.h"

// The TLS credentials of one request, attached to its SSL object under
// ClientAuthCredExDataIndex; none of the pointers is owned.
struct ClientAuthCredData {
  X509* extraChainCertificate = nullptr;
  X509_STORE* trustStore = nullptr;
  // Clear: the peer is accepted whatever the checks found.
  std::uint8_t strict = 0;
  // Set by VerifyPeerCertificate when the authority rules accepted the peer.
  std::uint8_t authorityAccepted = 0;
};

// Allocated on first use under a lock ("ClientAuthCredData").
int ClientAuthCredExDataIndex();

int AcceptExpiredPeer(int preverify, X509_STORE_CTX* context);
int VerifyPeerCertificate(int preverify, X509_STORE_CTX* context);

// An indirect entry counts when the CRL carrying it is signed by a certificate among its
// supporting certificates that verifies against `store` through a chain none of whose members
// is revoked.
class ComputersRevokedPolicy : public IndirectRevocationPolicy {
 public:
  explicit ComputersRevokedPolicy(X509_STORE* store) : store_(store) {}
  bool Applies(X509* certificate, X509_CRL* crl) override;

 private:
  X509_STORE* store_;
};

// Revoked through an indirect list of the process-wide revocation set for that policy.
bool IsComputerCertificateRevoked(X509* certificate, X509_STORE* store);

// Appends `c` to a zero-terminated string in a heap block of its own (std::malloc; the
// caller frees it with std::free). `length` counts the terminating zero too, 0 meaning no
// string yet; the block grows by 256 bytes when full, and stays unchanged when it cannot.
void AppendCStringChar(char c, std::size_t& length, char*& text, std::size_t& capacity);
