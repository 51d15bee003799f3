// The download manager's caches: lookup by hash, placement within the size, free-space and
// age limits, peer offers, the hourly pruning of the three cache folders and the per-pass step
// that also reaps one finished job.
#include <limits>

#include "actions/downloads/download_manager.h"
#include "http/client/transfer_watchdog.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/stored_door.h"

namespace {

constexpr std::int64_t kPruningInterval = 3600000000;
constexpr std::uint32_t kStalledTransferReason = 31;

// The regular files of a cache folder; FileItemError for an entry that vanished.
std::uint64_t ListCacheFolder(const FileLocation& folder, ListPL<FileItem>& list) {
  std::uint64_t total = 0;
  if (folder.IsEmpty()) return total;
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(DownloadRowOf(folder), folder, loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (!entry.status.ShowsRegularFile()) continue;
    list.Append(entry);
    total += static_cast<std::uint64_t>(entry.status.target.st_size);
  }
  return total;
}

}  // namespace

bool ClientDownloadManager::FindCachedFile(UText hash, UText hashType, FileLocation& found) const {
  const std::string name = CacheFileName(hash, hashType);
  const FileLocation candidates[] = {
      FileLocation::ChildNamed(utilitiesCacheFolder_, UText(name)),
      FileLocation::ChildNamed(downloadsCacheFolder_, UText(name)),
      peerCacheFolder_.IsEmpty() ? FileLocation() : FileLocation::ChildNamed(peerCacheFolder_, hash),
  };
  for (const FileLocation& candidate : candidates) {
    if (candidate.IsEmpty()) continue;
    FileStatus status;
    FileStatus::LStat(status, candidate);
    if (status.kind == FileStatus::Absent) continue;
    found = candidate;
    return true;
  }
  return false;
}

std::uint64_t ClientDownloadManager::RequiredDownloadBytes(const DownloadList& items, std::uint64_t minimum) const {
  return ::RequiredDownloadBytes(items, minimum, [this](const DownloadItem& item) {
    FileLocation found;
    return FindCachedFile(item.hashValue.AsUText(), item.hashAlgorithm.AsUText(), found);
  });
}

std::uint64_t ClientDownloadManager::ListPeerCache(ListPL<FileItem>& list) const {
  return ListCacheFolder(peerCacheFolder_, list);
}

bool ClientDownloadManager::PruneFolder(const FileLocation& folder, std::uint32_t limitMB) {
  const std::uint64_t limit = MegabytesToBytes(limitMB);
  ListPL<FileItem> list;
  const std::uint64_t total = ListCacheFolder(folder, list);
  if (PruneFileItems(list, limit, total, 1, kOneDay, kNoAgeLimit, false, *services_)) return true;
  // A file used within the day is kept while the cache holds its limit with it; beyond the
  // limit the oldest go all the same, or a busy day would take the cache past it.
  ListPL<FileItem> left;
  const std::uint64_t remaining = ListCacheFolder(folder, left);
  return PruneFileItems(left, limit, remaining, 1, 0, kNoAgeLimit, false, *services_);
}

bool ClientDownloadManager::PruneUtilitiesCache() {
  return PruneFolder(utilitiesCacheFolder_, services_->UtilitiesCacheLimitMB());
}

bool ClientDownloadManager::PruneDownloadsCache() {
  return PruneFolder(downloadsCacheFolder_, services_->DownloadsCacheLimitMB());
}

bool ClientDownloadManager::PrunePeerCache(std::uint64_t limit) {
  ListPL<FileItem> list;
  const std::uint64_t total = ListPeerCache(list);
  return PruneFileItems(list, limit, total, 0, DaysToMicroseconds(services_->PeerMinimumCacheDays()),
                        DaysToMicroseconds(services_->PeerMaximumCacheDays()), true, *services_);
}

bool ClientDownloadManager::PruneCaches() {
  PruneUtilitiesCache();
  PruneDownloadsCache();
  return PrunePeerCache(MegabytesToBytes(services_->PeerCacheLimitMB()));
}

