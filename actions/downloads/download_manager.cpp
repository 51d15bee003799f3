// The job slots, the folder layout, the status read from an action folder's markers and
// retry record, the progress store and the removals through the storage guard.
#include "actions/downloads/download_manager.h"

#include <fcntl.h>

#include <cerrno>
#include <set>
#include <string>

#include "actions/downloads/download_retry_record.h"
#include "actions/downloads/download_settings.h"
#include "actions/downloads/job_thread.h"
#include "data/numerals/numerals.h"
#include "data/system/agent_names.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/threads/sleep.h"
#include "text/format/format_message.h"

namespace {

constexpr char kDiskLimitExceeded[] = "HttpRestartableDiskLimitExceeded";
constexpr char kDiskFreeExceeded[] = "HttpRestartableDiskFreeExceeded";
constexpr char kDiskFull[] = "DiskFullError";
constexpr unsigned kFolderMode = 0777;

std::string ActionIdText(std::uint64_t actionId) { return std::to_string(actionId); }

// The first bytes of the "failed" marker, enough to tell the disk failures apart.
std::string FailureTextStart(const FileLocation& marker) {
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenExisting(StoredRow::DownloadArea, marker, path);
  FileReader reader(path, 0);
  std::string text(std::min<std::uint64_t>(reader.size, sizeof kDiskLimitExceeded - 1), '\0');
  reader.ReadExactly(MutableUText(text.data(), text.size()));
  return text;
}

// Whether the action's folder takes a file: a refusal is told once for the folder, until a write
// there works again, and raises its file error.
void ProbeWrite(const FileLocation& folder) {
  const FileLocation probe(folder, UText(".probe"));
  const int fd = StoredDoor::OpenDescriptor(StoredRow::DownloadArea, probe, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (StoredDoor::IsUnwritable(error)) StoredDoor::TellUnwritable(StoredRow::DownloadArea, folder, error);
    throw FileIOError(folder, error);
  }
  CloseRetryingEintr(fd);
  StoredDoor::Remove(StoredRow::DownloadArea, probe);
  StoredDoor::Written(folder);
}

}  // namespace

std::atomic<std::uint32_t> DownloadManager::expressThreshold_{0};

FileLocation DownloadManager::ActionFolder(std::uint64_t actionId, UText siteName) const {
  const FileLocation site = siteName.IsEmpty() ? downloadFolder_ : FileLocation::ChildNamed(downloadFolder_, siteName);
  return FileLocation::ChildNamed(site, UText(ActionIdText(actionId)));
}

void DownloadManager::ReapFinishedJob(std::uint64_t& actionId) {
  actionId = 0;
  for (auto job = jobThreads_.begin(); job != jobThreads_.end(); ++job) {
    if (!job->IsFinished()) continue;
    actionId = (*job)->ActionId();
    jobThreads_.erase(job);
    return;
  }
  if (expressJobThread_ && expressJobThread_.IsFinished()) {
    actionId = expressJobThread_->ActionId();
    expressJobThread_ = JobHandle();
  }
}

DownloadStartResult DownloadManager::StartDownload(std::uint64_t actionId, UText siteName, const DownloadList& items,
                                                   const DownloadJobOptions& options) {
  const bool intoList = HasFreeJobSlot();
  if (!intoList && (expressJobThread_ || !items.HasSingleActiveSmallerThan(ExpressThreshold())))
    return DownloadStartResult::NoFreeSlot;
  FileLocation folder;
  try {
    folder = ActionFolder(actionId, siteName);
    // A folder the area refuses is told once by the door, until a write there works again.
    StoredDoor::MakeFolders(StoredRow::DownloadArea, folder, kFolderMode);
    // So is one that stands but takes no write (pinned): its job would fail at its first file
    // with no marker written to hold the next one back, pass after pass.
    ProbeWrite(folder);
  } catch (const DebuggableException&) {
    return DownloadStartResult::FolderFailed;
  }
  JobHandle job(NewJobThread(actionId, items, folder, options));
  job.Start();
  if (intoList)
    jobThreads_.push_back(job);
  else
    expressJobThread_ = job;
  return DownloadStartResult::Started;
}

