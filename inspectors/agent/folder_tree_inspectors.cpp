// The folder-tree families: the ancestors of a filesystem object (its parent folder up to the
// root) and the descendants of a folder (every regular file, or every folder, at any depth),
// depth first with each folder's entries in the listing's sorted order. Symbolic links are
// neither produced nor followed; a folder that cannot be listed contributes nothing.
// "number of" walks the same tree without making the values.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "platform/files/file_loop.h"
#include "platform/files/folder_records.h"
#include "platform/local_text.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/utf8_validity.h"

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

// Descendants: a stack of open listings, one per level from the starting folder down.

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
    listing->OpenForWalk(folderLocation, UText(), false, false, false, StatusTestFor(folderLocation));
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
// its entries (a count needs no sorting) and opened relative to its parent, nothing made per
// entry. An entry counts as its value would be made: its name decodes, and it is a regular
// file (or a folder) by the type it was listed with, or by its status where the folder record
// tells no type or the folder may not be searched (there, as for values, the status fails).
class TreeCount {
 public:
  TreeCount(bool folders, UnixPlatform::FileLoop::StatusTest needsStatus)
      : folders_(folders), needsStatus_(needsStatus), utf8Locale_(IsUTF8Locale()), cLocale_(IsCLocale()) {}
  TreeCount(const TreeCount&) = delete;
  TreeCount& operator=(const TreeCount&) = delete;
  ~TreeCount() {
    for (const Level& level : levels_) ::close(level.descriptor);
  }

  std::int64_t Walk(const std::string& nativePath) {
    Enter(AT_FDCWD, nativePath.c_str(), 0);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next >= level.folders.size()) {
        ::close(level.descriptor);
        levels_.pop_back();
        continue;
      }
      // A copy: entering the folder adds a level, which may move this one.
      const std::string name(level.folders.c_str() + level.next);
      level.next += name.size() + 1;
      Enter(level.descriptor, name.c_str(), O_NOFOLLOW);
    }
    return count_;
  }

 private:
  struct Level {
    int descriptor;
    std::string folders;  // the names of its folders still to walk, each ended by a NUL
    std::size_t next = 0;
  };

  enum class Name { AsListed, Converted, Undecodable };

  // In a UTF-8 locale a name that is valid UTF-8 is its own text; in that locale and in the C
  // locale so is an ASCII name. Any other name goes through the conversions its value's
  // location would be made with.
  static bool IsUTF8Locale() { return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0; }
  static bool IsCLocale() { return std::strcmp(::nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0; }

  static bool IsAscii(const char* name) {
    for (; *name; ++name)
      if (static_cast<unsigned char>(*name) >= 0x80) return false;
    return true;
  }

  // The name as the value's location would give it to the system.
  Name NativeName(const char* listed, std::string& converted) const {
    if (utf8Locale_) return IsValidUTF8(UText(listed)) ? Name::AsListed : Name::Undecodable;
    if (cLocale_ && IsAscii(listed)) return Name::AsListed;
    try {
      converted = LocalText::UTF8ToLocal8Bit(UText(LocalText::Local8BitToUTF8(UText(listed))));
    } catch (...) {
      return Name::Undecodable;
    }
    return Name::Converted;
  }

  void Enter(int parent, const char* name, int flags) {
    const bool searchable = ::faccessat(parent, name, X_OK, AT_EACCESS) == 0;
    const int descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    // A folder that cannot be listed contributes nothing.
    if (descriptor < 0) return;
    levels_.push_back(Level{descriptor, {}});
    Level& level = levels_.back();
    std::string converted;
    FolderRecords::ForEach(descriptor, [&](const char* listed, unsigned char type) {
      if ((++seen_ & 255) == 0) InspectorInterrupter::Check();
      const Name form = NativeName(listed, converted);
      if (form == Name::Undecodable) return;
      const char* native = form == Name::Converted ? converted.c_str() : listed;
      if (type == DT_UNKNOWN || (!searchable && needsStatus_(type))) {
        struct stat64 status;
        if (::fstatat64(descriptor, native, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
        type = IFTODT(status.st_mode);
      }
      if (type == DT_DIR) {
        level.folders.append(native, std::strlen(native) + 1);
        if (folders_) ++count_;
      } else if (type == DT_REG && !folders_) {
        ++count_;
      }
    });
  }

  const bool folders_;
  const UnixPlatform::FileLoop::StatusTest needsStatus_;
  const bool utf8Locale_;
  const bool cLocale_;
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