bool ClientDownloadManager::PlaceInCache(const FileLocation& source, const FileLocation& destination,
                                         std::uint64_t limit, std::uint64_t minimumFree, std::uint64_t minimumCount,
                                         bool copy, std::int64_t minimumAge, std::int64_t maximumAge,
                                         bool notifyPeers) {
  FileStatus placed;
  FileStatus::LStat(placed, destination);
  if (placed.kind != FileStatus::Absent) {
    // Already cached: the copy there counts as recently used and stands for the source.
    FileEntry entry(destination);
    StoredDoor::SetModificationTime(DownloadRowOf(destination), entry, services_->Now());
    if (!copy) StoredDoor::Delete(DownloadRowOf(source), source);
    return false;
  }
  FileStatus incoming;
  FileStatus::LStat(incoming, source);
  if ((limit != 0 || minimumFree != 0) && incoming.kind != FileStatus::Absent) {
    const auto size = static_cast<std::uint64_t>(incoming.target.st_size);
    if (limit != 0) {
      if (size > limit) return false;
      if (!PrunePeerCache(limit - size)) return false;
    }
    if (minimumFree != 0) {
      const std::uint64_t free = services_->FreeBytes(destination.Parent());
      const std::uint64_t need = minimumFree + size;
      if (free < need) {
        ListPL<FileItem> list;
        const std::uint64_t cached = ListPeerCache(list);
        if (need > free + cached) return false;
        if (!PruneFileItems(list, free + cached - need, cached, minimumCount, minimumAge, maximumAge, notifyPeers,
                            *services_))
          return false;
      }
    }
  }
  if (copy)
    StoredDoor::Copy(DownloadRowOf(source), source, DownloadRowOf(destination), destination);
  else
    StoredDoor::Move(DownloadRowOf(source), source, DownloadRowOf(destination), destination);
  return true;
}

void ClientDownloadManager::CacheDownloadedFile(const FileLocation& source, bool utilities, UText hashType,
                                                UText hash) {
  if (hash.IsEmpty()) return;
  const FileLocation& folder = utilities ? utilitiesCacheFolder_ : downloadsCacheFolder_;
  try {
    PlaceInCache(source, FileLocation::ChildNamed(folder, UText(CacheFileName(hash, hashType))), 0, 0, 1, true,
                 kOneDay, kNoAgeLimit, false);
  } catch (const FileIOError& failure) {
    // The cache only saves fetching again: the action goes on without it. A place that takes
    // no write was told once by the door.
    if (!StoredDoor::IsUnwritable(failure.Code()))
      Log(UText("The download cache did not take " + source.NativePath() + " (" + failure.GetMessage().ToStdString() +
                ")."));
  }
}

bool ClientDownloadManager::OfferToPeers(const FileLocation& source, UText hash, bool copy) {
  // No peer cache this life: nothing is offered.
  if (peerCacheFolder_.IsEmpty()) return false;
  const bool placed =
      PlaceInCache(source, FileLocation::ChildNamed(peerCacheFolder_, hash), MegabytesToBytes(services_->PeerCacheLimitMB()),
                   MegabytesToBytes(services_->PeerMinimumDiskFreeMB()), 0, copy,
                   DaysToMicroseconds(services_->PeerMinimumCacheDays()),
                   DaysToMicroseconds(services_->PeerMaximumCacheDays()), true);
  if (placed) services_->RegisterPeerDownload(hash);
  return placed;
}

void ClientDownloadManager::ServiceJobs(std::uint64_t& actionId, bool& reaped) {
  {
    ScopedRecursiveLock hold(statusLock_);
    for (auto entry = downloadStatus_.begin(); entry != downloadStatus_.end();)
      entry = services_->IsActionPresent(entry->first) ? std::next(entry) : downloadStatus_.erase(entry);
  }
  verified_.ForgetAbsent([this](std::uint64_t id) { return services_->IsActionPresent(id); });
  reaped = false;
  if (DownloadTransferStalled().exchange(false)) {
    // The watchdog gave up on a transfer for good: the agent is asked to stop, once. The flag
    // is taken, so that an agent that goes on (the stop not taken) prunes and reaps again from
    // the next pass rather than never.
    services_->RequestAgentStop(kStalledTransferReason);
    return;
  }
  actionId = 0;
  const std::int64_t now = services_->Now();
  if (now < lastPruning_ || now > lastPruning_ + kPruningInterval) {
    lastPruning_ = now;
    PruneCaches();
  }
  JobHandle job;
  if (expressJobThread_ && expressJobThread_.IsFinished()) {
    job = expressJobThread_;
    expressJobThread_ = JobHandle();
  } else {
    for (auto it = jobThreads_.begin(); it != jobThreads_.end(); ++it) {
      if (!it->IsFinished()) continue;
      job = *it;
      jobThreads_.erase(it);
      break;
    }
  }
  if (!job) return;
  reaped = true;
  actionId = job->ActionId();
  JoinAndDelete(job);
}
