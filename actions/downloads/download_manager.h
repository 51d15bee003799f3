// The download manager: when an action's files may be fetched, the job threads that fetch
// them (at most one in the job list and one small download in the express slot), the folders
// downloads and cached files live in, how far an action's download has come (from the "0" and
// "failed" markers of its folder, its retry record and the progress store), and the cancels
// and removals when an action goes away, the client is reset or relay selection changes the
// way to the server. Everything but the progress store is used from the main thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actions/downloads/download_cache.h"
#include "actions/downloads/download_item.h"
#include "actions/downloads/download_job.h"
#include "actions/downloads/download_plugin_manager.h"
#include "actions/downloads/redirection_record.h"
#include "actions/downloads/verified_downloads.h"
#include "data/sharing/recursive_mutex.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"

// The download area of a storage folder, as the table of stored things names it: the site
// folders of the actions' downloads, each holding one folder per action.
FileLocation DownloadAreaOf(const FileLocation& storage);
// Where copies of downloads that failed verification are kept when the option asks for it:
// beside the download area, not in it, since the start-up clean-up of the download area empties
// every folder there. Start-up deletes it unless the option is set.
FileLocation DebugDownloadAreaOf(const FileLocation& storage);

enum class DownloadStartResult : std::int32_t { NoFreeSlot = 0, FolderFailed = 1, Started = 4 };

enum class DownloadStatus : std::int32_t {
  NoFreeSlot = 0,         // ready, but no job slot is free
  FolderUnavailable = 1,  // the download folder could not be set up
  Downloaded = 2,         // "0" is valid and newer than any "failed"
  Failed = 3,             // "failed" holds another text or cannot be read; or action id 0
  Downloading = 4,        // a job thread fetches this action now
  Ready = 5,              // ready to start, a slot is free
  Waiting = 6,            // the retry delay has not passed yet
  DiskLimitExceeded = 7,  // "failed" begins "HttpRestartableDiskLimitExceeded"
  DiskFreeExceeded = 8,   // "failed" begins "HttpRestartableDiskFreeExceeded"
  VerificationFailed = 9, // the download steps only: a downloaded file failed verification
};

// What a failed verification names for the action manager's report: the action ids and the
// failing entries' numbers (from 1), each appended in decimal.
struct DownloadVerifyFailure {
  std::string actionIds;
  std::string entryNumbers;
};

// A counted handle to a job thread; an empty one counts as finished.
class JobHandle {
 public:
  JobHandle() = default;
  explicit JobHandle(JobThread* job) : reference_(job), job_(job) {}
  explicit operator bool() const { return job_ != nullptr; }
  JobThread* operator->() const { return job_; }
  JobThread* Get() const { return job_; }
  bool IsFinished() const { return reference_.IsFinished(); }
  void Start() { reference_.Start(); }

 private:
  ThreadableRef reference_;
  JobThread* job_ = nullptr;
};

class DownloadManager {
 public:
  DownloadManager() = default;
  virtual ~DownloadManager() = default;
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // A new, unstarted job for the action's items in `folder`.
  virtual JobThread* NewJobThread(std::uint64_t actionId, const DownloadList& items, const FileLocation& folder,
                                  const DownloadJobOptions& options) = 0;
  // The id of the first finished job (list in start order, then the express slot), whose
  // handle is dropped; 0 when none has finished. One job per call.
  virtual void ReapFinishedJob(std::uint64_t& actionId);

  DownloadStartResult StartDownload(std::uint64_t actionId, UText siteName, const DownloadList& items,
                                    const DownloadJobOptions& options);
  bool IsBusy() const { return !jobThreads_.empty() || static_cast<bool>(expressJobThread_); }
  bool HasFreeJobSlot() const { return jobThreads_.size() < maxJobThreads_; }
  void PauseAllJobs();
  // True once no job runs; jobs end by themselves once the agent's stop is requested. Waits at
  // most `limit`, polling.
  bool WaitForJobsToEnd(std::chrono::milliseconds limit) const;
  // The express slot first, then the list in start order; empty when none runs the action.
  JobHandle FindJobThread(std::uint64_t actionId) const;
  // Creates the folder (0777) unless one is there; any failure marks it unavailable.
  void SetDownloadRoot(const FileLocation& location);
  static void SetExpressThreshold(std::uint32_t bytes) { expressThreshold_ = bytes; }
  static std::uint32_t ExpressThreshold() { return expressThreshold_.load(); }

