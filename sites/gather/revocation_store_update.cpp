/*
 * Loads the revocation lists of a site's content folder into the process-wide revocation set, with
 * the site's own certificates as issuers. The "_crl.dat" files come first, then the computers'
 * list, and the signed list only when no "_crl.dat" file was added. Failures end as debug
 * messages, so the caller gets no sign of them, and nothing here takes back lists added before a
 * failure.
 */
#include "sites/gather/revocation_store_update.h"

#include <string_view>

#include "crypto/certificate_files.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/pem_texts.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/signed_message_reader.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_stack.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_status.h"
#include "query/fast/crl_file.h"
#include "settings/debug_messages.h"
#include "sites/site_certificate_files.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_file.h"

namespace {

FileLocation Child(const FileLocation& folder, const char* name) { return FileLocation::ChildNamed(folder, UText(name)); }

bool IsRegularFile(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.kind == FileStatus::Plain &&
         S_ISREG(status.target.st_mode);
}

void Update(const FileLocation& folder, SignatureAcceptancePolicy& policy) {
  FolderEntryCounter counter;
  OwnedX509Stack issuers = ReadSiteCertificates(folder, counter);

  CertificateRevocationSet& revoked = CertificateRevocationSet::Instance();
  bool addedList = false;
  EachFileEndingWith(folder, "_crl.dat", counter, [&](const FileLocation& file) {
    try {
      OwnedX509CRL crl = ReadPEMCRLFile(file);
      revoked.AddCRL(crl.get(), issuers.get());
      // Set after AddCRL, so a file that fails to read or to be added does not keep the signed
      // list from being tried.
      addedList = true;
    } catch (...) {
      // A list that cannot be read or placed is skipped; the others still count.
    }
  });

  const FileLocation computers = Child(folder, "ComputersRevoked.crl");
  FileStatus status;
  // Only an absent entry is passed over; one of any other kind goes to the reader.
  if (FileStatus::LStat(status, computers) == 0 && status.kind != FileStatus::Absent) {
    std::string failure;
    OwnedX509CRL crl = ReadCRLFile(computers, [&](UText message) {
      EmitDebugMessage(message);
      // Every message is emitted, but the first is kept as the failure's text. A single message is
      // enough to reject the list, and the throw below also skips the signed list.
      if (failure.empty()) failure.assign(message.View());
    });
    if (!failure.empty()) throw ExceptionPL(failure);
    revoked.AddCRL(crl.get(), issuers.get());
  }

  const FileLocation signedLists = Child(folder, "Revocations.dat");
  if (addedList || !IsRegularFile(signedLists)) return;
  try {
    PKCS7MessageSet set;
    MakeSignedMessage(signedLists, policy, set, issuers.get());
  } catch (...) {
    // An unsigned, unauthorised or unreadable list adds nothing, and is not worth a message.
  }
}

}  // namespace

void UpdateRevocationStore(const FileLocation& contentFolder, RevocationSiteKind kind, SignatureAcceptancePolicy& policy) {
  if (kind == RevocationSiteKind::Plain) return;
  try {
    Update(contentFolder, policy);
  } catch (const DebuggableException& failure) {
    EmitDebugMessage(UText("UpdateRevocationStore error: " + std::string(failure.GetMessage().View())));
  } catch (...) {
    EmitDebugMessage(UText("Unknown UpdateRevocationStore error"));
  }
}
