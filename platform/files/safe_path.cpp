// The walk of a link's way, one name at a time from the folder the link stands in (or from "/"
// for a link that names an absolute path), each folder opened relative to the one before it and
// never through a link, each link read where it stands.
#include "platform/files/safe_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/system_paths.h"

namespace SafePath {

namespace {

// A folder opened only to open names in it: no read right is needed to walk through it.
#if defined(O_PATH)
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kWalkFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

int OpenAt(int folder, const char* name, int flags) {
  for (;;) {
    const int fd = ::openat(folder, name, flags);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

struct Folder {
  std::shared_ptr<const HeldFolder> held;
  std::string path;
  struct stat64 status {};
};

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}


// Whether a name other than "." is still to be walked: the one just taken is then no last one.
bool MoreToWalk(const std::deque<std::string>& pending) {
  for (const std::string& name : pending)
    if (name != ".") return true;
  return false;
}

// The folders that stand for "/" and above it when a root in use (TVK_ROOT) stands for "/": they
// are the test's or the installation's, not the computer's, and are walked through unchecked on
// the way down into that root.
std::vector<std::pair<dev_t, ino_t>> AboveTheRoot() {
  std::vector<std::pair<dev_t, ino_t>> folders;
  const std::string root = SystemPaths::Root();
  if (root.empty()) return folders;
  std::string prefix;
  for (const std::string& name : NamesOf(root)) {
    prefix += "/" + name;
    struct stat64 status {};
    if (::stat64(prefix.c_str(), &status) == 0) folders.emplace_back(status.st_dev, status.st_ino);
  }
  struct stat64 top {};
  if (::stat64("/", &top) == 0) folders.emplace_back(top.st_dev, top.st_ino);
  return folders;
}

Step FolderFault(const Folder& folder) {
  Step step{Fault::None, folder.path, folder.status.st_mode, folder.status.st_uid};
  if (!IsTrustedOwner(folder.status.st_uid))
    step.fault = Fault::FolderOfAnotherUser;
  else if (!IsWrittenByOwnerAlone(folder.status.st_mode))
    step.fault = Fault::FolderOthersMayWrite;
  return step;
}

bool Opened(int fd, const std::string& path, Folder& folder, Step& failure) {
  if (fd < 0) {
    failure = Step{errno == ENOENT || errno == ENOTDIR ? Fault::NothingThere : Fault::CannotLook, path, 0, 0, errno};
    return false;
  }
  folder.held = std::make_shared<HeldFolder>(fd);
  folder.path = path;
  if (::fstat64(fd, &folder.status) != 0) {
    failure = Step{Fault::CannotLook, path, 0, 0, errno};
    return false;
  }
  return true;
}

std::string ModeAndOwner(const Step& step) {
  char text[64];
  std::snprintf(text, sizeof text, " (mode %04o, owner %u)", static_cast<unsigned>(step.mode & 07777),
                static_cast<unsigned>(step.owner));
  return text;
}

}  // namespace

std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) names.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return names;
}

HeldFolder::~HeldFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool IsTrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool IsWrittenByOwnerAlone(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) == 0; }

Step CheckThing(const std::string& where, const struct stat64& status, Want kind) {
  Step step{Fault::None, where, status.st_mode, status.st_uid};
  const bool ofKind = kind == Want::Folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
  if (!ofKind)
    step.fault = Fault::OtherKind;
  else if (!IsTrustedOwner(status.st_uid))
    step.fault = Fault::ThingOfAnotherUser;
  else if (!IsWrittenByOwnerAlone(status.st_mode))
    step.fault = Fault::ThingOthersMayWrite;
  return step;
}

Way Look(const FileLocation& location) {
  Way way;
  const std::string native = location.NativePath();
  const std::size_t slash = native.rfind('/');
  const std::string start = ParentOf(native);
  const std::string last = native.substr(slash == std::string::npos ? 0 : slash + 1);
  Folder base;
  Step failure;
  if (!Opened(OpenAt(AT_FDCWD, start.c_str(), kWalkFlags), start, base, failure)) {
    way.error = failure.error;
    return way;
  }
  way.origin = way.folder = base.held;
  way.originPath = way.folderPath = start;
  way.name = last;
  if (::fstatat64(base.held->Descriptor(), last.c_str(), &way.status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) way.error = errno;
    way.status = {};
    return way;
  }
  way.present = true;
  way.link = S_ISLNK(way.status.st_mode);
  return way;
}

