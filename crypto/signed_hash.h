// Raw signatures over a byte range (not PKCS#7): made with a private key into a WorkBuffer and
// checked with a public key. The registration request and the agent's own signing use them.
#pragma once

#include <memory>

#include <openssl/evp.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/work_buffer.h"

struct AutoEVP_MD_CTX_new_Failed : OpenSSLError {};
struct MakeSignedHashFailed : OpenSSLError {};
struct VerifySignedHashFailed : OpenSSLError {};

struct EVPMDContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using OwnedEVPMDContext = std::unique_ptr<EVP_MD_CTX, EVPMDContextDeleter>;

OwnedEVPMDContext NewEVPMDContext();
unsigned EVPKeySize(const EVP_PKEY* key);

// Appends the signature of `data` to `out`. Fails before hashing when the free room is below
// the key's largest signature; a failure leaves the write position where it was.
void MakeSignedHash(WorkBuffer& out, UText data, const EVP_MD* digest, EVP_PKEY* privateKey);
// Returns only when `signature` is a valid signature of `data`.
void VerifySignedHash(UText data, UText signature, const EVP_MD* digest, EVP_PKEY* publicKey);
