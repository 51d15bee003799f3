// Signing a text or a file for several signer certificates and digests at once: a detached
// PKCS#7 signature with one signer info per signer and digest, each naming the others made
// under another digest by the multiple-signatures attribute, wrapped as an S/MIME message or
// file; and the raw signature of a byte range.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

#include "crypto/pkcs7.h"
#include "platform/files/file_location.h"
#include "settings/hash_set.h"
#include "text/strings/auto_ustring.h"

namespace OpenSSLUtility {
struct SignStringFailed : OpenSSLError {};
// The raw signature bytes; an empty range signs zero bytes.
std::string SignString(UText data, EVP_PKEY* key, const EVP_MD* digest);
}  // namespace OpenSSLUtility

struct SignerSpecification {
  X509* certificate = nullptr;  // borrowed
  IntSet digests;
};
using SignerList = std::vector<SignerSpecification>;

// "all" (exactly) is SHA-1 and SHA-256; any other name the digest it names, or none.
IntSet DigestSetFromName(UText name);
IntSet UnionOfSignerDigests(const SignerList& signers);
// True for an empty list.
bool AllSignersHavePublicKeys(const SignerList& signers);

// One signer info per signer and digest the content hashes hold, in list order and by
// increasing digest number within a signer.
void AddSigners(PKCS7* p7, EVP_PKEY* key, const SignerList& signers, HashSet& contentHashes, UText intendedSite);
// With `omitCertificates` the signature carries no certificate at all, the extra ones neither.
// "Could not find public keys in signing certificate." when a signer certificate has none.
OwnedPKCS7 MakeDetachedSignature(const SignerList& signers, EVP_PKEY* key, HashSet& contentHashes,
                                 STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates);
// One signer under every digest of the content hashes.
OwnedPKCS7 MakeDetachedSignature(X509* certificate, EVP_PKEY* key, HashSet& contentHashes,
                                 STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates);

// The library's S/MIME writer frames the message and turns the content's line ends into CR LF
// as it copies it, so a file is signed as it is only when it holds CR LF ends already.
void SignFileToSMIMEFile(const FileLocation& input, const FileLocation& output, const SignerList& signers,
                         EVP_PKEY* key, STACK_OF(X509) * extraCertificates, STACK_OF(X509_CRL) * crls,
                         bool omitCertificates);
// The same over a copy of the file whose line ends are all CR LF, so the signed bytes are the
// message's.
void SignTextFileToSMIMEFile(const FileLocation& input, const FileLocation& output, const SignerList& signers,
                             EVP_PKEY* key, STACK_OF(X509) * extraCertificates, STACK_OF(X509_CRL) * crls,
                             bool omitCertificates);

// The message over the text with CR LF line ends.
std::string SignTextBytesToSMIME(UText text, const SignerList& signers, EVP_PKEY* key,
                                 STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates);
// The message as a text in the input's encoding.
template <typename T>
AutoUString<T> SignTextToSMIME(const AutoUString<T>& text, const SignerList& signers, EVP_PKEY* key,
                               STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates) {
  const std::string message =
      SignTextBytesToSMIME(text.AsUText(), signers, key, extraCertificates, intendedSite, omitCertificates);
  return AutoUString<T>(UText(message), text.Encoding());
}
template <typename T>
AutoUString<T> SignTextToSMIME(const AutoUString<T>& text, X509* certificate, const IntSet& digests, EVP_PKEY* key,
                               STACK_OF(X509) * extraCertificates, UText intendedSite, bool omitCertificates) {
  return SignTextToSMIME(text, SignerList{{certificate, digests}}, key, extraCertificates, intendedSite,
                         omitCertificates);
}
