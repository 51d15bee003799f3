// The folder-tree families: the ancestors of a filesystem object (its parent folder up to the
// root) and the descendants of a folder (every regular file, or every folder, at any depth),
// depth first with each folder's entries in the listing's sorted order. Symbolic links are
// neither produced nor followed; a folder that cannot be listed contributes nothing.
// "number of" walks the same tree without making the values.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_error.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_loop.h"
#include "platform/files/folder_records.h"
#include "relevance/engine/no_such_object.h"

namespace {

// Ancestors: the cursor holds the location of the folder produced last.

int FirstAncestor(void* result, FileLocation& reached, void*, void* operand) {
  folder parent(filesystem_object::ParentFolder(ValueOf<filesystem_object>(operand)));
  reached = parent.Location();
  new (result) folder(std::move(parent));
  return 1;
}
int NextAncestor(void* result, FileLocation& reached, void*, void*) {
  try {
    folder parent(filesystem_object::ParentFolderOf(reached));
    reached = parent.Location();
    new (result) folder(std::move(parent));
    return 1;
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}
using Ancestors = PluralSteps<FileLocation, nullptr, nullptr, FirstAncestor, NextAncestor>;

// Descendants: a stack of listings, one per level from the starting folder down. The first
// kHeldLevels keep their folders open; deeper ones, read at once, release theirs, so that a walk
// of any depth stays within the process's descriptor limit.
constexpr std::size_t kHeldLevels = 16;

enum WalkStep : unsigned { Skip = 0, Descend = 1, Produce = 2 };

// The entries whose status becomes part of a value; the folder record's type is enough to
// descend into a folder or to pass over anything else.
bool FileNeedsStatus(unsigned char type) { return type == DT_REG; }
bool FolderNeedsStatus(unsigned char type) { return type == DT_DIR; }

// Counting needs no status beyond the folder record's type.
bool NoStatusNeeded(unsigned char) { return false; }

struct DescendantCursor {
  std::deque<std::unique_ptr<UnixPlatform::FileLoop>> listings;
  UnixPlatform::FileLoop::StatusTest needsStatus = nullptr;
  bool counting = false;

  void Push(const FileLocation& folderLocation) {
    auto listing = std::make_unique<UnixPlatform::FileLoop>();
    // A name that is not text is a value in byte form, so that no file is left out.
    ComputerFiles::OpenWalk(folderLocation, *listing, UText(), true, true, false, StatusTestFor(folderLocation));
    if (listings.size() >= kHeldLevels) listing->ReleaseFolder();
    listings.push_back(std::move(listing));
  }

 private:
  // A count takes the types alone where the statuses the values read would be readable: in
  // a folder that may be searched; elsewhere the statuses are read, and fail, as for values.
  UnixPlatform::FileLoop::StatusTest StatusTestFor(const FileLocation& folderLocation) const {
    if (!counting) return needsStatus;
    return ::faccessat(AT_FDCWD, folderLocation.NativePath().c_str(), X_OK, AT_EACCESS) == 0 ? NoStatusNeeded
                                                                                               : needsStatus;
  }
};

bool IsFolderEntry(const FileStatus& s) { return s.kind == FileStatus::Plain && S_ISDIR(s.target.st_mode); }
bool IsFileEntry(const FileStatus& s) { return s.kind == FileStatus::Plain && S_ISREG(s.target.st_mode); }

unsigned ClassifyForFiles(const FileEntry& entry) {
  if (IsFolderEntry(entry.status)) return Descend;
  return IsFileEntry(entry.status) ? Produce : Skip;
}
unsigned ClassifyForFolders(const FileEntry& entry) { return IsFolderEntry(entry.status) ? Descend | Produce : Skip; }

// Moves to the next entry to produce, depth first and pre-order, and hands it to `produce`,
// which answers whether it was produced; false at the end of the walk.
template <unsigned (*Classify)(const FileEntry&), typename Produced>
bool WalkFolderTree(DescendantCursor& c, Produced produce) {
  for (;;) {
    if (c.listings.empty()) return false;
    InspectorInterrupter::Check();
    UnixPlatform::FileLoop& listing = *c.listings.back();
    if (!listing.HasLoaded()) {
      c.listings.pop_back();
      continue;
    }
    const unsigned step = listing.Loaded().status.kind == FileStatus::Absent ? Skip : Classify(listing.Loaded());
    if (step == Skip) {
      listing.Advance();
      continue;
    }
    if (step & Descend) {
      // The entry's contents come before the rest of its folder; the listing of the folder is
      // advanced first, since a new listing may be pushed on top of it.
      const FileEntry entry = listing.Loaded();
      listing.Advance();
      c.Push(entry.location);
      if ((step & Produce) && produce(entry)) return true;
      continue;
    }
    // Anything else is produced from the listing's own entry, without a copy of its location.
    const bool produced = produce(listing.Loaded());
    listing.Advance();
    if (produced) return true;
  }
}

template <unsigned (*Classify)(const FileEntry&), bool (filesystem_object::*Fits)() const, typename Result>
int NextDescendant(void* result, DescendantCursor& c, void*, void*) {
  std::optional<filesystem_object> found;
  const bool more = WalkFolderTree<Classify>(c, [&](const FileEntry& entry) {
    // The listing has just read the entry's status; the value takes it as it is.
    try {
      found.emplace(entry);
      return true;
    } catch (const NoSuchObject&) {
      return false;  // gone since it was listed
    }
  });
  if (!more || !(*found.*Fits)()) throw NoSuchObject();
  new (result) Result(*found);
  return 1;
}
template <UnixPlatform::FileLoop::StatusTest NeedsStatus, bool Counting>
void StartDescendants(DescendantCursor& c, void*, void* operand) {
  c.listings.clear();
  c.needsStatus = NeedsStatus;
  c.counting = Counting;
  c.Push(ValueOf<filesystem_object>(operand).Location());
}
template <unsigned (*Classify)(const FileEntry&), bool (filesystem_object::*Fits)() const, typename Result,
          UnixPlatform::FileLoop::StatusTest NeedsStatus>
int FirstDescendant(void* result, DescendantCursor& c, void* index, void* operand) {
  StartDescendants<NeedsStatus, false>(c, index, operand);
  return NextDescendant<Classify, Fits, Result>(result, c, index, operand);
}

// "number of": the same tree without the values, each folder read once in the order it lists
// its entries (a count needs no sorting) and opened relative to its parent without following a
// link, nothing made per entry. An entry counts as its value would be made: a name that is not
// text is a value in byte form; it is a regular file (or a folder) by the type it was listed
// with, or by its status where the folder record tells no type or the folder may not be
// searched (there, as for values, the status fails).
//
// The walk holds the descriptors of the first kHeldLevels levels; a deeper folder's is closed
// once a child of it is entered, and opened again, when the walk comes back to it, through the
// child's ".." (which is never a link) and checked to be the same folder. So the walk's depth
// does not depend on the process's descriptor limit, and running out of descriptors ends the
// evaluation with an error rather than a short count.
class TreeCount {
 public:
  TreeCount(bool folders, UnixPlatform::FileLoop::StatusTest needsStatus)
      : folders_(folders), needsStatus_(needsStatus) {}
  TreeCount(const TreeCount&) = delete;
  TreeCount& operator=(const TreeCount&) = delete;
  ~TreeCount() {
    for (const Level& level : levels_)
      if (level.descriptor >= 0) ::close(level.descriptor);
  }

  std::int64_t Walk(const std::string& nativePath) {
    start_ = nativePath;
    Enter(AT_FDCWD, nativePath, 0);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (Done(level)) {
        Leave();
        continue;
      }
      std::string name(level.folders.c_str() + level.next);
      level.next += name.size() + 1;
      Enter(level.descriptor, std::move(name), O_NOFOLLOW);
    }
    return count_;
  }

 private:
  struct Level {
    std::string name;     // as its parent lists it
    int descriptor = -1;  // -1 while closed
    dev_t device = 0;     // its identity, for a level whose descriptor may be closed
    ino64_t inode = 0;
    std::string folders;  // the names of its folders still to walk, each ended by a NUL
    std::size_t next = 0;
  };

  static bool Done(const Level& level) { return level.next >= level.folders.size(); }

  // The path of the level at `depth`, for an error's message.
  std::string PathTo(std::size_t depth) const {
    std::string path = start_;
    for (std::size_t at = 1; at <= depth; ++at) path += "/" + levels_[at].name;
    return path;
  }

  [[noreturn]] static void Fail(const std::string& path, int error) {
    throw FileResourceError(FileLocation::FromNativePath(path.c_str()), error);
  }

  static bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

  void Enter(int parent, std::string name, int flags) {
    const bool searchable = ::faccessat(parent, name.c_str(), X_OK, AT_EACCESS) == 0;
    const int descriptor = ComputerFiles::OpenFolderAt(parent, name.c_str(), flags);
    if (descriptor < 0) {
      const int error = errno;
      if (OutOfDescriptors(error)) Fail(levels_.empty() ? start_ : PathTo(levels_.size() - 1) + "/" + name, error);
      // A folder that cannot be listed contributes nothing.
      return;
    }
    const std::size_t depth = levels_.size();
    levels_.push_back(Level{std::move(name), descriptor});
    Level& level = levels_.back();
    if (depth >= kHeldLevels) {
      struct stat64 identity;
      if (::fstat64(descriptor, &identity) != 0) Fail(PathTo(depth), errno);
      level.device = identity.st_dev;
      level.inode = identity.st_ino;
      Level& above = levels_[depth - 1];
      if (depth > kHeldLevels && above.descriptor >= 0) {
        ::close(above.descriptor);
        above.descriptor = -1;
      }
    }
    FolderRecords::ForEach(descriptor, [&](const char* listed, unsigned char type) {
      if ((++seen_ & 255) == 0) InspectorInterrupter::Check();
      if (type == DT_UNKNOWN || (!searchable && needsStatus_(type))) {
        struct stat64 status;
        if (::fstatat64(descriptor, listed, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
        type = IFTODT(status.st_mode);
      }
      if (type == DT_DIR) {
        level.folders.append(listed, std::strlen(listed) + 1);
        if (folders_) ++count_;
      } else if (type == DT_REG && !folders_) {
        ++count_;
      }
    });
  }

  // The top level is done, and so is every level below it with no folder left; the first one
  // with folders left gets its descriptor back if it was closed.
  void Leave() {
    int from = levels_.back().descriptor;  // the top level's is always open
    levels_.pop_back();
    std::size_t up = 1;
    while (!levels_.empty() && Done(levels_.back())) {
      if (levels_.back().descriptor >= 0) {
        ::close(from);
        from = levels_.back().descriptor;
        up = 0;
      }
      levels_.pop_back();
      ++up;
    }
    if (!levels_.empty() && levels_.back().descriptor < 0) Reopen(from, up);
    ::close(from);
  }

  // Opens the top level again, `up` levels above the folder open as `from`.
  void Reopen(int from, std::size_t up) {
    constexpr std::size_t kStepsPerOpen = 256;  // "../" each, well inside a path's limit
    Level& level = levels_.back();
    int at = from;
    while (up > 0) {
      const std::size_t steps = up < kStepsPerOpen ? up : kStepsPerOpen;
      std::string dots;
      for (std::size_t step = 0; step < steps; ++step) dots += "../";
      const int descriptor = ComputerFiles::OpenFolderAt(at, dots.c_str());
      const int error = errno;
      if (at != from) ::close(at);
      if (descriptor < 0) Fail(PathTo(levels_.size() - 1), error);
      at = descriptor;
      up -= steps;
    }
    struct stat64 identity;
    if (::fstat64(at, &identity) != 0 || identity.st_dev != level.device || identity.st_ino != level.inode) {
      ::close(at);
      // Moved while the walk was below it: what is left of it is no longer where it was.
      Fail(PathTo(levels_.size() - 1), ESTALE);
    }
    level.descriptor = at;
  }

  const bool folders_;
  const UnixPlatform::FileLoop::StatusTest needsStatus_;
  std::string start_;
  std::vector<Level> levels_;
  std::int64_t count_ = 0;
  std::uint64_t seen_ = 0;
};

template <unsigned (*Classify)(const FileEntry&), UnixPlatform::FileLoop::StatusTest NeedsStatus>
int CountDescendants(void* result, void* index, void* operand, void* state, void*) {
  auto& count = *static_cast<std::int64_t*>(result);
  const FileLocation& location = ValueOf<filesystem_object>(operand).Location();
  // A folder named in bytes keeps names that do not decode: its values' walk counts them.
  if (location.IsBinary()) {
    DescendantCursor& c = *static_cast<DescendantCursor*>(state);
    StartDescendants<NeedsStatus, true>(c, index, operand);
    while (WalkFolderTree<Classify>(c, [](const FileEntry&) { return true; })) ++count;
    return 1;
  }
  count += TreeCount(Classify == ClassifyForFolders, NeedsStatus).Walk(location.NativePath());
  return 1;
}

template <unsigned (*Classify)(const FileEntry&), bool (filesystem_object::*Fits)() const, typename Result,
          UnixPlatform::FileLoop::StatusTest NeedsStatus>
struct DescendantSteps {
  using Steps = PluralSteps<DescendantCursor, nullptr, nullptr, FirstDescendant<Classify, Fits, Result, NeedsStatus>,
                            NextDescendant<Classify, Fits, Result>>;
  template <typename Registrations>
  static void Register(Registrations& r, const char* singular, const char* plural, const char* result) {
    r.PluralProperty(singular, plural, "", "folder", result, sizeof(DescendantCursor), Steps::First, Steps::Next,
                     Steps::Construct, Steps::Destroy, NoCacheHook, CountDescendants<Classify, NeedsStatus>);
  }
};
using Descendants = DescendantSteps<ClassifyForFiles, &filesystem_object::IsRegularFile, file, FileNeedsStatus>;
using DescendantFolders = DescendantSteps<ClassifyForFolders, &filesystem_object::IsFolder, folder, FolderNeedsStatus>;

struct FolderTreeFamily {
  StaticRegistrations<0, 3> r;
  FolderTreeFamily() {
    Ancestors::Register(r, "ancestor", "ancestors", "", "filesystem object", "folder", NoCacheHook);
    Descendants::Register(r, "descendant", "descendants", "file");
    DescendantFolders::Register(r, "descendant folder", "descendant folders", "folder");
  }
};

const FolderTreeFamily folderTreeFamily;

}  // namespace
