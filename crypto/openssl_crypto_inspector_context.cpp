#include "crypto/openssl_crypto_inspector_context.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>

#include "crypto/certificate_data.h"
#include "crypto/certificate_files.h"
#include "crypto/digest_registration.h"
#include "crypto/openssl/crypto_module_state.h"
#include "crypto/openssl/openssl_error.h"
#include "data/files/file_reading_loop.h"
#include "inspectors/general/random_values.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_paths.h"

namespace {

// Digests are fed, and the interrupter consulted, per block; files are read in larger runs of
// blocks, since one read per block would cost more than the digest itself.
constexpr std::size_t kBlockSize = 2048;
constexpr std::size_t kReadSize = 32 * kBlockSize;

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
  static constexpr int kNids[] = {NID_md5, NID_sha1, NID_sha224, NID_sha256, NID_sha384, NID_sha512};
  const auto number = static_cast<std::uint32_t>(algorithm);
  if (number >= std::size(kNids)) throw InvalidHashAlgorithm();
  return AddDigestByNid(kNids[number]);
}

void OpenSSLCryptoInspectorContext::Feed(OpenSSLHashReceiver& receiver, UText bytes) {
  while (!bytes.IsEmpty()) {
    const std::size_t n = std::min(bytes.Length(), kBlockSize);
    receiver.Receive(UText(bytes.begin, bytes.begin + n));
    bytes.begin += n;
    if (interrupter_ && !interrupter_->MayContinue()) interrupter_->RestartTiming();
  }
}

std::string OpenSSLCryptoInspectorContext::HashText(UText bytes, HashDigestAlgorithm algorithm) {
  OpenSSLHashReceiver receiver(HashDigest(algorithm));
  Begin(receiver, algorithm);
  Feed(receiver, bytes);
  return Finish(receiver);
}

std::string OpenSSLCryptoInspectorContext::HashFile(const FileLocation& file, HashDigestAlgorithm algorithm) {
  OpenSSLHashReceiver receiver(HashDigest(algorithm));
  Begin(receiver, algorithm);
  UnixPlatform::FileReadingPath path;
  ComputerFiles::OpenRegular(file, path);
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  for (FileReadingLoop loop(MutableUText(buffer.get(), kReadSize), path, 0); loop.Remaining() != 0; loop.Consume())
    Feed(receiver, loop.Chunk());
  return Finish(receiver);
}

X509CertificateRecord OpenSSLCryptoInspectorContext::ReadCertificateFile(const FileLocation& file) {
  // The computer's file, only read: one that cannot be read fails as a file BIO's open did.
  std::string bytes;
  if (!ComputerFiles::ReadAll(file, bytes)) RaiseUnreadableCertificateFile(file, errno);
  const OwnedX509 certificate = ReadCertificatePEM(UText(bytes));
  X509CertificateRecord record;
  ParseCertificateData(record, certificate.get());
  return record;
}

std::uint64_t OpenSSLCryptoInspectorContext::RandomInteger() { return RandomUInt64(); }

std::uint64_t OpenSSLCryptoInspectorContext::RandomIntegerUpTo(std::uint64_t n) { return RandomInRange(n); }
