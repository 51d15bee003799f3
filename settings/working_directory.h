// The process working directory while action commands run: ScopedWorkingDirectory changes
// into a folder and returns to the previous directory when it ends (or on Restore).
#pragma once

#include "platform/files/file_location.h"

// The current directory; empty when it cannot be read (a path of 1024 bytes or more).
FileLocation GetCurrentDirectory();
inline FileLocation CurrentDirectoryLocation() { return GetCurrentDirectory(); }

class ScopedWorkingDirectory {
 public:
  // An empty folder changes nothing. A folder that cannot be entered raises its file error,
  // so that no command runs in the wrong directory.
  explicit ScopedWorkingDirectory(const FileLocation& folder);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  // Returns to the remembered directory and forgets it; raises the file error on failure.
  void Restore();
  const FileLocation& Remembered() const { return remembered_; }

 private:
  FileLocation remembered_;
};
