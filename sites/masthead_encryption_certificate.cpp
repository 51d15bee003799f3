/*
 * Extracts the encryption certificate from a masthead's text and refuses it when it is indirectly
 * revoked. The text and file entry points all lead to one function, which parses with a part
 * locator attached and cuts the PEM out of the same text. The reader class adds a memory of the
 * last file found to have no certificate.
 */
#include "sites/masthead_encryption_certificate.h"

#include <sys/stat.h>

#include "crypto/encryption_certificate_revocation.h"
#include "crypto/openssl/bio.h"
#include "sites/masthead.h"
#include "sites/masthead_part_locator.h"
#include "sites/masthead_reading.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_file.h"

OwnedX509 ReadMastheadEncryptionCertificate(UText masthead, PKCS7MessageSet& set) {
  MastheadHeaderSet headers;
  MastheadPartRanges ranges;
  MastheadPartLocator locator;
  locator.Start(ranges);
  // Only an accepted masthead's parts are looked for.
  ParseAcceptedMasthead(masthead, headers, locator, set);
  const MastheadPartRange range = ranges.encryptionCertificate;
  // A range that runs past the text counts as no certificate, which keeps the pointers below
  // inside it.
  if (range.IsEmpty() || range.end > masthead.Length()) throw NoEncryptionCertificateFound();

  OwnedBIO pem = NewMemoryBIO(UText(masthead.begin + range.start, masthead.begin + range.end));
  OwnedX509 certificate = ReadX509FromPEM(pem.get());
  RequireEncryptionCertificateNotIndirectlyRevoked(certificate.get(), set, CertificateRevocationSet::Instance());
  return certificate;
}

OwnedX509 ReadMastheadEncryptionCertificateFromText(UText masthead) {
  PKCS7MessageSet set;
  return ReadMastheadEncryptionCertificate(masthead, set);
}

OwnedX509 ReadActionMastheadEncryptionCertificate(const FileLocation& masthead) {
  const AutoUString<UTF8> text = ReadTextFileAsUTF8(masthead, UTF8TextEncoding());
  return ReadMastheadEncryptionCertificateFromText(text.AsUText());
}

OwnedX509 ReadMastheadEncryptionCertificateWithMessageSet(const FileLocation& masthead, PKCS7MessageSet& set) {
  const AutoUString<UTF8> text = ReadTextFileAsUTF8(masthead, QvfTextEncoding());
  return ReadMastheadEncryptionCertificate(text.AsUText(), set);
}

OwnedX509 MastheadEncryptionCertificateReader::Read(const FileLocation& masthead) {
  FileIdentity identity;
  identity.path = masthead.NativePath();
  struct stat status {};
  const bool found = ::stat(identity.path.c_str(), &status) == 0;
  if (found) {
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5000000020.
    identity.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    if (withoutCertificate_ == identity) return OwnedX509();
  }
  // Forgotten before the read, so a different failure leaves nothing remembered.
  withoutCertificate_.reset();
  try {
    return ReadActionMastheadEncryptionCertificate(masthead);
  } catch (const NoEncryptionCertificateFound&) {
    // The identity was taken before the read, so if the file is replaced meanwhile, its new
    // identity differs and it is parsed next time. After a failed stat there is no identity to
    // keep.
    if (found) withoutCertificate_ = identity;
    return OwnedX509();
  }
}