  const FileLocation& DownloadFolder() const { return downloadFolder_; }
  bool IsFolderUnavailable() const { return folderUnavailable_; }
  // downloadFolder / site / action id; the site level only for a site name. A site name that
  // is not one plain folder name raises IllegalFileName.
  FileLocation ActionFolder(std::uint64_t actionId, UText siteName) const;

 protected:
  // Drops the manager's handle once the thread has ended; the cancel was sent before.
  static void JoinAndDelete(JobHandle& job);

  std::uint32_t maxJobThreads_ = 1;
  std::list<JobHandle> jobThreads_;
  JobHandle expressJobThread_;
  bool folderUnavailable_ = true;
  FileLocation downloadFolder_;

 private:
  static std::atomic<std::uint32_t> expressThreshold_;
};

struct DownloadProgressRecord {
  std::uint64_t completedBytes = 0;
  std::uint64_t currentItemBytes = 0;
  std::uint64_t totalBytes = 0;
  std::uint8_t statusFlag = 0;
};

class ClientDownloadManager : public DownloadManager {
 public:
  // The one instance, made on first use.
  static ClientDownloadManager& Instance();

  ClientDownloadManager() = default;

  // The start-up steps over the storage folder: "__Download", "__DebugDownload" (deleted
  // unless failed downloads are kept), the caches of "__Cache", "__PeerCache", then the
  // plug-ins of "__Plugins", in that order. Failures of the cache folders and of the plug-in
  // folder's listing propagate.
  void SetUpFolders(const FileLocation& storage, bool keepFailedDownloads);

  // Creates cacheRoot, its "Utilities" and its "Downloads" (0777, kept when there); failures
  // propagate. Answers the "Downloads" folder.
  // What stands in place of one of these folders is moved aside with a line.
  const FileLocation& SetFolders(const FileLocation& cacheRoot);
  // A peer cache that cannot be made is left out with a line: PeerCacheFolder() is then empty
  // and nothing is offered to peers.
  ClientDownloadManager& SetPeerCacheFolder(const FileLocation& location);

  // The stored record (all zero when none), with the running job's byte count.
  DownloadProgressRecord GetDownloadProgress(std::uint64_t actionId) const;
  void SetDownloadProgress(std::uint64_t actionId, const DownloadProgressRecord& record);
  void RemoveDownloadProgress(std::uint64_t actionId);
  void ForgetActionDownloads(std::uint64_t actionId, UText siteName);
  // Cancels the action's running job; without one, deletes its folder (under any site folder
  // when the named one is not there) inside the storage folder.
  void RemoveActionDownloads(std::uint64_t actionId, UText siteName);
  // Deletes the action's "failed" marker; never fails.
  void ClearFailureMarker(std::uint64_t actionId, UText siteName);
  // `interval` gets the retry delay in minutes and `count` the record's previous count when
  // they are looked at.
  DownloadStatus CheckDownloadStatus(std::uint64_t actionId, UText siteName, std::uint32_t& interval,
                                     std::uint32_t& count, bool skipRetry);
  // Client reset: cancels and joins every job, then empties the download folder except the
  // folders of the jobs that ran.
  void ResetDownloads();
  // When the action runs: its "named" files go to `destination` (made when missing; a file
  // there is replaced, sub-folders stay behind) and its folder is removed. False for an empty
  // site name, and after any file failure (the folder is removed then too).
  bool MoveNamedDownloads(std::uint64_t actionId, UText siteName, const FileLocation& destination);
  // The files an action's runs moved into its site's download folder stay while the action may
  // run again; once it has ended and left its site's content they go, unless a later run put a
  // file of the same name there. A running action's go as it ends. Main thread only.
  void ActionLeftContent(std::uint64_t actionId, bool running);
  void ActionEnded(std::uint64_t actionId);
  void CancelDownloadsAfterRelaySelect(bool direct);

