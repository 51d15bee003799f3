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
#include "sites/client_cpu_budget.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_file.h"

namespace {

// The CPU budget gets its say after every sixteenth folder entry of both passes.
class EntryCounter {
 public:
  void Count() {
    if (++count_ % 16 == 0) ClientCpuBudget::Check();
  }

 private:
  unsigned count_ = 0;
};

bool EndsWith(const std::string& name, std::string_view suffix) {
  return name.size() >= suffix.size() && std::string_view(name).substr(name.size() - suffix.size()) == suffix;
}

// Calls `take` for each regular file of the folder whose name ends with `suffix` (case
// matters). A vanished entry raises FileItemError.
template <typename Take>
void EachFileEndingWith(const FileLocation& folder, std::string_view suffix, EntryCounter& counter, Take&& take) {
  UnixPlatform::FileLoop loop(folder, UText("*"));
  for (; loop.HasCurrent(); loop.Advance()) {
    counter.Count();
    const FileEntry& entry = loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (!entry.status.ShowsRegularFile()) continue;
    if (!EndsWith(entry.location.Name().Key().ToStdString(), suffix)) continue;
    take(entry.location);
  }
}

FileLocation Child(const FileLocation& folder, const char* name) { return FileLocation::ChildNamed(folder, UText(name)); }

bool IsRegularFile(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.kind == FileStatus::Plain &&
         S_ISREG(status.target.st_mode);
}

void Update(const FileLocation& folder, SignatureAcceptancePolicy& policy) {
  EntryCounter counter;
  OwnedX509Stack issuers = NewX509Stack();
  bool tookCertificate = false;
  EachFileEndingWith(folder, "_crt.dat", counter, [&](const FileLocation& file) {
    try {
      OwnedX509 certificate = ReadPEMObjectFromFile(file);
      X509Stack::Push(issuers.get(), certificate.get());
      tookCertificate = true;
    } catch (...) {
      // Not a certificate: the file counts as absent.
    }
  });
  if (!tookCertificate) {
    try {
      const AutoUString<UTF8> text = ReadTextFileAsUTF8(Child(folder, "CertStore.dat"), EncodingName::UTF8());
      OwnedX509Stack stored = ReadX509StackFromMemory(text.AsUText());
      if (stored && sk_X509_num(stored.get()) > 0) issuers = std::move(stored);
    } catch (...) {
      // No store, or none in it: the lists' issuers are looked for among their own.
    }
  }

  CertificateRevocationSet& revoked = CertificateRevocationSet::Instance();
  bool addedList = false;
  EachFileEndingWith(folder, "_crl.dat", counter, [&](const FileLocation& file) {
    try {
      OwnedX509CRL crl = ReadPEMCRLFile(file);
      revoked.AddCRL(crl.get(), issuers.get());
      addedList = true;
    } catch (...) {
      // A list that cannot be read or placed is skipped; the others still count.
    }
  });

  const FileLocation computers = Child(folder, "ComputersRevoked.crl");
  FileStatus status;
  if (FileStatus::LStat(status, computers) == 0 && status.kind != FileStatus::Absent) {
    std::string failure;
    OwnedX509CRL crl = ReadCRLFile(computers, [&](UText message) {
      EmitDebugMessage(message);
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