void DownloadManager::PauseAllJobs() {
  for (const JobHandle& job : jobThreads_) job->RequestPause();
  if (expressJobThread_) expressJobThread_->RequestPause();
}

bool DownloadManager::WaitForJobsToEnd(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  const auto running = [this] {
    if (!expressJobThread_.IsFinished()) return true;
    for (const JobHandle& job : jobThreads_)
      if (!job.IsFinished()) return true;
    return false;
  };
  while (running()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    SleepMilliseconds(10);
  }
  return true;
}

JobHandle DownloadManager::FindJobThread(std::uint64_t actionId) const {
  if (expressJobThread_ && expressJobThread_->ActionId() == actionId) return expressJobThread_;
  for (const JobHandle& job : jobThreads_)
    if (job->ActionId() == actionId) return job;
  return JobHandle();
}

void DownloadManager::SetDownloadRoot(const FileLocation& location) {
  downloadFolder_ = location;
  // Every status query answers "unavailable" until a later call succeeds.
  folderUnavailable_ = location.IsEmpty() || !StoredDoor::MakeFolder(StoredRow::DownloadArea, location, kFolderMode);
}

void DownloadManager::JoinAndDelete(JobHandle& job) {
  while (!job.IsFinished()) SleepMilliseconds(10);
  job = JobHandle();
}

ClientDownloadManager& ClientDownloadManager::Instance() {
  static ClientDownloadManager manager;
  return manager;
}

JobThread* ClientDownloadManager::NewJobThread(std::uint64_t actionId, const DownloadList& items,
                                               const FileLocation& folder, const DownloadJobOptions& options) {
  return new ClientJobThread(actionId, items, folder, options, &pluginManager_);
}

FileLocation DownloadAreaOf(const FileLocation& storage) {
  return StoredInventory::ChildOf(storage, StoredRow::DownloadArea);
}

FileLocation DebugDownloadAreaOf(const FileLocation& storage) {
  return FileLocation(storage, AgentNames::DebugDownloadFolder);
}

void ClientDownloadManager::SetUpFolders(const FileLocation& storage, bool keepFailedDownloads) {
  const FileLocation downloads = DownloadAreaOf(storage);
  // What stands in the kept copies' place of another kind meets the rule, with its line; the
  // copies themselves go unless the option keeps them.
  const FileLocation kept = DebugDownloadAreaOf(storage);
  StoredInventory::Prepare(StoredRow::DebugDownloadArea, kept);
  if (!keepFailedDownloads) RemoveInStorage(StoredRow::DebugDownloadArea, kept);
  SetDownloadRoot(downloads);
  SetFolders(StoredInventory::ChildOf(storage, StoredRow::CacheFolder));
  SetPeerCacheFolder(StoredInventory::ChildOf(storage, StoredRow::PeerCacheFolder));
  pluginManager_.LoadAll(StoredInventory::ChildOf(storage, StoredRow::PluginsFolder));
}

void ClientDownloadManager::MakeCacheFolder(StoredRow row, const FileLocation& folder) const {
  // What stands in the folder's place goes aside by the rule, with the door's line.
  StoredDoor::MakeFolders(row, folder, kFolderMode);
}

const FileLocation& ClientDownloadManager::SetFolders(const FileLocation& cacheRoot) {
  cacheRoot_ = cacheRoot;
  utilitiesCacheFolder_ = StoredInventory::ChildOf(cacheRoot, StoredRow::CacheUtilitiesFolder);
  downloadsCacheFolder_ = StoredInventory::ChildOf(cacheRoot, StoredRow::CacheDownloadsFolder);
  const std::pair<StoredRow, const FileLocation*> folders[] = {{StoredRow::CacheFolder, &cacheRoot_},
                                                               {StoredRow::CacheUtilitiesFolder, &utilitiesCacheFolder_},
                                                               {StoredRow::CacheDownloadsFolder, &downloadsCacheFolder_}};
  for (const auto& [row, folder] : folders) {
    try {
      MakeCacheFolder(row, *folder);
    } catch (const DebuggableException& failure) {
      // The cache only saves fetching again: the agent downloads without it.
      Log(UText("The download cache " + folder->NativePath() + " cannot be prepared (" +
                failure.GetMessage().ToStdString() + "): downloads are fetched without it until it can be made."));
    }
  }
  return downloadsCacheFolder_;
}