  // The action's download steps (action_download_steps.cpp), main thread only. Entries are
  // the active items of the list that are neither already placed nor placed; an entry with a
  // hash is verified, its content file kept in the action's folder under its content name.
  // A cached copy of the entry's content that verifies is placed under the entry's names in
  // `folder`'s "named" (and touched); one that does not is deleted from the cache.
  bool UseCachedCopy(const FileLocation& folder, DownloadItem& item, const RedirectionRecord& record,
                     HashVerifyAcceleration& guard);
  // Looks for the entry's content under each of its names in `namedFolder`: `count` gets the
  // files found, `unmatched` the names without a matching file; files that differ are deleted.
  // `matched`, when given, gets the files that matched.
  bool RecoverEntry(const DownloadItem& item, const RedirectionRecord& record, const FileLocation& namedFolder,
                    std::uint32_t& count, std::vector<AutoUString<UTF8>>& unmatched, HashVerifyAcceleration& guard,
                    std::vector<FileLocation>* matched = nullptr);
  // Brings one entry up to date in `folder` (its named file recovered or placed, a cached copy
  // used, a file that differs deleted); false when it is still to be downloaded.
  bool BringEntryUpToDate(const FileLocation& folder, DownloadItem& item, const RedirectionRecord& record,
                          HashVerifyAcceleration& guard);
  // Before a prefetch plug-in runs: the action's folder and its "named" folder are made, and
  // every collected entry whose content is at hand gets its names in "named": from the content
  // file of an entry already placed (moved onto its last name), from earlier placements, or
  // from a cached copy that verifies. Placed entries are marked; errors propagate.
  void PrepareActionDownloads(UText siteName, std::uint64_t actionId, DownloadList& list);
  // Brings the entries up to date in `folder` (named files placed, cached copies used, files
  // that differ deleted) and lists, by index, those still to be downloaded.
  void CollectPendingEntries(const FileLocation& folder, DownloadList& list, std::vector<std::uint32_t>& pending,
                             std::int32_t guardKind);
  // For an action reported downloaded: every entry verified (in the folder, else under its
  // names in "named"); a mismatch names the action and entry in `failure`, copies the folder
  // to "__DebugDownload" when failed downloads are kept, removes it and gives
  // VerificationFailed. Ready when entries are still to be fetched, else Downloaded. An entry
  // whose files verified at an earlier call and have not changed since is not read again.
  DownloadStatus VerifyActionDownloads(std::uint64_t actionId, UText siteName, DownloadList& list,
                                       std::uint32_t& interval, DownloadVerifyFailure& failure, bool skipRetry,
                                       std::int32_t guardKind, std::uint32_t& count);
  // Before the script takes the action's files, and after the action ran: each active entry with
  // a digest still in the action's folder, as its content file or else under its name in "named",
  // is copied into the downloads cache, so a later action finds it there. An entry the script
  // marked a utility goes to the utilities cache instead, its copy among the downloads moved
  // over once the action's folder is gone. A cache that took a file is pruned to its limit.
  void KeepActionDownloadsInCache(std::uint64_t actionId, UText siteName, const DownloadList& list);
  // Satisfies what the folder, "named" and the caches hold; starts a job for the rest
  // (NoFreeSlot, FolderUnavailable or Downloading), or Downloaded when nothing is left.
  DownloadStatus StartActionDownloads(std::uint64_t actionId, UText siteName, const DownloadList& list,
                                      const DownloadJobOptions& options, std::int32_t guardKind);
  // The evaluation modes the steps' guards switch (the agent's own unless set).
  void SetResourceModes(ResourceModeSwitch* modes) { modes_ = modes ? modes : &EvaluationResourceModes(); }

  JobThread* NewJobThread(std::uint64_t actionId, const DownloadList& items, const FileLocation& folder,
                          const DownloadJobOptions& options) override;

