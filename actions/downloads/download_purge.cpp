// Deleting whole regular files only: links, folders and the "removed" list itself stay. An
// entry that vanishes before it is looked at is passed over, since two job threads may purge
// one folder at the same time.
#include "actions/downloads/download_purge.h"

#include <string>

#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "text/format/format_message.h"

namespace {

bool IsPlainRegularFile(const FileStatus& status) {
  return status.kind == FileStatus::Plain && S_ISREG(status.target.st_mode);
}

// Deletes the folder's regular files until `need` is met, remembering their names.
void PurgeFolder(const FileLocation& folder, bool skipRemovedList, std::uint64_t& need, std::uint64_t& bytesPurged,
                 std::string& removed) {
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::DownloadArea, folder, loop, UText());
  for (; need > 0 && loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    if (!IsPlainRegularFile(entry.status)) continue;
    const FileName name = entry.location.Name();
    if (skipRemovedList && name.Key().View() == "removed") continue;
    const auto size = static_cast<std::uint64_t>(entry.status.target.st_size);
    try {
      StoredDoor::Delete(StoredRow::DownloadArea, entry.location);
    } catch (const FileIOError&) {
      continue;  // busy or not ours to delete: it stays and frees nothing
    }
    bytesPurged += size;
    need = size >= need ? 0 : need - size;
    removed.append(name.Key().begin, name.Key().Length());
    removed += '\n';
  }
}

void AppendRemovedList(const FileLocation& folder, const std::string& removed) {
  // The list only tells the folder's owner what it lost; the bytes freed stay freed, and a
  // folder that takes no write is told once by the door.
  StoredDoor::Append(StoredRow::DownloadArea, FileLocation(folder, UText("removed")), UText(removed));
}

}  // namespace

std::uint64_t PurgeOlderDownloads(const FileLocation& folder, const std::vector<std::uint64_t>& purgeList,
                                  std::uint64_t need, std::uint64_t& bytesPurged) {
  const FileLocation parent = folder.Parent();
  for (const std::uint64_t id : purgeList) {
    if (need == 0) break;
    const FileLocation candidate(parent, UInt64ToAutoUString(id).AsUText());
    if (candidate.Compare(folder) == 0 || !candidate.Exists()) continue;
    std::string removed;
    PurgeFolder(FileLocation(candidate, UText("named")), false, need, bytesPurged, removed);
    PurgeFolder(candidate, true, need, bytesPurged, removed);
    if (!removed.empty()) AppendRemovedList(candidate, removed);
  }
  return need;
}
