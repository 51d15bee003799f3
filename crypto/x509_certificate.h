// X.509 certificates: owned OpenSSL X509 objects made, copied, encoded and decoded, their
// fields set and read, signed and checked, compared, and their subject alternative names read.
// Certificates come from mastheads, gathered content, the agent's own store and its peers;
// the agent also makes its own (the HTTPS server's, and its certificate requests').
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "crypto/keys.h"
#include "crypto/openssl/openssl_error.h"
#include "crypto/x509_extensions.h"
#include "platform/text_range.h"
#include "xml/mime/file_digests.h"

void FreeX509(X509* certificate);

struct X509Deleter {
  void operator()(X509* certificate) const { FreeX509(certificate); }
};
// One reference on a certificate.
using OwnedX509 = std::unique_ptr<X509, X509Deleter>;

OwnedX509 NewX509();
// An absent certificate gives an absent copy.
OwnedX509 DuplicateX509(const X509* certificate);

OwnedX509 DecodeX509DER(UText bytes);
std::size_t X509EncodedSize(const X509* certificate);
// Writes at the range's start and advances it; the range holds X509EncodedSize bytes or more
// (DataOverflow otherwise).
void EncodeX509DER(MutableUText& range, const X509* certificate);
std::string X509ToDER(const X509* certificate);

OwnedX509 ReadX509FromPEM(BIO* bio);
// Absent where ReadX509FromPEM raises; the library's reason stays queued on the thread.
OwnedX509 TryReadX509FromPEM(BIO* bio);
void WriteX509PEM(BIO* bio, X509* certificate);
// The readable dump, then the PEM form.
void WriteX509TextAndPEM(BIO* bio, X509* certificate);

// Counted from 0, as the library stores it: 2 makes an X.509 v3 certificate.
void X509SetVersion(X509* certificate, long value);
void X509SetSerialNumber(X509* certificate, const ASN1_INTEGER* serial);
void X509SetNotBefore(X509* certificate, const ASN1_TIME* time);
void X509SetPublicKey(X509* certificate, EVP_PKEY* key);
// Four random bytes, the first most significant.
std::uint32_t RandomSerialNumber32();

bool X509MatchesPrivateKey(X509* certificate, EVP_PKEY* key);
// Each is false when either certificate (or the field compared) is absent.
bool X509SameSerialNumber(const X509* a, const X509* b);
bool X509SamePublicKey(const X509* a, const X509* b);
bool X509SameSubject(const X509* a, const X509* b);
bool X509SameIssuer(const X509* a, const X509* b);
bool X509IsCA(X509* certificate);
bool X509IsSelfIssued(const X509* certificate);
// Same names and serial number, and the same subject key identifier when both have one.
bool X509IdentityEquals(X509* a, X509* b);

// "DNS:" and "IP:" entries joined by ","; empty without the extension.
std::string SubjectAltNameText(const X509* certificate);

namespace X509Certificate {

// Counted from 1: 3 for an X.509 v3 certificate.
long Version(const X509* certificate);
void SetIssuerName(X509* certificate, const X509_NAME* name);
void SetSubjectName(X509* certificate, const X509_NAME* name);
void SetNotAfter(X509* certificate, const ASN1_TIME* time);
// Absent when the certificate has no usable key.
OwnedKey PublicKey(X509* certificate);
// Microseconds since 1970 (UTC).
std::int64_t NotAfter(const X509* certificate);
// notAfter minus notBefore, in microseconds.
std::int64_t ValidityLength(const X509* certificate);
// The first subject entry of that NID, borrowed from the certificate; empty when absent.
UText SubjectEntry(const X509* certificate, int nid);
inline UText CommonName(const X509* certificate) { return SubjectEntry(certificate, NID_commonName); }
inline UText OrganizationName(const X509* certificate) {
  return SubjectEntry(certificate, NID_organizationName);
}
// -1 when the number does not fit 32 bits.
std::int32_t SerialNumber(const X509* certificate);
// The digest NID of the signature algorithm.
int SignatureDigest(const X509* certificate);
OpenSSLHashValue SHA1Thumbprint(X509* certificate);

void Sign(X509* certificate, EVP_PKEY* key, const EVP_MD* digest);
bool VerifyWithKey(X509* certificate, EVP_PKEY* key);
void RequireMatchesPrivateKey(X509* certificate, EVP_PKEY* key);

// The DNS names in extension order.
std::vector<std::string> SubjectAltNames(const X509* certificate);
// A copy of the first subjectAltName extension; absent without one.
OwnedX509Extension SubjectAltNameExtension(const X509* certificate);

}  // namespace X509Certificate
