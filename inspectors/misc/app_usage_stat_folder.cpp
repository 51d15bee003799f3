// Walks of the usage folder over its "*.stat" files.
#include "inspectors/misc/app_usage_stat_folder.h"

#include <algorithm>

#include "inspectors/misc/app_usage_stat_file.h"
#include "inspectors/misc/app_usage_tracking_list.h"
#include "platform/files/byte_cursor.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"

namespace AppUsageStatFolder {
namespace {

// A failed deletion is left for the next walk.
void DeleteQuietly(const FileLocation& location) { StoredDoor::Remove(StoredRow::UsageData, location); }

// Calls `visit` with each regular "*.stat" file and the application name it is kept under.
template <typename Visit>
void ForEachStatFile(const FileLocation& folder, Visit visit) {
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::UsageData, folder, loop, UText("*.stat"));
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    if (!entry.status.ShowsRegularFile()) continue;
    visit(entry.location, entry.location.Name().Stem());
  }
}

// Merges records of the same size and the same 32 version bytes into the first of them.
void MergeBySizeAndVersion(std::vector<AppUsageStatRecord>& records) {
  std::vector<AppUsageStatRecord> merged;
  for (AppUsageStatRecord& record : records) {
    record.path.reset();
    auto same = std::find_if(merged.begin(), merged.end(), [&](const AppUsageStatRecord& kept) {
      return kept.executableSize == record.executableSize && kept.version == record.version;
    });
    if (same == merged.end()) {
      merged.push_back(std::move(record));
      continue;
    }
    same->runCount += record.runCount;
    same->totalDuration = AddDurations(same->totalDuration, record.totalDuration);
    same->firstStartTime = std::min(same->firstStartTime, record.firstStartTime);
    same->lastStartTime = std::max(same->lastStartTime, record.lastStartTime);
    same->lastTimeSeen = std::max(same->lastTimeSeen, record.lastTimeSeen);
  }
  records = std::move(merged);
}

}  // namespace

void UpgradeStatFiles(const FileLocation& folder, const std::function<void(const FileLocation&)>& deleted) {
  const auto drop = [&](const FileLocation& file) {
    DeleteQuietly(file);
    if (deleted && !ExistsWithoutFollowing(file)) deleted(file);
  };
  ForEachStatFile(folder, [&](const FileLocation& file, const std::string& name) {
    try {
      std::uint32_t format = 0;
      const std::uint32_t count = AppUsageStatFile::Read(folder, UText(name), &format);
      if (format == AppUsageStatFile::kCurrentFormat) return;
      if (format != 3 && format != 4) {
        drop(file);
        return;
      }
      const std::string bytes = AppUsageStatFile::ReadBytes(file);
      AppUsageStatBlock block = AppUsageStatFile::DecodeOlder(UText(bytes), format, count);
      block.format = AppUsageStatFile::kCurrentFormat;
      // A write that fails leaves the old file for the next process.
      AppUsageStatFile::Write(folder, UText(name), block, false);
    } catch (const FileItemError&) {
      throw;
    } catch (...) {
      drop(file);
    }
  });
}

void CollapsePathRecords(const FileLocation& folder) {
  ForEachStatFile(folder, [&](const FileLocation& file, const std::string& name) {
    try {
      const std::string bytes = AppUsageStatFile::ReadBytes(file);
      UText cursor(bytes);
      std::uint32_t format = 0, count = 0;
      if (bytes.size() >= AppUsageStatFile::kHeaderSize) {
        ByteCursor::ReadBigEndianU32(cursor, format);
        ByteCursor::ReadBigEndianU32(cursor, count);
      }
      if (format != AppUsageStatFile::kCurrentFormat || bytes.size() < AppUsageStatFile::kHeaderSize ||
          (bytes.size() - AppUsageStatFile::kHeaderSize) / AppUsageStatFile::kRecordSize < count) {
        DeleteQuietly(file);
        return;
      }
      const std::size_t recordBytes = AppUsageStatFile::kHeaderSize + AppUsageStatFile::kRecordSize * count;
      AppUsageStatBlock block = AppUsageStatFile::Decode(UText(bytes.data(), recordBytes), count);
      MergeBySizeAndVersion(block.records);
      if (!AppUsageStatFile::Write(folder, UText(name), block, false)) DeleteQuietly(file);
    } catch (const FileItemError&) {
      throw;
    } catch (...) {
      DeleteQuietly(file);
    }
  });
}

void PruneUntracked(const FileLocation& folder, UText trackingList) {
  try {
    ForEachStatFile(folder, [&](const FileLocation& file, const std::string& name) {
      if (!AppUsageTrackingList::Includes(trackingList, UText(name))) StoredDoor::Delete(StoredRow::UsageData, file);
    });
  } catch (const FileIOError&) {
    // An entry that cannot be examined or deleted ends the pruning; the next change of the
    // list prunes again.
  }
}

}  // namespace AppUsageStatFolder
