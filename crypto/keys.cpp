/*
 * Wraps OpenSSL's key functions so that a key comes back owned and a failure becomes an exception.
 * Encrypted private keys get their password through CopyPEMPassword, while copying goes through
 * DER in memory.
 */
#include "crypto/keys.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

void FreePrivateKey(EVP_PKEY* key) { EVP_PKEY_free(key); }

int CopyPEMPassword(char* buffer, int size, int, void* source) {
  const UText password = *static_cast<const UText*>(source);
  // A password that does not fit is refused, not cut: 10 bytes for a buffer of 8 give 0. The sign
  // is tested first because a negative size would turn into a huge size_t.
  if (size < 0 || password.Length() > static_cast<std::size_t>(size)) return 0;
  if (!password.IsEmpty()) std::memcpy(buffer, password.begin, password.Length());
  return static_cast<int>(password.Length());
}

OwnedKey ReadPrivateKeyFromBIO(BIO* bio, UText password) {
  // The callback is needed because without one OpenSSL would take the last argument for a
  // zero-terminated password, not a UText.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, CopyPEMPassword, &password);
  if (key) return OwnedKey(key);
  // The queued errors stay for the failure's text.
  const unsigned long oldest = ERR_peek_error();
  // The oldest entry is the first failure recorded; errors added by outer layers come after it.
  if (oldest != 0 && ERR_GET_REASON(oldest) == ERR_R_UNSUPPORTED) throw DisabledForFIPSReadFailed();
  throw ReadPrivateKeyFailed();
}

void WritePrivateKey(BIO* bio, EVP_PKEY* key, const EVP_CIPHER* cipher, UText password) {
  // The length is passed along, so the password needs no terminating zero.
  if (PEM_write_bio_PKCS8PrivateKey(bio, key, cipher, password.begin, static_cast<int>(password.Length()), nullptr,
                                    nullptr) != 1)
    throw WritePrivateKeyFailed();
}

OwnedKey GenerateRSAKey(unsigned bits) {
  // The size is read as a variadic size_t, so the cast is required: nothing converts an unsigned
  // there.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  if (!key) throw CreatePrivateKeyFailed();
  return OwnedKey(key);
}

OwnedKey ReadPublicKey(BIO* bio) {
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  if (!key) throw PEMReadPublicKeyFailed();
  return OwnedKey(key);
}

void PEMWritePublicKey(BIO* bio, EVP_PKEY* key) {
  if (PEM_write_bio_PUBKEY(bio, key) == 0) throw PEMWritePublicKeyFailed();
}

OwnedKey DuplicatePrivateKey(EVP_PKEY* key) {
  if (!key) return OwnedKey();
  // d2i_AutoPrivateKey recognises the key type from the encoding.
  auto* copy = static_cast<EVP_PKEY*>(ASN1_dup(reinterpret_cast<i2d_of_void*>(i2d_PrivateKey),
                                               reinterpret_cast<d2i_of_void*>(d2i_AutoPrivateKey), key));
  if (!copy) throw DuplicatePrivateKey_Failed();
  return OwnedKey(copy);
}

void RequireDefaultKeySize(const EVP_PKEY* key) {
  if (!key) throw KeyDefaultSizeFailed();
  const int bits = EVP_PKEY_get_bits(key);
  if (bits != 2048 && bits != 4096) throw KeyDefaultSizeFailed();
}
