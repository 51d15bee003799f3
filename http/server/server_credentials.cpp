/*
 * Makes a self-signed certificate with its key in memory and carries the pair to and from PEM, in
 * a file or in a stream. SaveServerCredentials joins both texts and leaves the writing to
 * ReplacePrivateFile, which fills a scratch file in the same folder and then moves it over the
 * target. LoadServerCredentials takes the pieces back in the order they were saved, key first,
 * whereas the stream functions put the certificate first. The functions that handle credentials
 * require an initialized OpenSSL before they touch a key or certificate.
 */
#include "http/server/server_credentials.h"

#include <cerrno>
#include <string>

#include "crypto/asn1_integer.h"
#include "crypto/asn1_time.h"
#include "crypto/certificate_files.h"
#include "crypto/digest_registration.h"
#include "crypto/openssl/bio.h"
#include "crypto/openssl/crypto_module_state.h"
#include "crypto/pem_texts.h"
#include "crypto/x509_name.h"
#include "data/binary/binary_primitives.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/stored_door.h"

namespace {

// 3650 days of 86,400 seconds: ten years of 365 days, so the end date falls a few days short of
// the tenth anniversary.
constexpr long kValiditySeconds = 315360000;

struct ASN1IntegerDeleter {
  void operator()(ASN1_INTEGER* integer) const { FreeASN1Integer(integer); }
};

}  // namespace

ServerCredentials GenerateSelfSignedCredentials(UText commonName) {
  RequireOpenSSLInitialized();
  OwnedKey key = GenerateRSAKey(4096);
  OwnedX509 certificate = NewX509();
  {
    const OwnedASN1Time notBefore = NewASN1UTCTimeNow();
    X509SetNotBefore(certificate.get(), notBefore.get());
  }
  {
    const OwnedASN1Time notAfter = NewASN1UTCTime(kValiditySeconds);
    X509Certificate::SetNotAfter(certificate.get(), notAfter.get());
  }
  X509SetPublicKey(certificate.get(), key.get());
  {
    // One name object serves as both subject and issuer, as a self-signed certificate needs them
    // to be equal.
    const OwnedX509Name name = NewX509Name();
    X509Name::AddEntry(name.get(), NID_commonName, commonName, 0);
    X509Certificate::SetSubjectName(certificate.get(), name.get());
    X509Certificate::SetIssuerName(certificate.get(), name.get());
  }
  {
    // Unsigned: a draw of 2^31 or more must not become a negative serial.
    const std::unique_ptr<ASN1_INTEGER, ASN1IntegerDeleter> serial(NewASN1Integer());
    if (ASN1_INTEGER_set_uint64(serial.get(), RandomSerialNumber32()) != 1) throw ASN1IntegerSetFailed();
    X509SetSerialNumber(certificate.get(), serial.get());
  }
  // Signing comes after all the setters: the signature covers the dates, key, names and serial, so
  // a field changed later would no longer match it.
  X509Certificate::Sign(certificate.get(), key.get(), EnsureDigestAdded());
  ServerCredentials made;
  made.certificate = DuplicateX509(certificate.get());
  made.privateKey = DuplicatePrivateKey(key.get());
  return made;
}

void ReplacePrivateFile(const FileLocation& location, UText bytes, UText prefix) {
  const FileLocation folder = location.Parent();
  const StoredEntry* stored = StoredDoor::RowNaming(location);
  // A stored file's scratch lies in its row's folder, which owns what its writers put there.
  const StoredEntry* folderRow = stored ? StoredDoor::RowNaming(folder) : nullptr;
  StoredRow scratchRow{};
  // Scratch files go under the folder's own row when it has one, else under the row of the file
  // being replaced. Without a stored entry the row stays zeroed and is not used.
  if (stored) scratchRow = folderRow ? folderRow->row : stored->row;
  // The new file is the owner's alone from its creation (0600) and takes the old one's place
  // only when it is complete.
  UnixPlatform::FileWritingPath opened;
  const FileLocation written = stored ? StoredDoor::UniqueFileIn(scratchRow, folder, prefix, &opened)
                                      : ActionPaths::UniqueFileIn(folder, prefix, opened);
  try {
    // errno is read directly after the failed write, before another call can change it, and the
    // error names the scratch file, not the target.
    if (!WriteAllRetryingEintr(opened.descriptor, bytes.begin, bytes.Length())) throw FileIOError(written, errno);
    // Synced before the move, so that after a crash the final name does not stand for contents
    // that never reached the disk.
    opened.Sync();
    opened.Close();
    if (stored)
      StoredDoor::Move(scratchRow, written, stored->row, location);
    else
      ActionPaths::MoveReplacing(written, location);
  } catch (...) {
    // A failed move arrives here with the descriptor already closed above, so Close has to accept
    // a second call.
    opened.Close();
    try {
      if (stored) {
        StoredDoor::Delete(scratchRow, written);
      } else {
        FileRetryLog quiet;
        ActionPaths::ForceNonexistence(written, quiet);
      }
    } catch (const std::exception&) {
      // The failure that matters is the write's; a scratch file left is the folder owner's.
    }
    // The inner handler has ended by now, so this rethrows the exception that stopped the write or
    // the move, not one from the deletion.
    throw;
  }
}

void SaveServerCredentials(const ServerCredentials& credentials, const FileLocation& location) {
  RequireOpenSSLInitialized();
  const std::string contents =
      PrivateKeyToPEMString(credentials.privateKey.get()) + X509ToPEMString(credentials.certificate.get());
  ReplacePrivateFile(location, UText(contents), UText(".credentials"));
}

ServerCredentials LoadServerCredentials(const FileLocation& location) {
  RequireOpenSSLInitialized();
  // Read as the file layer reaches the path (a stored one through its row), never waiting.
  const std::string bytes = ReadCertificateFileBytes(location);
  const OwnedBIO file = NewMemoryBIO(UText(bytes));
  // Both reads share one memory BIO, which moves forward as it is read: the key has to be taken
  // first because SaveServerCredentials puts it first.
  OwnedKey key = ReadPrivateKey(file.get(), std::string());
  OwnedX509 certificate = ReadX509FromPEM(file.get());
  ServerCredentials loaded;
  loaded.privateKey = DuplicatePrivateKey(key.get());
  loaded.certificate = DuplicateX509(certificate.get());
  return loaded;
}

void WriteServerCredentials(const ServerCredentials& credentials, DataWriter& receiver) {
  RequireOpenSSLInitialized();
  WriteLengthPrefixedBytes(receiver, X509ToPEMString(credentials.certificate.get()));
  WriteLengthPrefixedBytes(receiver, PrivateKeyToPEMString(credentials.privateKey.get()));
}

ServerCredentials ReadServerCredentials(DataReader& source) {
  RequireOpenSSLInitialized();
  std::string certificate;
  std::string key;
  // Both fields are taken off the stream before either is parsed, so a PEM text that fails to
  // parse still leaves the stream behind the pair.
  ReadLengthPrefixedText(source, certificate);
  ReadLengthPrefixedText(source, key);
  ServerCredentials read;
  read.certificate = X509FromPEMBytes(UText(certificate));
  read.privateKey = ReadPrivateKeyFromMemory(UText(key));
  return read;
}
