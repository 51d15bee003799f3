// OpenSSLCryptoInspectorContext: the cryptography facet that every evaluation context of the
// agent and of the query tools carries, over OpenSSL in the mode the module was started in.
// Certificate files become the inspectors' certificate records. Digests are fed in blocks of
// 2048 bytes and the evaluation's interrupter is consulted after each, so a long digest opens
// new time slices rather than holding one.
#pragma once

#include <openssl/evp.h>

#include "inspectors/general/crypto_inspector_context.h"
#include "relevance/engine/inspector_context.h"
#include "xml/mime/file_digests.h"

// The registered OpenSSL digest of an algorithm number: InvalidHashAlgorithm above 5,
// OpenSSLNotInitialized before the module is up.
const EVP_MD* HashDigest(HashDigestAlgorithm algorithm);

class OpenSSLCryptoInspectorContext : public CryptoInspectorContext {
 public:
  // The interrupter of the evaluation context that carries the facet; may be null.
  explicit OpenSSLCryptoInspectorContext(InspectorInterrupter* interrupter) : interrupter_(interrupter) {}

  // The file layer's failures pass on; InvalidHashFipsAlgorithm for MD5 in FIPS mode.
  std::string HashFile(const FileLocation& file, HashDigestAlgorithm algorithm) override;
  std::string HashText(UText bytes, HashDigestAlgorithm algorithm) override;
  // BIO_read_filenameFailed, PEMReadX509Failed; the parse's failures (CertificateDataError,
  // InvalidASN1_TIME, ...) with the certificate freed.
  X509CertificateRecord ReadCertificateFile(const FileLocation& file) override;
  std::uint64_t RandomInteger() override;
  std::uint64_t RandomIntegerUpTo(std::uint64_t n) override;

 private:
  // Block by block; after each, a time slice that has run out is restarted and the digest
  // goes on.
  void Feed(OpenSSLHashReceiver& receiver, UText bytes);

  InspectorInterrupter* interrupter_;
};
