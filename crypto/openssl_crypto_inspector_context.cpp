#include "crypto/openssl_crypto_inspector_context.h"

#include <algorithm>

#include "crypto/openssl/crypto_module_state.h"
#include "data/files/file_reading_loop.h"
#include "inspectors/general/random_values.h"
#include "platform/files/file_paths.h"
#include "xml/mime/file_digests.h"

namespace {

constexpr std::size_t kBlockSize = 2048;

// Begins the digest; a digest BIO that cannot be made for MD5 while FIPS is in force is the
// algorithm refused by the mode, any other failure stays what it is.
void Begin(OpenSSLHashReceiver& receiver, HashDigestAlgorithm algorithm) {
  try {
    receiver.Begin();
  } catch (const NewDigestBIOFailed&) {
    if (algorithm == HashDigestAlgorithm::MD5 && IsFIPSModeEnabled()) throw InvalidHashFipsAlgorithm();
    throw;
  }
}

std::string Finish(OpenSSLHashReceiver& receiver) {
  receiver.End();
  return receiver.GetHashValue().ToHexString();
}

}  // namespace

const EVP_MD* HashDigest(HashDigestAlgorithm algorithm) {
  switch (algorithm) {
    case HashDigestAlgorithm::MD5: return RequireOpenSSLInitialized(EVP_md5());
    case HashDigestAlgorithm::SHA1: return RequireOpenSSLInitialized(EVP_sha1());
    case HashDigestAlgorithm::SHA224: return RequireOpenSSLInitialized(EVP_sha224());
    case HashDigestAlgorithm::SHA256: return RequireOpenSSLInitialized(EVP_sha256());
    case HashDigestAlgorithm::SHA384: return RequireOpenSSLInitialized(EVP_sha384());
    case HashDigestAlgorithm::SHA512: return RequireOpenSSLInitialized(EVP_sha512());
  }
  throw InvalidHashAlgorithm();
}

void OpenSSLCryptoInspectorContext::AfterBlock() {
  if (interrupter_ && !interrupter_->MayContinue()) interrupter_->RestartTiming();
}

std::string OpenSSLCryptoInspectorContext::HashText(UText bytes, HashDigestAlgorithm algorithm) {
  OpenSSLHashReceiver receiver(HashDigest(algorithm));
  Begin(receiver, algorithm);
  while (!bytes.IsEmpty()) {
    const std::size_t n = std::min(bytes.Length(), kBlockSize);
    receiver.Receive(UText(bytes.begin, bytes.begin + n));
    bytes.begin += n;
    AfterBlock();
  }
  return Finish(receiver);
}

std::string OpenSSLCryptoInspectorContext::HashFile(const FileLocation& file, HashDigestAlgorithm algorithm) {
  OpenSSLHashReceiver receiver(HashDigest(algorithm));
  Begin(receiver, algorithm);
  UnixPlatform::FileReadingPath path;
  path.OpenRegularFile(file);
  char buffer[kBlockSize];
  for (FileReadingLoop loop(MutableUText(buffer, sizeof buffer), path, 0); loop.Remaining() != 0; loop.Consume()) {
    receiver.Receive(loop.Chunk());
    AfterBlock();
  }
  return Finish(receiver);
}

std::uint64_t OpenSSLCryptoInspectorContext::RandomInteger() { return RandomUInt64(); }

std::uint64_t OpenSSLCryptoInspectorContext::RandomIntegerUpTo(std::uint64_t n) { return RandomInRange(n); }