Way Walk(const FileLocation& location, Want kind) {
  Way way = Look(location);
  if (!way.link) return way;
  Folder base;
  base.held = way.origin;
  base.path = way.originPath;
  Step failure;
  if (::fstat64(base.held->Descriptor(), &base.status) != 0) {
    way.error = errno;
    way.folder.reset();
    return way;
  }
  const std::string last = way.name;

  // From here on the way is the link's: nothing is kept of it unless every step is safe.
  way.folder.reset();
  way.present = false;
  const auto unsafe = [&](const Step& step) {
    way.unsafe = step;
    return way;
  };
  const std::vector<std::pair<dev_t, ino_t>> above = AboveTheRoot();
  const auto isAbove = [&](const struct stat64& status) {
    for (const auto& [device, inode] : above)
      if (status.st_dev == device && status.st_ino == inode) return true;
    return false;
  };
  std::vector<Folder> folders{base};
  std::deque<std::string> pending{last};
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.size() > 1) {
        folders.pop_back();
      } else if (folders.back().path != "/") {
        // Above the folder the walk began in: its parent is on the way as any folder is.
        Folder parent;
        const int fd = OpenAt(folders.back().held->Descriptor(), "..", kWalkFlags);
        if (!Opened(fd, ParentOf(folders.back().path), parent, failure)) return unsafe(failure);
        folders.back() = parent;
      }
      continue;
    }
    const Folder& here = folders.back();
    const std::string where = Joined(here.path, name);
    struct stat64 status {};
    if (::fstatat64(here.held->Descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      return unsafe(Step{errno == ENOENT || errno == ENOTDIR ? Fault::NothingThere : Fault::CannotLook, where, 0, 0,
                         errno});
    if (S_ISLNK(status.st_mode)) {
      // Whoever may write the link's folder may put another link in its place.
      if (const Step step = FolderFault(here); step.fault != Fault::None) return unsafe(step);
      if (!IsTrustedOwner(status.st_uid))
        return unsafe(Step{Fault::LinkOfAnotherUser, where, status.st_mode, status.st_uid});
      if (++links > kMostLinks) return unsafe(Step{Fault::TooManyLinks, where, status.st_mode, status.st_uid});
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(here.held->Descriptor(), name.c_str(), target, sizeof target);
      if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
        return unsafe(Step{Fault::CannotLook, where, status.st_mode, status.st_uid, length < 0 ? errno : ENAMETOOLONG});
      const std::string text(target, static_cast<std::size_t>(length));
      const std::vector<std::string> names = NamesOf(text);
      pending.insert(pending.begin(), names.begin(), names.end());
      if (!text.empty() && text[0] == '/') {
        Folder top;
        if (!Opened(OpenAt(AT_FDCWD, "/", kWalkFlags), "/", top, failure)) return unsafe(failure);
        folders.assign(1, top);
      }
      continue;
    }
    if (MoreToWalk(pending)) {
      if (!S_ISDIR(status.st_mode))
        return unsafe(Step{Fault::NothingThere, where, status.st_mode, status.st_uid, ENOTDIR});
      Folder next;
      if (!Opened(OpenAt(here.held->Descriptor(), name.c_str(), kWalkFlags | O_NOFOLLOW), where, next, failure))
        return unsafe(failure);
      // The folder walked down from, unless it stands above the root in use.
      if (!isAbove(next.status))
        if (const Step step = FolderFault(here); step.fault != Fault::None) return unsafe(step);
      folders.push_back(std::move(next));
      continue;
    }
    // The thing the way ends at, and the folder it stands in.
    if (const Step step = FolderFault(here); step.fault != Fault::None) return unsafe(step);
    if (const Step step = CheckThing(where, status, kind); step.fault != Fault::None) return unsafe(step);
    way.folder = here.held;
    way.folderPath = here.path;
    way.name = name;
    way.status = status;
    way.present = true;
    way.followed = true;
    return way;
  }
  // A way that ends at a folder it walked into by "." or "..": no name to open it by.
  return unsafe(Step{Fault::NothingThere, folders.back().path, folders.back().status.st_mode,
                     folders.back().status.st_uid});
}

std::string Phrase(const Step& step) {
  switch (step.fault) {
    case Fault::None:
      return "may be trusted";
    case Fault::FolderOfAnotherUser:
      return "is a folder of another user" + ModeAndOwner(step);
    case Fault::FolderOthersMayWrite:
      return "is a folder others may write" + ModeAndOwner(step);
    case Fault::LinkOfAnotherUser:
      return "is a link of another user" + ModeAndOwner(step);
    case Fault::ThingOfAnotherUser:
      return "belongs to another user" + ModeAndOwner(step);
    case Fault::ThingOthersMayWrite:
      return "may be written by others" + ModeAndOwner(step);
    case Fault::OtherKind:
      return std::string(S_ISDIR(step.mode)   ? "is a folder"
                         : S_ISREG(step.mode) ? "is a regular file"
                                              : "is no regular file or folder") +
             ModeAndOwner(step);
    case Fault::NothingThere:
      return "is not there";
    case Fault::TooManyLinks:
      return "passes too many links";
    case Fault::CannotLook:
      return std::string("cannot be looked at (") + std::strerror(step.error) + ")";
  }
  return "?";
}

std::string Describe(const Step& step) { return step.where + " " + Phrase(step); }

}  // namespace SafePath
