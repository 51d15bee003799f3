// Moving an action's named downloads into the folder its script expects them in, and taking
// them out of it again once the action has ended and left its site's content.
#include <sys/stat.h>

#include <algorithm>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/redirection_index.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"

// Moves each regular file of the action's "named" folder into the destination, then deletes the
// action's folder. An action without a "named" folder still gets its destination made and returns
// true. On an exception the result is false and the action's folder is removed just the same;
// files already moved stay at the destination and in placed_, so RemovePlacedDownloads can still
// find them.
bool ClientDownloadManager::MoveNamedDownloads(std::uint64_t actionId, UText siteName, const FileLocation& destination) {
  if (siteName.IsEmpty()) return false;
  verified_.Forget(actionId);
  // Declared outside the try so that the handler can tell whether ActionFolder succeeded: an empty
  // location means there is nothing to remove.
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
        // Links and special files are not moved; they go when the action's folder is removed
        // below.
        if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) return;
        const FileLocation target = StorageLocations::ChildByName(destination, entry.location.Name());
        StoredDoor::Move(StoredRow::DownloadArea, entry.location, StoredRow::SiteDownloadFile, target);
        // Recorded only after the move succeeded, so a file this action did not place is not
        // deleted in its name. A target placed twice is listed once.
        std::vector<FileLocation>& placed = placed_[actionId];
        if (std::find(placed.begin(), placed.end(), target) == placed.end()) placed.push_back(target);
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

// While the action still runs its files may be in use, so the removal waits for ActionEnded.
void ClientDownloadManager::ActionLeftContent(std::uint64_t actionId, bool running) {
  if (running)
    leftWhileRunning_.insert(actionId);
  else
    RemovePlacedDownloads(actionId);
}

void ClientDownloadManager::ActionEnded(std::uint64_t actionId) {
  // An action that ended without having left keeps its files in place until it does leave.
  if (leftWhileRunning_.erase(actionId) != 0) RemovePlacedDownloads(actionId);
}

// The action's entry leaves placed_ before the loop, so the claim test sees other actions alone.
// If actions 7 and 9 both placed a.dat, removing 7 leaves the file and removing 9 deletes it.
void ClientDownloadManager::RemovePlacedDownloads(std::uint64_t actionId) {
  const auto found = placed_.find(actionId);
  if (found == placed_.end()) return;
  const std::vector<FileLocation> files = std::move(found->second);
  placed_.erase(found);
  for (const FileLocation& file : files) {
    const bool claimed = std::any_of(placed_.begin(), placed_.end(), [&](const auto& other) {
      return std::find(other.second.begin(), other.second.end(), file) != other.second.end();
    });
    if (claimed) continue;
    // Caught file by file, so one that cannot be removed does not hold back the rest.
    try {
      RemoveInStorage(StoredRow::SiteDownloadFile, file);
    } catch (const std::exception& failure) {
      Log(UText("The download " + file.DisplayText() + " of an ended action could not be removed: " + failure.what()));
    }
  }
}

void ClientDownloadManager::OfferNamedDownloads(UText siteName, std::uint64_t actionId, const DownloadList& list,
                                                bool copy) {
  if (!services_->IsPeerSharingActive()) return;
  // The index needs a list it may change, hence the copy of the const one.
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
