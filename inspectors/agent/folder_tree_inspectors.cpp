// The folder-tree families: the ancestors of a filesystem object (its parent folder up to the
// root) and the descendants of a folder (every regular file, or every folder, at any depth),
// depth first with each folder's entries in the listing's sorted order. Symbolic links are
// neither produced nor followed; a folder that cannot be listed contributes nothing.
// "number of" walks the same tree without making the values.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <new>
#include <optional>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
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

// "number of": the same walk without the values. An entry the walk produces is a regular
// file or a folder by the type it was listed with, as its value would be.
template <unsigned (*Classify)(const FileEntry&), UnixPlatform::FileLoop::StatusTest NeedsStatus>
int CountDescendants(void* result, void* index, void* operand, void* state, void*) {
  DescendantCursor& c = *static_cast<DescendantCursor*>(state);
  auto& count = *static_cast<std::int64_t*>(result);
  StartDescendants<NeedsStatus, true>(c, index, operand);
  while (WalkFolderTree<Classify>(c, [](const FileEntry&) { return true; })) ++count;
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
