// The certificate the agent encrypts reports, uploads and query results for: the PEM text of
// the action-site masthead's "Encryption-Certificate" part, read only from a masthead whose
// signature is accepted, and refused when an applicable indirect revocation list names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_certificate.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

// The accepted masthead has no "Encryption-Certificate" part, or an empty one.
struct NoEncryptionCertificateFound : DebuggableException {};

// The masthead's failures (NoAuthorizedSignature and its kind among them), the PEM reader's,
// CertificateIndirectlyRevoked and NoEncryptionCertificateFound propagate. `set` keeps the
// masthead's verified signers.
OwnedX509 ReadMastheadEncryptionCertificate(UText masthead, PKCS7MessageSet& set);
OwnedX509 ReadMastheadEncryptionCertificateFromText(UText masthead);
// The file read as text into UTF-8 (UTF-8 unless its start says otherwise).
OwnedX509 ReadActionMastheadEncryptionCertificate(const FileLocation& masthead);
// The same with the content character set as the default, and the caller's message set.
OwnedX509 ReadMastheadEncryptionCertificateWithMessageSet(const FileLocation& masthead, PKCS7MessageSet& set);

// The action-site masthead's certificate for a caller that asks often, most times to find none:
// that a masthead has none is a fact of its text, so it is not parsed again while the file is
// the same (device, inode, size, time of change). A certificate it has is read each time, as a
// revocation list that arrived since may refuse it. Failures but NoEncryptionCertificateFound
// propagate; that one gives null.
class MastheadEncryptionCertificateReader {
 public:
  OwnedX509 Read(const FileLocation& masthead);

 private:
  struct FileIdentity {
    std::string path;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, modified = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  std::optional<FileIdentity> withoutCertificate_;
};
