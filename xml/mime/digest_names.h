// The digest algorithms by name and number: OpenSSL's numbers (NIDs) 4 md5, 64 sha1, 675
// sha224, 672 sha256, 673 sha384 and 674 sha512, 0 meaning none; the names that MIME
// parameters such as micalg and the masthead's digest lists carry ("sha256", "SHA-256",
// "rsa-sha1", "pgp-md5"); and the failures of a number or name that is not one of them.
#pragma once

#include <cstdint>

#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"

// "No algorithm specified in OpenSSLHashValue."
struct OpenSSLNoAlgorithm : ExceptionPL {
  OpenSSLNoAlgorithm();
};
// "Bad OpenSSLHashValue algorithm NID ({n})"
struct OpenSSLBadHashValueAlgorithm : ExceptionPL {
  explicit OpenSSLBadHashValueAlgorithm(std::int64_t nid);
};
// "Invalid hash algorithm NID ({nid})"
struct InvalidHashAlgorithmNID : ExceptionPL {
  explicit InvalidHashAlgorithmNID(std::int64_t nid);
};
// "Invalid hash algorithm name ({name})"
struct InvalidHashAlgorithmName : ExceptionPL {
  explicit InvalidHashAlgorithmName(UText name);
};

// The number of a digest name, ignoring case except in the digits; 0 for any other text.
int ParseDigestAlgorithm(UText name);
inline bool IsDigestAlgorithmName(UText name) { return ParseDigestAlgorithm(name) != 0; }
// "md5", "sha1", "sha224", "sha256", "sha384" or "sha512"; InvalidHashAlgorithmNID otherwise.
const char* DigestAlgorithmShortName(int nid);
bool IsKnownDigestCode(int nid);
// The number itself when it is one of the six; OpenSSLBadHashValueAlgorithm otherwise.
int ValidatedDigestCode(int nid);
// The digest behind a signature algorithm number: sha1 up to 65, sha256 and sha384 for the
// RSA signatures with them; any other number unchanged.
int DigestNIDForSignatureNID(int nid);

namespace DigestAlgorithm {
// The validated number of a name; OpenSSLBadHashValueAlgorithm (0) for a text that is none.
int FromName(UText name);
}  // namespace DigestAlgorithm
