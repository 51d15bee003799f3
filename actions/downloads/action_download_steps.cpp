// The download steps of one action on the main thread: the check that a downloaded action's
// files still verify, the start of the downloads that neither the action's folder, its named
// files nor the caches can satisfy, and the use of cached copies. Every hash is verified under
// one acceleration guard per step, so the step runs at one speed and ends where it began.
#include <string>
#include <vector>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/redirection_index.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "settings/client_option_table.h"

namespace {

// Boolean client option 45: a download that fails verification is kept for debugging.
constexpr std::uint32_t kDebugFailedDownloadsOption = 45;

bool IsOpenEntry(const DownloadItem& item) { return item.active && !item.alreadyPlaced && !item.placed; }
bool HasHash(const DownloadItem& item) { return !item.hashValue.AsUText().IsEmpty(); }

FileLocation ContentFile(const FileLocation& folder, const DownloadItem& item) {
  return FileLocation(folder, item.ContentFileName().AsUText());
}

HashCheck Verify(const FileLocation& file, const DownloadItem& item, HashVerifyAcceleration& guard) {
  if (!HasHash(item)) return ExistsWithoutFollowing(file) ? HashCheck::Matches : HashCheck::Missing;
  Interruptor uninterrupted;
  std::string computed;
  return VerifyFileHash(file, item.hashValue.AsUText(), item.hashAlgorithm.AsUText(), computed, uninterrupted, &guard);
}

// Removes a file of the action's folder (or of a cache) that failed its check.
void RemoveDownloadFile(const FileLocation& file) { StoredDoor::Delete(DownloadRowOf(file), file); }

// The folder `from` of the area copied to `to` among the kept copies of failed downloads: its
// regular files and the folders in it, never a link.
void KeepCopyOf(const FileLocation& from, const FileLocation& to) {
  StoredDoor::MakeFolders(StoredRow::DebugDownloadArea, to);
  StoredDoor::Walk(StoredRow::DownloadArea, from, [&](const FileEntry& entry, const std::string&) {
    if (entry.status.kind != FileStatus::Plain) return;
    const FileLocation copy(to, entry.location.Name().Key());
    if (entry.status.ShowsFolder())
      KeepCopyOf(entry.location, copy);
    else if (entry.status.ShowsRegularFile())
      StoredDoor::Copy(StoredRow::DownloadArea, entry.location, StoredRow::DebugDownloadArea, copy);
  });
}

// Ends the step's guard on every way out.
struct GuardEnd {
  HashVerifyAcceleration& guard;
  ~GuardEnd() { guard.End(); }
};

}  // namespace

bool ClientDownloadManager::UseCachedCopy(const FileLocation& folder, DownloadItem& item, const RedirectionRecord& record,
                                          HashVerifyAcceleration& guard) {
  if (!IsOpenEntry(item) || !HasHash(item)) return false;
  FileLocation cached;
  if (!FindCachedFile(item.hashValue.AsUText(), item.hashAlgorithm.AsUText(), cached)) return false;
  if (Verify(cached, item, guard) != HashCheck::Matches) {
    // The next attempt downloads the file instead.
    RemoveDownloadFile(cached);
    return false;
  }
  // The entry's names in "named" are what the action gets when it runs; the cache keeps its copy.
  const FileLocation named(folder, UText("named"));
  StoredDoor::MakeFolders(StoredRow::DownloadArea, named);
  if (record.PlaceNamedFiles(folder, named, cached, false) != RedirectionRecord::Placement::Complete) return false;
  // Recently used, so the cache pruning keeps it.
  FileEntry entry(cached);
  StoredDoor::SetModificationTime(DownloadRowOf(cached), entry, services_->Now());
  return true;
}

bool ClientDownloadManager::RecoverEntry(const DownloadItem& item, const RedirectionRecord& record,
                                         const FileLocation& namedFolder, std::uint32_t& count,
                                         std::vector<AutoUString<UTF8>>& unmatched, HashVerifyAcceleration& guard,
                                         std::vector<FileLocation>* matched) {
  count = 0;
  unmatched.clear();
  std::vector<AutoUString<UTF8>> names;
  for (const NamedFileEntry& entry : record.names) names.push_back(entry.name);
  if (names.empty()) names.push_back(item.FileName());
  bool found = false;
  for (const AutoUString<UTF8>& name : names) {
    const FileLocation file(namedFolder, name.AsUText());
    const HashCheck check = Verify(file, item, guard);
    if (check != HashCheck::Missing) ++count;
    if (check == HashCheck::Matches) {
      found = true;
      if (matched) matched->push_back(file);
      continue;
    }
    if (check == HashCheck::Differs) RemoveDownloadFile(file);
    unmatched.push_back(name);
  }
  return found;
}

