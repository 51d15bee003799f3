// The certificates a site's folder holds for its content signers: every "*_crt.dat" file read as
// a PEM certificate, or, when none is one, the certificate stack "CertStore.dat". Also the walk
// over a folder's files by name ending that the site's revocation update shares.
#pragma once

#include <string>
#include <string_view>

#include "crypto/x509_stack.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "sites/client_cpu_budget.h"

// The CPU budget gets its say after every sixteenth folder entry.
class FolderEntryCounter {
 public:
  void Count() {
    if (++count_ % 16 == 0) ClientCpuBudget::Check();
  }

 private:
  unsigned count_ = 0;
};

// Calls `take` for each regular file of the site folder whose name ends with `suffix` (case
// matters). A vanished entry raises FileItemError; a missing folder has no files.
template <typename Take>
void EachFileEndingWith(const FileLocation& folder, std::string_view suffix, FolderEntryCounter& counter,
                        Take&& take) {
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::SiteFolder, folder, loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    counter.Count();
    const FileEntry& entry = loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (!entry.status.ShowsRegularFile()) continue;
    const std::string name = entry.location.Name().Key().ToStdString();
    if (name.size() < suffix.size() || std::string_view(name).substr(name.size() - suffix.size()) != suffix)
      continue;
    take(entry.location);
  }
}

// The folder's content-signer certificates; an empty stack when it has none.
OwnedX509Stack ReadSiteCertificates(const FileLocation& folder, FolderEntryCounter& counter);
