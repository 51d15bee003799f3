// SystemDerivedKeyEncryptor: encrypts texts with an AES-256-CBC key and IV that are never
// stored but derived, whenever an encryptor is made, from the installation identity, the
// program's fixed text and the host name. The process-wide instance protects the agent's
// secret setting values; a string written under a former host name is still read through the
// host list.
#pragma once

#include <string>

#include "crypto/openssl/openssl_error.h"
#include "crypto/symmetric_cipher.h"
#include "platform/text_range.h"

// What the decrypted text lacks; wrong keys usually fail earlier, on the padding.
struct NoPrefixInDecryptedString : OpenSSLError {};
struct DecryptedStringHasNoSaltAndPrefix : OpenSSLError {};
struct PlainTextPrefixDoesNotMatch : OpenSSLError {};

class SystemDerivedKeyEncryptor {
 public:
  // The inputs of this installation and computer; reading the host name records it in the
  // host list.
  SystemDerivedKeyEncryptor();
  // The given host identity in place of the host name (which is still read and recorded).
  explicit SystemDerivedKeyEncryptor(UText hostIdentity);
  // All three inputs given; nothing is read.
  SystemDerivedKeyEncryptor(UText installationIdentity, UText fixedText, UText hostIdentity);
  virtual ~SystemDerivedKeyEncryptor() = default;
  SystemDerivedKeyEncryptor(const SystemDerivedKeyEncryptor&) = delete;
  SystemDerivedKeyEncryptor& operator=(const SystemDerivedKeyEncryptor&) = delete;

  // Base64 of the cipher text of the marker, a fresh salt and the text.
  virtual std::string Encrypt(UText text) const;
  // With the own key first, then with the key of each host of the host list; the first
  // failure when none fits.
  virtual std::string Decrypt(UText encrypted) const;

  const CipherParameters& Parameters() const { return parameters_; }
  // The text the IV was derived from: the host identity, then the installation identity.
  const std::string& HostIdentityText() const { return hostIdentity_; }

 private:
  void Init(UText installationIdentity, UText fixedText, UText hostIdentity);

  CipherParameters parameters_;
  std::string hostIdentity_;
};

std::string EncryptSaltedPrefixedText(UText text, const CipherParameters& parameters);
std::string DecryptSaltedPrefixedText(UText encrypted, const CipherParameters& parameters);

// Made on first use, then read-only.
const SystemDerivedKeyEncryptor& TheSystemDerivedKeyEncryptor();
