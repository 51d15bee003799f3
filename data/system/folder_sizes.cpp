// Folder walks for sizes. The recursive walk remembers the device and inode of every folder
// it enters: a symbolic link back up the tree, or a second link to a folder already counted,
// adds nothing.
#include "data/system/folder_sizes.h"

#include <set>
#include <utility>

#include "platform/files/computer_files.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"

namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

// Calls `visit` with each entry of the folder; names that are not text come in byte form.
template <typename Visit>
void ForEachEntry(const FileLocation& folder, Visit visit) {
  UnixPlatform::FileLoop loop;
  ComputerFiles::OpenListing(folder, loop, UText(), true, true);
  for (; loop.HasCurrent(); loop.Advance()) {
    // The loop skips entries that vanish or cannot be examined meanwhile.
    visit(loop.Current());
  }
}

void AddTree(const FileLocation& folder, std::set<FolderIdentity>& entered, std::uint64_t& total) {
  ForEachEntry(folder, [&](const FileEntry& entry) {
    if (entry.status.ShowsRegularFile()) {
      total += static_cast<std::uint64_t>(entry.status.target.st_size);
    } else if (entry.status.ShowsFolder() &&
               entered.emplace(entry.status.target.st_dev, entry.status.target.st_ino).second) {
      AddTree(entry.location, entered, total);
    }
  });
}

}  // namespace

std::uint64_t FolderContentSize(const FileLocation& folder) {
  FileStatus status;
  FileStatus::LStat(status, folder);
  if (status.kind == FileStatus::Absent) return 0;
  std::uint64_t total = 0;
  ForEachEntry(folder, [&](const FileEntry& entry) {
    if (entry.status.ShowsRegularFile()) total += static_cast<std::uint64_t>(entry.status.target.st_size);
  });
  return total;
}

std::uint64_t FolderSizeRecursive(const FileLocation& folder) {
  if (folder.IsEmpty()) return 0;
  FileStatus status;
  FileStatus::LStat(status, folder);
  if (!status.ShowsFolder()) return 0;
  std::set<FolderIdentity> entered{{status.target.st_dev, status.target.st_ino}};
  std::uint64_t total = 0;
  AddTree(folder, entered, total);
  return total;
}
