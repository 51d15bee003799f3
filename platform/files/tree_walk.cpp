// Children are examined and removed relative to the descriptor of their folder without
// following links, so the walk cannot leave the tree it started in.
#include "platform/files/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/undecodable_names.h"

namespace TreeWalk {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The location of a child for messages: text when the name decodes, else byte form.
FileLocation ChildLocation(const FileLocation& folder, const std::string& name) {
  return UndecodableNames::ChildOf(folder, UText(name));
}

// The names in an open folder, read through a duplicate of its descriptor (closedir releases
// the duplicate; `fd` stays open for the removals). `where` names the folder in a failure.
template <typename Where>
std::vector<std::string> Names(int fd, const Where& where) {
  const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listing == -1) RaiseFileError(where(), errno);
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    const int error = errno;
    ::close(listing);
    RaiseFileError(where(), error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent64* entry = ::readdir64(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int error = errno;
  ::closedir(dir);
  if (error) RaiseFileError(where(), error);
  return names;
}

// One folder of the path from the top of the walk to the folder being emptied. Its identity
// lets the walk come back up through ".." and check that it arrived where it came from.
struct Level {
  dev_t device;
  ino_t inode;
  std::string name;  // in the parent folder
  std::vector<std::string> names;
  std::size_t next = 0;
};

// The location of the folder at `depth` of the path, built only for a message: a path kept
// per level would cost memory in the square of the depth.
FileLocation LocationOf(const FileLocation& top, const std::vector<Level>& path, std::size_t depth) {
  FileLocation location = top;
  for (std::size_t i = 1; i <= depth; ++i) location = ChildLocation(location, path[i].name);
  return location;
}

// Owns the one descriptor the walk holds: that of the folder being emptied.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Replace(int fd) {
    ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

template <typename Where>
void Identify(int fd, const Where& where, dev_t& device, ino_t& inode) {
  struct stat64 status;
  if (::fstat64(fd, &status) != 0) RaiseFileError(where(), errno);
  device = status.st_dev;
  inode = status.st_ino;
}

// Depth first with the path kept on the heap: the C++ stack does not grow with the depth of
// the tree, and one folder descriptor is open at a time (two while changing level).
void Empty(int topFd, const FileLocation& top) {
  Descriptor current(topFd);
  std::vector<Level> path;
  const auto here = [&] { return LocationOf(top, path, path.size() - 1); };
  const auto atTop = [&] { return top; };
  path.push_back(Level{0, 0, std::string(), Names(topFd, atTop)});
  Identify(topFd, atTop, path.back().device, path.back().inode);
  while (true) {
    Level& level = path.back();
    if (level.next == level.names.size()) {
      if (path.size() == 1) return;
      // Back to the parent through "..", which must be the folder the walk came down from:
      // a folder moved away meanwhile ends the walk rather than letting it continue elsewhere.
      const int parent = ::openat64(current.Get(), "..", kFolderFlags);
      if (parent == -1) RaiseFileError(here(), errno);
      current.Replace(parent);
      const Level& above = path[path.size() - 2];
      dev_t device;
      ino_t inode;
      Identify(parent, [&] { return LocationOf(top, path, path.size() - 2); }, device, inode);
      if (device != above.device || inode != above.inode) RaiseFileError(here(), ESTALE);
      if (::unlinkat(parent, level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) RaiseFileError(here(), errno);
      path.pop_back();
      continue;
    }
    const std::string& name = level.names[level.next++];
    struct stat64 status;
    if (::fstatat64(current.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      RaiseFileError(ChildLocation(here(), name), errno);
    }
    if (!S_ISDIR(status.st_mode)) {
      if (::unlinkat(current.Get(), name.c_str(), 0) != 0 && errno != ENOENT)
        RaiseFileError(ChildLocation(here(), name), errno);
      continue;
    }
    const int child = ::openat64(current.Get(), name.c_str(), kFolderFlags);
    if (child == -1) {
      if (errno == ENOENT) continue;
      RaiseFileError(ChildLocation(here(), name), errno);
    }
    current.Replace(child);
    path.push_back(Level{0, 0, name, {}});  // `level` and `name` are not used past this point
    Identify(child, here, path.back().device, path.back().inode);
    path.back().names = Names(child, here);
  }
}

}  // namespace

void EmptyFolder(const FileLocation& folder) {
  FileStatus status;
  FileStatus::LStat(status, folder);
  if (status.kind == FileStatus::Absent) throw InvalidStats(0);
  if (status.IsSymbolicLink()) return;
  const int fd = ::open64(folder.NativePath().c_str(), kFolderFlags);
  if (fd == -1) RaiseFileError(folder, errno);
  Empty(fd, folder);
}

}  // namespace TreeWalk
