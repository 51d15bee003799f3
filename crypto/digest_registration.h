// The six digests the system works with, each made known to the library's name table once per
// process, and found by NID or by digest name.
#pragma once

#include <openssl/evp.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/text_range.h"

struct EVP_add_digest_Failed : OpenSSLError {};

// Proof that the crypto module was initialised before a digest was looked up.
struct RegisteredDigests {};
// OpenSSLNotInitialized before the crypto module is up.
const RegisteredDigests& RegisteredDigestTable();

const EVP_MD* EnsureDigestAdded();   // SHA-256
const EVP_MD* EnsureDigestAdded2();  // SHA-224
const EVP_MD* EnsureDigestAdded3();  // SHA-384
const EVP_MD* EnsureDigestAdded4();  // SHA-512
const EVP_MD* EnsureDigestAdded5();  // MD5
const EVP_MD* EnsureDigestAdded6();  // SHA-1

// The same by name.
inline const EVP_MD* DigestSha256() { return EnsureDigestAdded(); }
inline const EVP_MD* DigestSha224() { return EnsureDigestAdded2(); }
inline const EVP_MD* DigestSha384() { return EnsureDigestAdded3(); }
inline const EVP_MD* DigestSha512() { return EnsureDigestAdded4(); }
inline const EVP_MD* DigestMd5() { return EnsureDigestAdded5(); }
inline const EVP_MD* DigestSha1() { return EnsureDigestAdded6(); }
// The default digest name of downloads.
inline UText Sha256AlgorithmName() { return UText("sha256"); }

// Null for an NID other than the six.
const EVP_MD* EnsureDigestAddedByNid(const RegisteredDigests& table, int nid);
const EVP_MD* AddDigestByNid(int nid);
// "sha256", "SHA-256", "rsa-sha1" ...; null for any other name.
const EVP_MD* LookupDigestFor(UText name);
