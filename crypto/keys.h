// Key objects: reading and writing PEM private and public keys through BIOs, generating RSA
// keys, copying a key and checking its size. Each failing call raises its own OpenSSLError.
#pragma once

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "crypto/openssl/openssl_error.h"
#include "platform/text_range.h"

void FreePrivateKey(EVP_PKEY* key);

struct PrivateKeyDeleter {
  void operator()(EVP_PKEY* key) const { FreePrivateKey(key); }
};
// An owned key (private, or public only).
using OwnedKey = std::unique_ptr<EVP_PKEY, PrivateKeyDeleter>;

// The PEM password callback: copies the password range given as `source` (a UText*) when it
// fits the library's buffer; 0 (no password) otherwise.
int CopyPEMPassword(char* buffer, int size, int writing, void* source);

// DisabledForFIPSReadFailed when the library does not support the key's algorithm or
// protection in the mode in force; ReadPrivateKeyFailed for every other failure.
OwnedKey ReadPrivateKeyFromBIO(BIO* bio, UText password);
inline OwnedKey ReadPrivateKey(BIO* bio, const std::string& password) {
  return ReadPrivateKeyFromBIO(bio, UText(password));
}
// PKCS#8 PEM, encrypted with `cipher` and `password` unless the cipher is null.
void WritePrivateKey(BIO* bio, EVP_PKEY* key, const EVP_CIPHER* cipher, UText password);
// An RSA key of `bits` bits with the library's default public exponent.
OwnedKey GenerateRSAKey(unsigned bits);
OwnedKey ReadPublicKey(BIO* bio);
void PEMWritePublicKey(BIO* bio, EVP_PKEY* key);
// Through the key's DER form; an absent key gives an absent copy.
OwnedKey DuplicatePrivateKey(EVP_PKEY* key);
// KeyDefaultSizeFailed unless the key is present and of 2048 or 4096 bits.
void RequireDefaultKeySize(const EVP_PKEY* key);