ClientDownloadManager& ClientDownloadManager::SetPeerCacheFolder(const FileLocation& location) {
  try {
    MakeCacheFolder(StoredRow::PeerCacheFolder, location);
    peerCacheFolder_ = location;
  } catch (const DebuggableException& failure) {
    // Sharing with peers is optional: the agent does without it rather than not at all.
    peerCacheFolder_ = FileLocation();
    Log(UText("The peer cache " + location.NativePath() + " cannot be prepared (" +
              failure.GetMessage().ToStdString() + "): no file is shared with peers until the agent restarts."));
  }
  return *this;
}

DownloadProgressRecord ClientDownloadManager::GetDownloadProgress(std::uint64_t actionId) const {
  DownloadProgressRecord record;
  {
    ScopedRecursiveLock hold(statusLock_);
    const auto found = downloadStatus_.find(actionId);
    if (found != downloadStatus_.end()) record = found->second;
  }
  const JobHandle job = FindJobThread(actionId);
  if (job && !job.IsFinished()) record.currentItemBytes = job->BytesWritten();
  return record;
}

void ClientDownloadManager::SetDownloadProgress(std::uint64_t actionId, const DownloadProgressRecord& record) {
  ScopedRecursiveLock hold(statusLock_);
  downloadStatus_[actionId] = record;
}

void ClientDownloadManager::RemoveDownloadProgress(std::uint64_t actionId) {
  ScopedRecursiveLock hold(statusLock_);
  downloadStatus_.erase(actionId);
}

void ClientDownloadManager::ForgetActionDownloads(std::uint64_t actionId, UText siteName) {
  RemoveDownloadProgress(actionId);
  RemoveActionDownloads(actionId, siteName);
}

void ClientDownloadManager::RemoveInStorage(StoredRow row, const FileLocation& location) {
  if (storageFolder_.IsEmpty()) {
    try {
      storageFolder_ = StorageLocations::RequireStorageLocation();
    } catch (const UnsetStorageLocation&) {
      return;  // no storage folder yet: nothing lies inside it
    }
  }
  // The row's own place or below it, never a link followed out of it.
  StoredDoor::Delete(row, location);
}

void ClientDownloadManager::RemoveActionDownloads(std::uint64_t actionId, UText siteName) {
  verified_.Forget(actionId);
  const std::string name = ActionIdText(actionId);
  for (const JobHandle& job : jobThreads_) {
    if (job->ActionId() != actionId) continue;
    job->RequestCancel();
    return;
  }
  if (expressJobThread_ && expressJobThread_->ActionId() == actionId) {
    expressJobThread_->RequestCancel();
    return;
  }
  // Before its folders are set up the manager has fetched nothing.
  if (downloadFolder_.IsEmpty()) return;
  const FileLocation folder = ActionFolder(actionId, siteName);
  if (ShowsFolder(folder)) {
    RemoveInStorage(StoredRow::DownloadArea, folder);
    return;
  }
  StoredDoor::Walk(StoredRow::DownloadArea, downloadFolder_, [&](const FileEntry& site, const std::string&) {
    if (site.status.kind != FileStatus::Plain || !site.status.ShowsFolder()) return;
    const FileLocation candidate(site.location, UText(name));
    if (ShowsFolder(candidate)) RemoveInStorage(StoredRow::DownloadArea, candidate);
  });
}

void ClientDownloadManager::ClearFailureMarker(std::uint64_t actionId, UText siteName) {
  try {
    RemoveInStorage(StoredRow::DownloadArea, FileLocation(ActionFolder(actionId, siteName), UText("failed")));
  } catch (...) {
    // A marker that stays only keeps the action failed; nothing here may fail the caller.
  }
}

