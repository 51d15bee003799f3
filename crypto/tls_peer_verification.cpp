/*
 * Decides inside OpenSSL's verify callbacks whether a peer certificate is accepted.
 * VerifyPeerCertificate finds its settings through the SSL object's ex data, so the credentials
 * must be attached under ClientAuthCredExDataIndex before the handshake. It first asks for
 * indirect revocation, where ComputersRevokedPolicy judges the CRLs, then verifies against the
 * trust store and applies the version and name rules. A certificate accepted by name is put into
 * that store, so the store changes as peers are checked. AppendCStringChar stands apart from all
 * this and only grows a C string.
 */
#include "crypto/tls_peer_verification.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "crypto/certificate_revocation_set.h"
#include "crypto/client_certificate_version.h"
#include "crypto/x509_certificate.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_store.h"
#include "platform/threads/reentrant_mutex.h"

namespace {

ReentrantMutex& IndexMutex() {
  static ReentrantMutex mutex;
  return mutex;
}

bool StartsWith(UText text, std::string_view prefix) {
  // The length test comes first so that memcmp cannot read past the end of a shorter text.
  return text.Length() >= prefix.size() && std::memcmp(text.begin, prefix.data(), prefix.size()) == 0;
}

bool Equals(UText text, std::string_view other) {
  return text.Length() == other.size() && std::memcmp(text.begin, other.data(), other.size()) == 0;
}

// The certificates the deployment names as authorities of its servers and clients.
bool AcceptedByAuthorityRules(X509* current, X509* leaf) {
  const UText authority = X509Certificate::CommonName(current);
  return StartsWith(authority, "ServerSigningCertificate") ||
         StartsWith(X509Certificate::CommonName(leaf), "CustomServerTLSCertificate") ||
         Equals(authority, "Client Certificate Authority");
}

int ToleratingDates(int preverify, X509_STORE_CTX* context) {
  const int error = X509_STORE_CTX_get_error(context);
  // Only the return value changes; the error code stays set in the context.
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID ? 1 : preverify;
}

}  // namespace

int ClientAuthCredExDataIndex() {
  static int index = -1;
  ReentrantMutexGuard guard(IndexMutex());
  // OpenSSL returns -1 when it cannot allocate an index, so a failed attempt is repeated on the
  // next call.
  if (index == -1)
    index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0, const_cast<char*>("ClientAuthCredData"), nullptr,
                                    nullptr, nullptr);
  return index;
}

int AcceptExpiredPeer(int preverify, X509_STORE_CTX* context) {
  // A certificate that is not yet valid keeps OpenSSL's verdict here, unlike in ToleratingDates.
  return X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED ? 1 : preverify;
}

int VerifyPeerCertificate(int preverify, X509_STORE_CTX* context) {
  const SSL* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* credentials = ssl ? static_cast<ClientAuthCredData*>(SSL_get_ex_data(ssl, ClientAuthCredExDataIndex())) : nullptr;
  X509* current = X509_STORE_CTX_get_current_cert(context);
  if (!credentials || !current) return ToleratingDates(preverify, context);
  if (!credentials->trustStore) return credentials->strict ? ToleratingDates(preverify, context) : 1;

  // Declared outside the try block so that a revocation already found still counts below when the
  // verification throws.
  bool revoked = false;
  try {
    OwnedX509Stack untrusted = NewX509Stack();
    if (credentials->extraChainCertificate) X509Stack::Push(untrusted.get(), credentials->extraChainCertificate);
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    try {
      revoked = IsComputerCertificateRevoked(current, credentials->trustStore);
    } catch (...) {
      revoked = false;
    }
    // The returned chain is not kept; if the call throws, both acceptance rules are skipped.
    VerifyX509Certificate(credentials->trustStore, current, untrusted.get(), X509_PURPOSE_ANY);
    // A revoked certificate is accepted by no rule, however it verifies.
    if (!revoked && leaf && GetClientCertificateVersion(leaf) != 0) return 1;
    if (!revoked && leaf && AcceptedByAuthorityRules(current, leaf)) {
      // If this throws, authorityAccepted is not set and the verdict at the end decides.
      X509Store::AddIfAbsent(credentials->trustStore, current);
      credentials->authorityAccepted = 1;
      return 1;
    }
  } catch (...) {
    // No rule accepted the peer; the verdict below decides.
  }
  if (!credentials->strict) return 1;
  // Must precede ToleratingDates, which would turn the verdict on a revoked certificate that has
  // also expired into 1.
  if (revoked) return 0;
  return ToleratingDates(preverify, context);
}

bool ComputersRevokedPolicy::Applies(X509*, X509_CRL* crl) {
  OwnedX509Stack supporting = GetCRLSupportingCertificates(crl);
  if (!supporting) return false;
  X509* signer = X509CRL::FindIssuer(crl, supporting.get());
  if (!signer) return false;
  OwnedX509Stack chain = VerifyX509Certificate(store_, signer, supporting.get(), X509_PURPOSE_ANY);
  // True is returned only once this and the verification have both come back; an exception from
  // either is not caught here.
  CertificateRevocationSet::Instance().RequireChainNotRevoked(chain.get());
  return true;
}

bool IsComputerCertificateRevoked(X509* certificate, X509_STORE* store) {
  ComputersRevokedPolicy policy(store);
  return CertificateRevocationSet::Instance().IsIndirectlyRevoked(certificate, policy);
}

void AppendCStringChar(char c, std::size_t& length, char*& text, std::size_t& capacity) {
  // The character and the terminating zero must both fit.
  if ((length == 0 ? 1 : length) + 1 > capacity) {
    // The block is as large as the capacity it is said to have, whatever the length.
    char* grown = static_cast<char*>(std::malloc(capacity + 256));
    if (!grown) return;
    capacity += 256;
    if (text) {
      std::memcpy(grown, text, length);
      std::free(text);
    }
    text = grown;
  }
  // The first character of an empty string skips the place of a terminator that does not exist
  // yet: 'a' goes to text[0], zero to text[1], and length becomes 2. A following 'b' overwrites
  // that zero at text[1].
  if (length == 0) length = 1;
  text[length - 1] = c;
  ++length;
  text[length - 1] = '\0';
}
