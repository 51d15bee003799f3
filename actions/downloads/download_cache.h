// The download caches: names of cached files, the bytes an action still needs, the pruning of
// a cache folder by age and size, and the hash check of a downloaded file. The manager's cache
// operations (placement, peer offers, the hourly pruning) are in download_manager.h; what they
// need of the agent (actions, stop requests, peer sharing, settings, the clock) comes through
// DownloadManagerServices.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "actions/downloads/download_item.h"
#include "actions/downloads/hash_verify_acceleration.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_inventory.h"
#include "platform/threads/interruptor.h"
#include "xml/list_pl.h"

using FileItem = FileEntry;

inline constexpr std::uint64_t kUnknownBytes = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::int64_t kOneDay = 86400000000;
inline constexpr std::int64_t kNoAgeLimit = std::numeric_limits<std::int64_t>::max();

// What the download manager's cache and service steps ask of the rest of the agent.
class DownloadManagerServices {
 public:
  virtual ~DownloadManagerServices() = default;
  virtual bool IsActionPresent(std::uint64_t actionId);
  // The agent is asked to stop with the reason (31: a transfer stalled for good).
  virtual void RequestAgentStop(std::uint32_t reason);
  virtual bool IsPeerSharingActive();
  virtual void RegisterPeerDownload(UText hash);
  virtual void ReportPeerFileGone(UText hash);
  // The time in microseconds since 1970 (UTC, as file times are).
  virtual std::int64_t Now();
  // Free bytes for an unprivileged writer on the file system of the location.
  virtual std::uint64_t FreeBytes(const FileLocation& location);
  // The cache settings, in MiB and days as the client options hold them.
  virtual std::uint32_t UtilitiesCacheLimitMB();
  virtual std::uint32_t DownloadsCacheLimitMB();
  virtual std::uint32_t PeerCacheLimitMB();
  virtual std::uint32_t PeerMinimumDiskFreeMB();
  virtual std::uint32_t PeerMinimumCacheDays();
  virtual std::uint32_t PeerMaximumCacheDays();
};

inline std::uint64_t MegabytesToBytes(std::uint32_t megabytes) { return std::uint64_t{megabytes} * 1048576; }
inline std::int64_t DaysToMicroseconds(std::uint32_t days) { return std::int64_t{days} * kOneDay; }

// "sha1" (any case): the folded hash; otherwise type, "_" and the folded hash.
std::string CacheFileName(UText hash, UText hashType);
// The bytes the active items not yet present still need, at least `minimum`; kUnknownBytes
// for an item of unknown size. `isCached` tells whether an item's content is in a cache.
template <typename IsCached>
std::uint64_t RequiredDownloadBytes(const DownloadList& items, std::uint64_t minimum, IsCached&& isCached);

// -1, 0 or 1 by modification time; FileItemError for an item recorded as missing.
int CompareModificationTimes(const FileItem& a, const FileItem& b);
// Deletes the files of one cache folder: every file older than `maximumAge`, then the oldest
// while `total` exceeds `limit`, more than `minimumCount` files are left and the file is older
// than `minimumAge`. True when the total no longer exceeds the limit.
bool PruneFileItems(ListPL<FileItem>& list, std::uint64_t limit, std::uint64_t total, std::uint64_t minimumCount,
                    std::int64_t minimumAge, std::int64_t maximumAge, bool notifyPeers,
                    DownloadManagerServices& services);

enum class HashCheck : std::int32_t { Missing = 0, Matches = 1, Differs = 2 };
// Digests the file in chunks, giving the CPU budget its turn after each and stopping early on
// a stop request of `interruptor`; `computed` gets the hexadecimal digest. An unknown type
// differs. A guard, when given, raises the evaluation speed once reading starts.
// The row that names a thing of the download area, the caches or a site's downloads (its own row,
// or the folder's row that owns what lies below it); StoredRowMismatch for a path no row names.
StoredRow DownloadRowOf(const FileLocation& location);
// Opens a download's file for reading through the door by the row that names it: what is of
// another kind there goes aside by the rule with its line, and FileNotFoundError tells it is
// missing. A file no row names (outside the agent's folders) is opened as a plain regular file.
void OpenDownloadForReading(const FileLocation& file, UnixPlatform::FileReadingPath& path);

HashCheck VerifyFileHash(const FileLocation& file, UText expected, UText hashType, std::string& computed,
                         Interruptor& interruptor, HashVerifyAcceleration* guard = nullptr);

template <typename IsCached>
std::uint64_t RequiredDownloadBytes(const DownloadList& items, std::uint64_t minimum, IsCached&& isCached) {
  if (minimum == kUnknownBytes) return kUnknownBytes;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < items.Count() && total != kUnknownBytes; ++i) {
    const DownloadItem& item = items.At(i);
    if (!item.active || item.alreadyPlaced || item.placed) continue;
    if (!item.hashValue.AsUText().IsEmpty() && isCached(item)) continue;
    std::uint64_t size = 0;
    if (!item.ParseSize(size)) {
      total = kUnknownBytes;
    } else {
      total = total > kUnknownBytes - size ? kUnknownBytes : total + size;
    }
  }
  // Compared unsigned, so an unknown total stays unknown whatever the minimum.
  return total > minimum ? total : minimum;
}
