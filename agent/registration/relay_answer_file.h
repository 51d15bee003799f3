// The file a relay's answer to a registration or a query is written to: a name of the row's
// pattern in the storage folder ("__irg<n>", "__itc<n>"), n counted for the process. What an
// earlier life left at the name goes first; the file goes with its holder. Main thread only.
#pragma once

#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"

class RelayAnswerFile {
 public:
  // The file error when what stands at the name cannot go.
  explicit RelayAnswerFile(StoredRow row);
  ~RelayAnswerFile() { Release(); }
  RelayAnswerFile(const RelayAnswerFile&) = delete;
  RelayAnswerFile& operator=(const RelayAnswerFile&) = delete;

  const FileLocation& Location() const { return location_; }
  // Removes the file now; one that stays is told once by the door.
  void Release() noexcept;

 private:
  StoredRow row_;
  FileLocation location_;
};
