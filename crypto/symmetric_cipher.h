// The AES-256-CBC stage of the push streams, which protected setting values and the encrypted
// files of a site pass through; the one-shot forms over a byte range; and the agent transform,
// the record by which a file list says how a site file is stored (as it is, compressed, or
// encrypted with a key it carries), with its binary form and the reading stage it selects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto/compression_remover.h"
#include "crypto/openssl/bio.h"
#include "crypto/openssl/openssl_error.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_receiver.h"

using CipherBytes = std::vector<unsigned char>;

// BIO_set_cipher refused the cipher, key or IV.
struct BIO_set_cipherFailed : OpenSSLError {};
// Key or IV of another length than the cipher's: the library would read past them.
struct CipherKeyLengthMismatch : DebuggableException {};
// An agent transform that cannot be read; the message says why.
struct InvalidSTDFileTransform : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

enum class CipherDirection : std::int32_t { Encrypt = 0, Decrypt = 1 };

struct TransformReadingStages;
struct SymmetricCipherSpec;

class SymmetricCipher : public DataReceiver {
 public:
  SymmetricCipher() = default;
  SymmetricCipher(const SymmetricCipher&) = delete;
  SymmetricCipher& operator=(const SymmetricCipher&) = delete;

  // Key and IV are copied; CipherKeyLengthMismatch unless they have the cipher's lengths.
  SymmetricCipher& Setup(DataReceiver& next, const EVP_CIPHER* cipher, UText key, UText iv, CipherDirection direction);

  // Every Begin starts over with the same key and IV. A wrong key or damaged data usually
  // fails at End (FlushBIOFailed), and the next receiver's End is then not called.
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

  // The receiver the stored bytes of a transformed file go into: the remover (leading to
  // `next`) for a compressed file, the caller's cipher stage set to decrypt for an encrypted
  // one, `next` itself for a plain one.
  static DataReceiver& Configure(TransformReadingStages stages, DataReceiver& next, const SymmetricCipherSpec& spec);

 private:
  DataReceiver* next_ = nullptr;
  const EVP_CIPHER* cipher_ = nullptr;
  CipherBytes key_;
  CipherBytes iv_;
  CipherDirection direction_ = CipherDirection::Encrypt;
  ExceptionKeepingWriter forward_;
  OwnedBIO chain_;
};

struct CipherParameters {
  const EVP_CIPHER* cipher = nullptr;
  CipherBytes key;
  CipherBytes iv;
};

// The cipher with a random key and IV of its lengths.
void FillRandomForCipher(CipherParameters& parameters, const EVP_CIPHER* cipher);
// Padded to whole blocks: an empty range gives one block.
CipherBytes EncryptWithParameters(UText plain, const CipherParameters& parameters);
CipherBytes DecryptWithParameters(UText encrypted, const CipherParameters& parameters);

enum class AgentTransformType : std::uint8_t { None = 0, Compressed = 1, Encrypted = 2 };

// How a site file is stored; only an encrypted one carries an IV (16 bytes) and a key (32).
struct SymmetricCipherSpec {
  AgentTransformType type = AgentTransformType::None;
  CipherBytes iv;
  CipherBytes key;
  friend bool operator==(const SymmetricCipherSpec&, const SymmetricCipherSpec&) = default;
};

SymmetricCipherSpec MakeNoTransformSpec();
SymmetricCipherSpec MakeCompressedSpec();
SymmetricCipherSpec MakeEncryptedSpec(UText iv, UText key);

// Version 0, the type, then for an encrypted file the IV and the key: 2 or 50 bytes.
std::string FormatThroughStringReceiver(const SymmetricCipherSpec& spec);
// Reads a transform at the front of `reader` and advances it past; what follows stays there.
SymmetricCipherSpec ParseAgentTransform(UText& reader);

// The caller's two reading stages for a transformed file.
struct TransformReadingStages {
  CompressionRemover& remover;
  SymmetricCipher& cipher;
};

// The start-up hook for a storage folder (mode 3) and the executable's folder (mode 2); there
// is nothing to do on this platform.
bool AlwaysTrueHook(const FileLocation& folder, int mode);
