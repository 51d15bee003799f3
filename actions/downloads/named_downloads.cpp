// Moving an action's named downloads into the folder its script expects them in.
#include <sys/stat.h>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/redirection_index.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"

bool ClientDownloadManager::MoveNamedDownloads(std::uint64_t actionId, UText siteName, const FileLocation& destination) {
  if (siteName.IsEmpty()) return false;
  verified_.Forget(actionId);
  FileLocation folder;
  try {
    folder = ActionFolder(actionId, siteName);
    const FileLocation named(folder, UText("named"));
    StoredDoor::MakeFolders(StoredRow::SiteDownloadFolder, destination);
    if (ShowsFolder(named)) {
      // What stands at a download's name in the site's folder goes aside by the rule, with its
      // line; a folder that takes no write is told once by the door.
      StoredDoor::Walk(StoredRow::DownloadArea, named, [&](const FileEntry& entry, const std::string&) {
        if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, ENOENT);
        if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) return;
        StoredDoor::Move(StoredRow::DownloadArea, entry.location, StoredRow::SiteDownloadFile,
                         StorageLocations::ChildByName(destination, entry.location.Name()));
      });
    }
    RemoveInStorage(StoredRow::DownloadArea, folder);
    return true;
  } catch (const std::exception&) {
    if (!folder.IsEmpty()) {
      try {
        RemoveInStorage(StoredRow::DownloadArea, folder);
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
