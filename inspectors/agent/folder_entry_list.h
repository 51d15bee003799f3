// The plural properties that list the entries of one folder of a kind: a folder walk opened
// on the folder value (the direct object), whose entries are tested by their status and, when
// they pass, made into elements in the walk's order. Names that do not convert from the
// local encoding are left out.
#pragma once

#include <new>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/filesystem_object.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "relevance/engine/no_such_object.h"

// `Accepts` tests an entry's status; `Make` builds the element from the entry, reading its
// status again, and raises NoSuchObject (which ends the list there) when it no longer fits.
// With `WithDangling`, dangling links are entries like any other.
template <typename Element, bool (*Accepts)(const FileStatus&), Element (*Make)(const FileEntry&), bool WithDangling>
struct FolderEntryList {
  using Walk = UnixPlatform::FileLoop;

  static void Start(Walk& walk, void*, void* directObject) {
    // A folder that is gone or is no folder gives no entries.
    ComputerFiles::OpenWalk(ValueOf<filesystem_object>(directObject).Location(), walk, UText(), false, false,
                            WithDangling);
  }
  static bool AtEnd(Walk& walk) { return !walk.HasLoaded(); }
  static int Value(void* result, Walk& walk, void*, void*) {
    for (; walk.HasLoaded(); walk.Advance()) {
      const FileEntry& entry = walk.Loaded();
      if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
      if (!Accepts(entry.status)) continue;
      Element element = Make(entry);
      walk.Advance();
      new (result) Element(std::move(element));
      return 1;
    }
    throw NoSuchObject();
  }

  using Steps = PluralSteps<Walk, Start, AtEnd, Value>;
};
