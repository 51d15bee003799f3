// CertificateBundle: the TLS material a connection presents and trusts (the client's key and
// certificate, a CA certificate, an extra chain certificate and a trust store, each owned and
// null when absent) with the four connection security bytes. A copy holds copies of its own.
#pragma once

#include <cstdint>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

struct ConnectionSecurityOptions {
  std::uint8_t forceTLS = 0;
  std::uint8_t clientAuthStrict = 0;
  std::uint8_t clientAuth = 0;
  // Written back by the peer verification when the authority rules accepted the peer.
  std::uint8_t serverAccepted = 0;

  friend bool operator==(const ConnectionSecurityOptions&, const ConnectionSecurityOptions&) = default;
};

class CertificateBundle {
 public:
  CertificateBundle() = default;
  CertificateBundle(const CertificateBundle& other);
  CertificateBundle& operator=(const CertificateBundle& other);
  ~CertificateBundle() { Release(); }

  bool IsEmpty() const { return !clientKey && !clientCertificate && !caCertificate && !extraCertificate && !trustStore; }
  // Frees every handle and leaves them null.
  void Release();

  // Each setter takes ownership of its argument and frees what was there.
  void SetClientKey(EVP_PKEY* key);
  void SetClientCertificate(X509* certificate);
  void SetCACertificate(X509* certificate);
  void SetExtraCertificate(X509* certificate);
  void SetTrustStore(X509_STORE* store);

  EVP_PKEY* clientKey = nullptr;
  X509* clientCertificate = nullptr;
  X509* caCertificate = nullptr;
  X509* extraCertificate = nullptr;
  X509_STORE* trustStore = nullptr;
  ConnectionSecurityOptions options;
};
