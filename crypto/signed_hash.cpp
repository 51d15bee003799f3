/*
 * Signs and verifies a byte range by hashing it with the given digest and then finishing with the
 * key. Each call uses a fresh digest context whose owner frees it on every exit, and any library
 * failure becomes an exception.
 */
#include "crypto/signed_hash.h"

OwnedEVPMDContext NewEVPMDContext() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) throw AutoEVP_MD_CTX_new_Failed();
  return OwnedEVPMDContext(context);
}

unsigned EVPKeySize(const EVP_PKEY* key) {
  const int size = EVP_PKEY_get_size(key);
  return size > 0 ? static_cast<unsigned>(size) : 0;
}

// Every key type hashes the data with the digest it is given.
void MakeSignedHash(WorkBuffer& out, UText data, const EVP_MD* digest, EVP_PKEY* privateKey) {
  // EVP_SignFinal_ex is not told how much room there is, so the largest possible signature must
  // fit beforehand.
  if (EVPKeySize(privateKey) > out.Room().Length()) throw MakeSignedHashFailed();
  OwnedEVPMDContext context = NewEVPMDContext();
  if (EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) throw MakeSignedHashFailed();
  if (EVP_DigestUpdate(context.get(), data.begin, data.Length()) != 1) throw MakeSignedHashFailed();
  unsigned length = 0;
  if (EVP_SignFinal_ex(context.get(), out.Position(), &length, privateKey, nullptr, nullptr) != 1)
    throw MakeSignedHashFailed();
  // Moves by the real length, which can be below the maximum: a P-256 ECDSA signature takes up to
  // 72 bytes but is often shorter.
  out.Advance(length);
}

void VerifySignedHash(UText data, UText signature, const EVP_MD* digest, EVP_PKEY* publicKey) {
  OwnedEVPMDContext context = NewEVPMDContext();
  if (EVP_DigestInit_ex(context.get(), digest, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.begin, data.Length()) != 1)
    throw VerifySignedHashFailed();
  // The result is 1 for a match, 0 for a mismatch and may be negative for an error, so only a
  // comparison with 1 is right here.
  if (EVP_VerifyFinal_ex(context.get(), reinterpret_cast<const unsigned char*>(signature.begin),
                         static_cast<unsigned>(signature.Length()), publicKey, nullptr, nullptr) != 1)
    throw VerifySignedHashFailed();
}
