// The folder-tree families: the ancestors of a filesystem object (its parent folder up to the
// root) and the descendants of a folder (every regular file, or every folder, at any depth),
// depth first with each folder's entries in the listing's sorted order. Symbolic links are
// neither produced nor followed; a folder that cannot be listed contributes nothing.
#include <deque>
#include <memory>
#include <new>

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

struct DescendantCursor {
  std::deque<std::unique_ptr<UnixPlatform::FileLoop>> listings;

  void Push(const FileLocation& folderLocation) {
    auto listing = std::make_unique<UnixPlatform::FileLoop>();
    listing->OpenForWalk(folderLocation, UText(), false, false, false);
    listings.push_back(std::move(listing));
  }
};

bool IsFolderEntry(const FileStatus& s) { return s.kind == FileStatus::Plain && S_ISDIR(s.target.st_mode); }
bool IsFileEntry(const FileStatus& s) { return s.kind == FileStatus::Plain && S_ISREG(s.target.st_mode); }

unsigned ClassifyForFiles(const FileEntry& entry) {
  if (IsFolderEntry(entry.status)) return Descend;
  return IsFileEntry(entry.status) ? Produce : Skip;
}
unsigned ClassifyForFolders(const FileEntry& entry) { return IsFolderEntry(entry.status) ? Descend | Produce : Skip; }

// The next entry to produce, depth first and pre-order, as a value built now.
template <unsigned (*Classify)(const FileEntry&)>
filesystem_object WalkFolderTree(DescendantCursor& c) {
  for (;;) {
    if (c.listings.empty()) throw NoSuchObject();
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
    // The entry's contents come before the rest of its folder; the listing of the folder is
    // advanced first, since a new listing may be pushed on top of it.
    const FileEntry entry = listing.Loaded();
    listing.Advance();
    if (step & Descend) c.Push(entry.location);
    if (!(step & Produce)) continue;
    // The listing has just read the entry's status; the value takes it as it is.
    try {
      return filesystem_object(entry);
    } catch (const NoSuchObject&) {
      // Gone since it was listed.
    }
  }
}

template <unsigned (*Classify)(const FileEntry&), bool (filesystem_object::*Fits)() const, typename Result>
int NextDescendant(void* result, DescendantCursor& c, void*, void*) {
  filesystem_object found = WalkFolderTree<Classify>(c);
  if (!(found.*Fits)()) throw NoSuchObject();
  new (result) Result(found);
  return 1;
}
template <unsigned (*Classify)(const FileEntry&), bool (filesystem_object::*Fits)() const, typename Result>
int FirstDescendant(void* result, DescendantCursor& c, void* index, void* operand) {
  c.listings.clear();
  c.Push(ValueOf<filesystem_object>(operand).Location());
  return NextDescendant<Classify, Fits, Result>(result, c, index, operand);
}

using Descendants =
    PluralSteps<DescendantCursor, nullptr, nullptr, FirstDescendant<ClassifyForFiles, &filesystem_object::IsRegularFile, file>,
                NextDescendant<ClassifyForFiles, &filesystem_object::IsRegularFile, file>>;
using DescendantFolders =
    PluralSteps<DescendantCursor, nullptr, nullptr, FirstDescendant<ClassifyForFolders, &filesystem_object::IsFolder, folder>,
                NextDescendant<ClassifyForFolders, &filesystem_object::IsFolder, folder>>;

struct FolderTreeFamily {
  StaticRegistrations<0, 3> r;
  FolderTreeFamily() {
    Ancestors::Register(r, "ancestor", "ancestors", "", "filesystem object", "folder", NoCacheHook);
    Descendants::Register(r, "descendant", "descendants", "", "folder", "file", NoCacheHook);
    DescendantFolders::Register(r, "descendant folder", "descendant folders", "", "folder", "folder", NoCacheHook);
  }
};

const FolderTreeFamily folderTreeFamily;

}  // namespace
