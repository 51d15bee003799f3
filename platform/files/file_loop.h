// FileLoop: the entries of one folder, read at once, filtered by a wildcard pattern and
// sorted in the locale's collation order, handed out one at a time with their status and their
// name's bytes. Entries that vanish or cannot be described in between are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_layer_openers.h"
#include "platform/files/file_status.h"

// The current entry of a loop that was never started was asked for.
struct FileLoopUninitialized : DebuggableException {};

namespace UnixPlatform {

class FileLoop {
 public:
  // The current entry of a started loop with none (empty, or past its end) was asked for.
  struct InvalidIteratorPosition : DebuggableException {};

  // What a walk begun by Start, or by the constructors, does with a name the locale cannot
  // convert to text.
  enum class Undecodable {
    // Left out with one line naming the folder and the name's bytes (once a process): the
    // walks of what the agent keeps, which no planted name may end.
    PassOver,
    // Left out without a line: walks made while the log itself is being written.
    Skip,
    // The conversion's failure (InvalidTextEncoding) leaves Start or Advance: the inspectors'
    // name searches, whose evaluation it fails.
    Raise,
  };

  using StatusTest = bool (*)(unsigned char type);

  FileLoop() = default;
  FileLoop(const FileLoop&) = delete;
  FileLoop& operator=(const FileLoop&) = delete;
  virtual ~FileLoop() { CloseFolder(); }

  TVK_FILE_LAYER_OPENERS
  FileLoop(const FileLocation& folder, UText pattern, Undecodable undecodable = Undecodable::PassOver);
  // The files of one site-file kind: the pattern "*" and the kind's extension.
  FileLoop(const FileLocation& folder, int32_t siteFileKind, Undecodable undecodable = Undecodable::PassOver);
  void Start(const FileLocation& folder, UText pattern, Undecodable undecodable = Undecodable::PassOver);
  void StartKind(const FileLocation& folder, int32_t siteFileKind, Undecodable undecodable = Undecodable::PassOver);
  // The form for the filesystem inspectors: undecodable names are skipped, or delivered in
  // byte form when `byteNames` is set. A folder that cannot be opened for want of descriptors
  // or for its path's length raises FileResourceError (in OpenForWalk too); any other that
  // cannot be read gives no entries.
  void Open(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames);
  // No existence test; used by tree walks, which may also want dangling links. When
  // `needsStatus` is given, entries whose type the folder record tells (a DT_ value) and for
  // which it answers false are loaded without reading their status: it then holds only the
  // type (kind Link for a link, else Plain, and the type bits of both modes).
  void OpenForWalk(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames,
                   bool allowDangling, StatusTest needsStatus = nullptr);

 public:

  // Back to a loop that was never started: no entries.
  void Reset();

  // Closes the listed folder before its entries are used up: their statuses are then read by
  // their whole paths.
  void ReleaseFolder() { CloseFolder(); }

  const FileEntry& Loaded() const { return loaded_; }
  // The loaded entry's name as the folder holds it, whatever the locale: its bytes (meaningful
  // while HasLoaded).
  const std::string& LoadedName() const { return entries_[static_cast<std::size_t>(index_)].name; }
  // Whether Loaded holds an entry; the test of walks opened with OpenForWalk.
  bool HasLoaded() const { return index_ < Count(); }
  bool HasCurrent() const { return started_ && index_ < Count(); }
  const FileEntry& Current();
  const FileEntry& CurrentLocation() { return Current(); }
  // The current entry's name as its bytes, with the tests of Current.
  const std::string& CurrentName();
  void Advance();

 private:
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool FolderIsWalkable(const FileLocation& folder) const;
  void Begin(UText pattern);
  void Scan(UText pattern);
  void CloseFolder();
  void Load();
  // Inside a handler of a failed conversion of `name`: skips the entry or raises again, as the
  // walk was opened.
  void ConversionFailed(const std::string& name);
  void LoadDecoded(const std::string& name);
  void LoadStatus(const std::string& nativeName);
  bool LoadTypeOnly();

  FileEntry loaded_;
  FileLocation folder_;
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries_;
  // The listed folder, kept open while entries remain (unless released): each entry's status
  // is read relative to it, so the kernel does not walk the whole path again for every entry.
  int listing_ = -1;
  StatusTest needsStatus_ = nullptr;
  int32_t index_ = 0;
  bool allowDangling_ = false;
  bool decodeWithFallback_ = false;
  bool allowByteNames_ = false;
  bool tolerant_ = false;
  Undecodable undecodable_ = Undecodable::Raise;
  bool started_ = false;
  FileEntry current_;
};

}  // namespace UnixPlatform
