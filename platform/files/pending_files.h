// Scratch files of the agent's requests and downloads in the storage folder: each gets a name
// no other request of the process uses ("__{base}{n}"), and is removed when its holder lets
// it go. Both run on the main thread only (another thread ends the process).
#pragma once

#include "platform/files/lower_level.h"

#include "platform/files/file_location.h"

// A fresh location "__{base}{n}" in the storage folder, `n` a process-wide counter; whatever
// was left there is removed first. Raises UnsetStorageLocation without a storage folder, and
// the removal's failure.
FileLocation MakeUniqueDownloadName(UText base);

// Owns one such file: releasing it (or the holder's end) removes the file or folder there.
class PendingFileRecord {
 public:
  PendingFileRecord() = default;
  explicit PendingFileRecord(FileLocation location) : location_(std::move(location)) {}
  ~PendingFileRecord() { Release(); }
  PendingFileRecord(PendingFileRecord&& other) noexcept;
  PendingFileRecord& operator=(PendingFileRecord&& other) noexcept;
  PendingFileRecord(const PendingFileRecord&) = delete;
  PendingFileRecord& operator=(const PendingFileRecord&) = delete;

  const FileLocation& Location() const { return location_; }
  // Removes what is at the location and forgets it. A removal that fails after its retries is
  // reported by the default file retry log and otherwise left: the holder is going away.
  void Release() noexcept;

 private:
  FileLocation location_;
};