bool ClientDownloadManager::BringEntryUpToDate(const FileLocation& folder, DownloadItem& item,
                                               const RedirectionRecord& record, HashVerifyAcceleration& guard) {
  const FileLocation content = ContentFile(folder, item);
  if (ExistsWithoutFollowing(content)) {
    if (Verify(content, item, guard) == HashCheck::Matches) return true;
    RemoveDownloadFile(content);
  } else {
    // A named file that verifies holds the content too; else an earlier placement may have
    // left every named file in place.
    std::uint32_t found = 0;
    std::vector<AutoUString<UTF8>> unmatched;
    const FileLocation named(folder, UText("named"));
    if (RecoverEntry(item, record, named, found, unmatched, guard)) return true;
    if (record.PlaceNamedFiles(folder, named, FileLocation(), false) == RedirectionRecord::Placement::Complete) {
      item.placed = true;
      return true;
    }
  }
  return UseCachedCopy(folder, item, record, guard);
}

void ClientDownloadManager::PrepareActionDownloads(UText siteName, std::uint64_t actionId, DownloadList& list) {
  const FileLocation folder = ActionFolder(actionId, siteName);
  const FileLocation named(folder, UText("named"));
  StoredDoor::MakeFolders(StoredRow::DownloadArea, named);
  RedirectionIndex index(list);
  HashVerifyAcceleration guard(*modes_, 0);
  const GuardEnd end{guard};
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    DownloadItem& item = list.At(i);
    const RedirectionRecord& record = index.records[i];
    if (!item.active || record.isSynonym || record.isDuplicate) continue;
    const FileLocation content = ContentFile(folder, item);
    bool placed = false;
    if (!ExistsWithoutFollowing(content)) {
      placed = record.PlaceNamedFiles(folder, named, FileLocation(), false) == RedirectionRecord::Placement::Complete;
      FileLocation cached;
      if (!placed && HasHash(item) && FindCachedFile(item.hashValue.AsUText(), item.hashAlgorithm.AsUText(), cached) &&
          Verify(cached, item, guard) == HashCheck::Matches) {
        // The cache keeps its copy.
        placed = record.PlaceNamedFiles(folder, named, cached, false) == RedirectionRecord::Placement::Complete;
      }
    } else if (item.placed) {
      placed = record.PlaceNamedFiles(folder, named, content, true) == RedirectionRecord::Placement::Complete;
    }
    if (placed) index.MarkPlaced(i);
  }
}

void ClientDownloadManager::CollectPendingEntries(const FileLocation& folder, DownloadList& list,
                                                  std::vector<std::uint32_t>& pending, std::int32_t guardKind) {
  pending.clear();
  RedirectionIndex index(list);
  HashVerifyAcceleration guard(*modes_, guardKind);
  const GuardEnd end{guard};
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    DownloadItem& item = list.At(i);
    const RedirectionRecord& record = index.records[i];
    // Duplicates and synonyms share the content of the item that leads their group.
    if (!IsOpenEntry(item) || record.isSynonym || record.isDuplicate) continue;
    if (!BringEntryUpToDate(folder, item, record, guard)) pending.push_back(i);
  }
}

DownloadStatus ClientDownloadManager::VerifyActionDownloads(std::uint64_t actionId, UText siteName, DownloadList& list,
                                                            std::uint32_t& interval, DownloadVerifyFailure& failure,
                                                            bool skipRetry, std::int32_t guardKind,
                                                            std::uint32_t& count) {
  const DownloadStatus status = CheckDownloadStatus(actionId, siteName, interval, count, skipRetry);
  if (status != DownloadStatus::Downloaded) return status;
  if (list.Count() == 0) return DownloadStatus::Ready;
  const FileLocation folder = ActionFolder(actionId, siteName);
  const FileLocation named(folder, UText("named"));
  RedirectionIndex index(list);
  HashVerifyAcceleration guard(*modes_, guardKind);
  const GuardEnd end{guard};
  // Entries with a hash are verified here, once while their files stay as they were; only those
  // without one are brought up to date.
  std::vector<std::uint32_t> unhashed;
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    const DownloadItem& item = list.At(i);
    const RedirectionRecord& record = index.records[i];
    if (!IsOpenEntry(item) || record.isSynonym || record.isDuplicate) continue;
    if (!HasHash(item)) {
      unhashed.push_back(i);
      continue;
    }
    const std::string digest = item.hashAlgorithm.AsUText().ToStdString() + ":" + item.hashValue.AsUText().ToStdString();
    if (verified_.IsVerified(actionId, digest)) continue;
    const std::int64_t start = VerifiedDownloads::StartOfVerification();
    std::vector<FileLocation> verifiedFiles{ContentFile(folder, item)};
    HashCheck check = Verify(verifiedFiles.front(), item, guard);
    if (check == HashCheck::Missing) {
      std::uint32_t found = 0;
      std::vector<AutoUString<UTF8>> unmatched;
      verifiedFiles.clear();
      check = RecoverEntry(item, record, named, found, unmatched, guard, &verifiedFiles) ? HashCheck::Matches
                                                                                         : HashCheck::Differs;
    }
    if (check == HashCheck::Matches) {
      verified_.Record(actionId, digest, verifiedFiles, start);
      continue;
    }
    verified_.Forget(actionId);
    failure.actionIds += std::to_string(actionId);
    failure.entryNumbers += std::to_string(i + 1);
    if (GetBoolClientOption(kDebugFailedDownloadsOption)) {
      const FileLocation kept(FileLocation(DebugDownloadAreaOf(StorageLocations::RequireStorageLocation()), siteName),
                              UText(std::to_string(actionId)));
      RemoveInStorage(StoredRow::DebugDownloadArea, kept);
      KeepCopyOf(folder, kept);
    }
    RemoveInStorage(StoredRow::DownloadArea, folder);
    return DownloadStatus::VerificationFailed;
  }
  bool pending = false;
  for (const std::uint32_t i : unhashed) {
    if (!BringEntryUpToDate(folder, list.At(i), index.records[i], guard)) pending = true;
  }
  return pending ? DownloadStatus::Ready : DownloadStatus::Downloaded;
}

