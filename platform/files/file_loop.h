// FileLoop: the entries of one folder, read at once, filtered by a wildcard pattern and
// sorted in the locale's collation order, handed out one at a time with their status.
// Entries that vanish or cannot be described in between are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_status.h"

// The current entry of a loop that was never started was asked for.
struct FileLoopUninitialized : DebuggableException {};

namespace UnixPlatform {

class FileLoop {
 public:
  // The current entry of a started loop with none (empty, or past its end) was asked for.
  struct InvalidIteratorPosition : DebuggableException {};

  FileLoop() = default;
  FileLoop(const FileLocation& folder, UText pattern);
  // The files of one site-file kind: the pattern "*" and the kind's extension.
  FileLoop(const FileLocation& folder, int32_t siteFileKind);
  FileLoop(const FileLoop&) = delete;
  FileLoop& operator=(const FileLoop&) = delete;
  virtual ~FileLoop() { CloseFolder(); }

  void Start(const FileLocation& folder, UText pattern);
  // The form for the filesystem inspectors: undecodable names are skipped, or delivered in
  // byte form when `byteNames` is set. A folder that cannot be opened for want of descriptors
  // or for its path's length raises FileResourceError (in OpenForWalk too); any other that
  // cannot be read gives no entries.
  void Open(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames);
  // No existence test; used by tree walks, which may also want dangling links. When
  // `needsStatus` is given, entries whose type the folder record tells (a DT_ value) and for
  // which it answers false are loaded without reading their status: it then holds only the
  // type (kind Link for a link, else Plain, and the type bits of both modes).
  using StatusTest = bool (*)(unsigned char type);
  void OpenForWalk(const FileLocation& folder, UText pattern, bool decodeWithFallback, bool byteNames,
                   bool allowDangling, StatusTest needsStatus = nullptr);

  // Closes the listed folder before its entries are used up: their statuses are then read by
  // their whole paths.
  void ReleaseFolder() { CloseFolder(); }

  const FileEntry& Loaded() const { return loaded_; }
  // Whether Loaded holds an entry; the test of walks opened with OpenForWalk.
  bool HasLoaded() const { return index_ < Count(); }
  bool HasCurrent() const { return started_ && index_ < Count(); }
  const FileEntry& Current();
  const FileEntry& CurrentLocation() { return Current(); }
  void Advance();

 private:
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool FolderIsWalkable(const FileLocation& folder) const;
  void Begin(UText pattern);
  void Scan(UText pattern);
  void CloseFolder();
  void Load();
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
  bool started_ = false;
  FileEntry current_;
};

}  // namespace UnixPlatform
