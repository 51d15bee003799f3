// The file a peer's answer lands in, at its row's place: opened once through the door (what stands
// there of another kind goes aside with its line) and then written and read only through that
// descriptor's own name, so that a thing planted at the name meanwhile is neither written through
// nor read as the answer. Where the place takes no write (told once), the answer is held in memory.
#pragma once

#include <memory>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/anonymous_file.h"
#include "platform/files/stored_inventory.h"

class ResponseFile {
 public:
  ResponseFile(StoredRow row, const FileLocation& location);
  // The file goes; what stands at its name instead meets the row's rule, with its line.
  ~ResponseFile();
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;

  // Where a transfer writes the answer.
  FileLocation Target() const;
  // Where its reader reads it once the transfer is done: the file, or a copy of it in memory when
  // the agent may no longer open it (its mode changed meanwhile).
  FileLocation Answer();
  // After a transfer that failed: when the file took no write meanwhile (made immutable or
  // unwritable to the agent), that is told once with its path and the answer is held in memory
  // from now on. True when the transfer may go again.
  bool HoldInMemory();

 private:
  bool OpenMemory();

  StoredRow row_;
  FileLocation location_;
  UnixPlatform::FileWritingPath file_;
  std::unique_ptr<AnonymousFile> memory_;
};