void ClientDownloadManager::KeepActionDownloadsInCache(std::uint64_t actionId, UText siteName, const DownloadList& list) {
  const FileLocation folder = ActionFolder(actionId, siteName);
  const FileLocation named(folder, UText("named"));
  bool downloads = false, utilities = false;
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    const DownloadItem& item = list.At(i);
    if (!item.active || !HasHash(item)) continue;
    const UText hash = item.hashValue.AsUText();
    const UText hashType = item.hashAlgorithm.AsUText();
    FileLocation source = ContentFile(folder, item);
    // A placed content file lies under the item's name.
    if (!ExistsWithoutFollowing(source)) source = FileLocation(named, item.FileName().AsUText());
    const bool present = ExistsWithoutFollowing(source);
    if (!item.utility || utilitiesCacheFolder_.IsEmpty()) {
      if (present) CacheDownloadedFile(source, false, hashType, hash);
      downloads = downloads || present;
      continue;
    }
    utilities = true;
    // A utility is kept apart from the other downloads, under the utilities' own limit. After the
    // run the action's folder is gone: the copy its start left among the downloads moves over.
    const std::string cacheName = CacheFileName(hash, hashType);
    const FileLocation downloadsCopy = FileLocation::ChildNamed(downloadsCacheFolder_, UText(cacheName));
    if (present) {
      CacheDownloadedFile(source, true, hashType, hash);
      if (ExistsWithoutFollowing(downloadsCopy)) StoredDoor::Delete(StoredRow::CachedDownload, downloadsCopy);
    } else if (ExistsWithoutFollowing(downloadsCopy)) {
      PlaceInCache(downloadsCopy, FileLocation::ChildNamed(utilitiesCacheFolder_, UText(cacheName)), 0, 0, 1, false,
                   kOneDay, kNoAgeLimit, false);
    }
  }
  // What comes in keeps each cache to its limit as it comes, not only at the hourly pruning.
  if (downloads) PruneDownloadsCache();
  if (utilities) PruneUtilitiesCache();
}

DownloadStatus ClientDownloadManager::StartActionDownloads(std::uint64_t actionId, UText siteName,
                                                           const DownloadList& list, const DownloadJobOptions& options,
                                                           std::int32_t guardKind) {
  // The request: the action's items, those already satisfied marked placed for the job.
  DownloadList request(list);
  const FileLocation folder = ActionFolder(actionId, siteName);
  const FileLocation named(folder, UText("named"));
  RedirectionIndex index(request);
  HashVerifyAcceleration guard(*modes_, guardKind);
  const GuardEnd end{guard};
  bool open = false;
  for (std::uint32_t i = 0; i < request.Count(); ++i) {
    DownloadItem& item = request.At(i);
    const RedirectionRecord& record = index.records[i];
    if (!IsOpenEntry(item)) continue;
    bool satisfied = record.isSynonym || record.isDuplicate;
    if (!satisfied) {
      const FileLocation content = ContentFile(folder, item);
      switch (Verify(content, item, guard)) {
        case HashCheck::Matches:
          satisfied = true;
          break;
        case HashCheck::Missing: {
          std::uint32_t found = 0;
          std::vector<AutoUString<UTF8>> unmatched;
          satisfied = RecoverEntry(item, record, named, found, unmatched, guard);
          break;
        }
        case HashCheck::Differs:
          RemoveDownloadFile(content);
          break;
      }
    }
    if (!satisfied) satisfied = UseCachedCopy(folder, item, record, guard);
    if (satisfied) {
      item.alreadyPlaced = true;
    } else {
      open = true;
    }
  }
  if (!open) return DownloadStatus::Downloaded;
  {
    ScopedRecursiveLock hold(statusLock_);
    downloadStatus_[actionId] = DownloadProgressRecord{};
  }
  return static_cast<DownloadStatus>(StartDownload(actionId, siteName, request, options));
}