DownloadStatus ClientDownloadManager::CheckDownloadStatus(std::uint64_t actionId, UText siteName,
                                                          std::uint32_t& interval, std::uint32_t& count,
                                                          bool skipRetry) {
  if (folderUnavailable_) return DownloadStatus::FolderUnavailable;
  if (actionId == 0) return DownloadStatus::Failed;
  if (FindJobThread(actionId)) return DownloadStatus::Downloading;

  const FileLocation folder = ActionFolder(actionId, siteName);
  const FileLocation failedMarker(folder, UText("failed"));
  FileStatus failed;
  FileStatus::LStat(failed, failedMarker);
  const bool hasFailed = failed.kind != FileStatus::Absent;
  const std::int64_t failedTime = hasFailed ? failed.ModificationTime() : 0;

  FileStatus done;
  FileStatus::LStat(done, FileLocation(folder, UText("0")));
  if (done.ShowsRegularFile() && done.target.st_size == 1 && done.ModificationTime() > failedTime)
    return DownloadStatus::Downloaded;

  if (!hasFailed) {
    DownloadRetryRecord retry(folder);
    if (!skipRetry) {
      if (!retry.IsRetryDue(DownloadSettings::RetryMinutes(), DownloadSettings::RetryMaximumMinutes(), interval))
        return DownloadStatus::Waiting;
    } else {
      retry.Load();
    }
    count = retry.previousFailureCount;
    if (HasFreeJobSlot() || !expressJobThread_) return DownloadStatus::Ready;
    return DownloadStatus::NoFreeSlot;
  }

  std::string text;
  try {
    text = FailureTextStart(failedMarker);
  } catch (const FileIOError&) {
    return DownloadStatus::Failed;
  }
  if (text.starts_with(kDiskLimitExceeded)) return DownloadStatus::DiskLimitExceeded;
  // A write the disk refused for want of room is the free-space limit met before the job's own
  // check saw it, and so is a marker that the full disk left without its text: both are tried
  // again as that limit is, rather than failing the action for a disk that may have room soon.
  if (text.empty() || text.starts_with(kDiskFreeExceeded) || text.starts_with(kDiskFull))
    return DownloadStatus::DiskFreeExceeded;
  return DownloadStatus::Failed;
}

void ClientDownloadManager::ResetDownloads() {
  verified_ = VerifiedDownloads();
  std::set<std::string> running;
  for (JobHandle& job : jobThreads_) {
    running.insert(ActionIdText(job->ActionId()));
    job->RequestCancel();
  }
  if (expressJobThread_) {
    running.insert(ActionIdText(expressJobThread_->ActionId()));
    expressJobThread_->RequestCancel();
  }
  for (JobHandle& job : jobThreads_) JoinAndDelete(job);
  jobThreads_.clear();
  JoinAndDelete(expressJobThread_);

  if (downloadFolder_.IsEmpty()) return;
  UnixPlatform::FileLoop top;
  StoredDoor::StartListing(StoredRow::DownloadArea, downloadFolder_, top);
  for (; top.HasCurrent(); top.Advance()) {
    const FileEntry& entry = top.Current();
    // A link is removed as a link, never walked into.
    if (entry.status.kind != FileStatus::Plain || !entry.status.ShowsFolder()) {
      RemoveInStorage(StoredRow::DownloadArea, entry.location);
      continue;
    }
    UnixPlatform::FileLoop inner;
    StoredDoor::StartListing(StoredRow::DownloadArea, entry.location, inner);
    for (; inner.HasCurrent(); inner.Advance()) {
      const FileEntry& child = inner.Current();
      const bool plainFile = child.status.kind == FileStatus::Plain && child.status.ShowsRegularFile();
      if (plainFile || !running.contains(inner.CurrentName())) RemoveInStorage(StoredRow::DownloadArea, child.location);
    }
  }
}

void ClientDownloadManager::CancelDownloadsAfterRelaySelect(bool direct) {
  for (const JobHandle& job : jobThreads_) {
    if (job->IsDirectDownload() != direct) continue;
    job->RequestCancel();
    const std::string id = ActionIdText(job->ActionId());
    Log(FormatText(direct ? "The direct download (Action {id}) was canceled after Relay Select: the address connected "
                            "to the relay is changed."
                          : "The download from Relay (Action {id}) was canceled after Relay Select: the relay is "
                            "changed.",
                   UText(id))
            .AsUText());
  }
}
