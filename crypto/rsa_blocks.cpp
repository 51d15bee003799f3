/*
 * Cuts input into key-sized pieces and runs each through OpenSSL's EVP RSA calls with OAEP
 * padding. Both directions share one path: check the key type, take the block size from the key,
 * then loop, moving the start of the input range past each piece before handling it. A stack
 * buffer receives one result at a time, which is then appended to the caller's vector.
 */
#include "crypto/rsa_blocks.h"

#include <algorithm>
#include <memory>

#include <openssl/rsa.h>

#include "crypto/openssl/openssl_error.h"
#include "crypto/work_buffer.h"

namespace {

// The OAEP overhead with SHA-1: two digests and two bytes.
constexpr std::size_t kOAEPOverhead = 42;

struct KeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using OwnedKeyContext = std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter>;

// The padding can only be set once `init` has fixed the operation, so the order of the tests
// matters. The owner frees the context when a later step fails.
OwnedKeyContext OAEPContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  OwnedKeyContext context(EVP_PKEY_CTX_new(key, nullptr));
  if (!context || init(context.get()) < 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) < 1)
    throw OpenSSLError();
  return context;
}

// The library reports an unusable size as zero or less. Mapping that to 0 keeps a negative value
// from turning into a huge unsigned one.
std::size_t KeySize(const EVP_PKEY* key) {
  const int size = EVP_PKEY_get_size(key);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

using BlockOperation = int (*)(EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t);

// One block through a fresh OAEP context into the work buffer, then onto the output.
template <typename Failure>
void RunBlock(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*), BlockOperation operation, UText block,
              std::size_t outputLength, WorkBuffer& buffer, std::vector<unsigned char>& output) {
  OwnedKeyContext context = OAEPContext(key, init);
  // In and out: the room offered on entry, the bytes really written on return. A decrypted block
  // comes back shorter than the key size.
  std::size_t length = outputLength;
  if (operation(context.get(), buffer.Position(), &length, reinterpret_cast<const unsigned char*>(block.begin),
                block.Length()) < 1)
    throw Failure();
  // The write position is not advanced, so the next block overwrites this one and the room stays
  // the same for the whole loop.
  output.insert(output.end(), buffer.Position(), buffer.Position() + length);
}

}  // namespace

void RSAEncrypt(UText plaintext, std::vector<unsigned char>& output, EVP_PKEY* publicKey) {
  if (plaintext.IsEmpty()) return;
  // Checked before the chunk size is taken from the key, which for a small key of another
  // type would leave no room for any plaintext.
  if (EVP_PKEY_is_a(publicKey, "RSA") != 1) throw NotAnRSAPublicKey();
  const std::size_t keySize = KeySize(publicKey);
  // At exactly 42 bytes a chunk would be empty and the loop would never advance; below that the
  // unsigned subtraction would wrap.
  if (keySize <= kOAEPOverhead) throw RSAEncryptInputTooLong();
  char storage[512];
  WorkBuffer buffer(MutableUText(storage, sizeof storage), keySize);
  while (!plaintext.IsEmpty()) {
    // With a 2048-bit key, K is 256 and a chunk holds up to 214 bytes: 500 bytes of plaintext are
    // cut into 214, 214 and 72, and give 3 * 256 = 768 bytes of output.
    const UText chunk(plaintext.begin, std::min(plaintext.Length(), keySize - kOAEPOverhead));
    plaintext.begin = chunk.end;
    if (chunk.Length() + kOAEPOverhead - 1 >= keySize) throw RSAEncryptInputTooLong();
    if (buffer.Room().Length() < keySize) throw RSAEncryptOutputTooShort();
    RunBlock<RSA_public_encrypt_failed>(publicKey, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, chunk,
                                        buffer.Room().Length(), buffer, output);
  }
}

void RSADecrypt(UText ciphertext, std::vector<unsigned char>& output, EVP_PKEY* privateKey) {
  if (ciphertext.IsEmpty()) return;
  if (EVP_PKEY_is_a(privateKey, "RSA") != 1) throw NotAnRSAPrivateKey();
  const std::size_t keySize = KeySize(privateKey);
  // A zero block size would make every block empty and the loop endless.
  if (keySize == 0) throw OpenSSLError();
  char storage[512];
  WorkBuffer buffer(MutableUText(storage, sizeof storage), keySize);
  while (!ciphertext.IsEmpty()) {
    // A tail shorter than the key size is still passed to the library as a block of its own; the
    // length is not checked beforehand.
    const UText block(ciphertext.begin, std::min(ciphertext.Length(), keySize));
    ciphertext.begin = block.end;
    if (buffer.Room().Length() < keySize) throw RSADecryptOutputTooShort();
    RunBlock<RSA_private_decrypt_failed>(privateKey, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, block, keySize, buffer,
                                         output);
  }
}