  // The caches (download_cache_upkeep.cpp). The first of utilities / cache name, downloads /
  // cache name and peer cache / hash that exists goes to `found`.
  bool FindCachedFile(UText hash, UText hashType, FileLocation& found) const;
  std::uint64_t RequiredDownloadBytes(const DownloadList& items, std::uint64_t minimum) const;
  // Appends the regular files of the peer cache; answers their total size.
  std::uint64_t ListPeerCache(ListPL<FileItem>& list) const;
  // Each "__Cache" folder to its limit: the oldest files first, those used within the day only
  // while the rest alone would not bring it within the limit; the newest file always stays.
  bool PruneUtilitiesCache();
  bool PruneDownloadsCache();
  bool PrunePeerCache(std::uint64_t limit);
  bool PruneCaches();
  // Puts source at destination (a copy with `copy`, else a move) within the limits, pruning
  // the peer cache for room; false when nothing new was placed. An existing destination is
  // touched instead (and a moved source deleted).
  bool PlaceInCache(const FileLocation& source, const FileLocation& destination, std::uint64_t limit,
                    std::uint64_t minimumFree, std::uint64_t minimumCount, bool copy, std::int64_t minimumAge,
                    std::int64_t maximumAge, bool notifyPeers);
  void CacheDownloadedFile(const FileLocation& source, bool utilities, UText hashType, UText hash);
  bool OfferToPeers(const FileLocation& source, UText hash, bool copy);
  // While peer sharing is active, the named file of each of the action's items with a hash is
  // offered to peers under that hash (copied with `copy`, else moved).
  void OfferNamedDownloads(UText siteName, std::uint64_t actionId, const DownloadList& list, bool copy);
  // The per-pass step: drops the progress of actions that are gone, asks the agent to stop on
  // a stalled transfer, prunes hourly and reaps one finished job (express slot first).
  void ServiceJobs(std::uint64_t& actionId, bool& reaped);
  void SetServices(DownloadManagerServices* services) { services_ = services ? services : &defaultServices_; }

  ClientDownloadPluginManager& PluginManager() { return pluginManager_; }
  const FileLocation& UtilitiesCacheFolder() const { return utilitiesCacheFolder_; }
  const FileLocation& DownloadsCacheFolder() const { return downloadsCacheFolder_; }
  const FileLocation& CacheRoot() const { return cacheRoot_; }
  const FileLocation& PeerCacheFolder() const { return peerCacheFolder_; }
  // Where the manager's lines go (the agent's log unless set).
  void SetLogWriter(DownloadLogLine writer) { logWriter_ = std::move(writer); }

 private:
  void Log(UText line) const { WriteDownloadLogLine(logWriter_, line); }
  void MakeCacheFolder(StoredRow row, const FileLocation& folder) const;
  // Deletes the row's thing at the location with everything below it (the storage folder is
  // read on first use and kept; without one nothing is deleted).
  void RemoveInStorage(StoredRow row, const FileLocation& location);

  FileLocation utilitiesCacheFolder_;
  FileLocation downloadsCacheFolder_;
  FileLocation cacheRoot_;
  FileLocation peerCacheFolder_;
  mutable RecursiveMutex statusLock_;
  std::map<std::uint64_t, DownloadProgressRecord> downloadStatus_;
  ClientDownloadPluginManager pluginManager_;
  bool PruneFolder(const FileLocation& folder, std::uint32_t limitMB);

  FileLocation storageFolder_;
  DownloadLogLine logWriter_;
  DownloadManagerServices defaultServices_;
  DownloadManagerServices* services_ = &defaultServices_;
  ResourceModeSwitch* modes_ = &EvaluationResourceModes();
  std::int64_t lastPruning_ = 0;
  // Main thread only, as the steps that read and write it.
  VerifiedDownloads verified_;
  // What each action's runs moved into its site's download folder, and the actions that left
  // their site's content while they ran.
  std::map<std::uint64_t, std::vector<FileLocation>> placed_;
  std::set<std::uint64_t> leftWhileRunning_;
  void RemovePlacedDownloads(std::uint64_t actionId);
};
