// Moving an action's named downloads into the folder its script expects them in.
#include <sys/stat.h>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/redirection_index.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"

bool ClientDownloadManager::MoveNamedDownloads(std::uint64_t actionId, UText siteName, const FileLocation& destination) {
  if (siteName.IsEmpty()) return false;
  verified_.Forget(actionId);
  FileLocation folder;
  try {
    folder = ActionFolder(actionId, siteName);
    const FileLocation named(folder, UText("named"));
    ForceDirectoryExistence(destination, DefaultFileRetryLog());
    if (ShowsFolder(named)) {
      UnixPlatform::FileLoop loop(named, UText("*"));
      for (; loop.HasCurrent(); loop.Advance()) {
        const FileEntry& entry = loop.Current();
        if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, ENOENT);
        if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) continue;
        ForceMoveFile(entry.location, StorageLocations::ChildByName(destination, entry.location.Name()),
                      DefaultFileRetryLog());
      }
    }
    RemoveInStorage(folder);
    return true;
  } catch (const std::exception&) {
    if (!folder.IsEmpty()) {
      try {
        RemoveInStorage(folder);
      } catch (const std::exception&) {
        // The folder is removed with the action's downloads later.
      }
    }
    return false;
  }
}

void ClientDownloadManager::OfferNamedDownloads(UText siteName, std::uint64_t actionId, const DownloadList& list,
                                                bool copy) {
  if (!services_->IsPeerSharingActive()) return;
  DownloadList items(list);
  const RedirectionIndex index(items);
  const FileLocation named(ActionFolder(actionId, siteName), UText("named"));
  for (const RedirectionRecord& record : index.records) {
    if (record.hashValue.AsUText().IsEmpty() || record.names.empty()) continue;
    const FileLocation file = DownloadFileLocation(named, record.names.front().name.AsUText());
    FileStatus status;
    FileStatus::LStat(status, file);
    if (status.kind != FileStatus::Plain || !S_ISREG(status.link.st_mode)) continue;
    OfferToPeers(file, record.hashValue.AsUText(), copy);
  }
}
