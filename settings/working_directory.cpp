/*
 * Reads the process working directory and changes it for a scope, keeping the previous one in
 * remembered_, where empty means there is nothing to return to.
 */
#include "settings/working_directory.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/failure_log.h"
#include "platform/files/raise_file_error.h"

namespace {
// Counts the terminating NUL, so the longest path read has 1023 bytes.
constexpr std::size_t kDirectoryBufferSize = 1024;
}  // namespace

FileLocation GetCurrentDirectory() {
  char buffer[kDirectoryBufferSize];
  if (!::getcwd(buffer, sizeof buffer)) return FileLocation();
  return FileLocation::FromNativePath(buffer);
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const FileLocation& folder) {
  if (folder.IsEmpty()) return;
  FileLocation previous = GetCurrentDirectory();
  if (::chdir(folder.NativePath().c_str()) != 0) RaiseFileError(folder, errno);
  remembered_ = std::move(previous);
}

void ScopedWorkingDirectory::Restore() {
  if (remembered_.IsEmpty()) return;
  const FileLocation previous = std::move(remembered_);
  // Forgotten before the chdir, so a failed return is not tried again by the destructor.
  remembered_ = FileLocation();
  if (::chdir(previous.NativePath().c_str()) != 0) RaiseFileError(previous, errno);
}

// Logs a failure, since throwing from a destructor would end the program.
ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  if (remembered_.IsEmpty()) return;
  if (::chdir(remembered_.NativePath().c_str()) != 0) {
    FailureLog::Write(UText("ScopedWorkingDirectory: cannot return to " + remembered_.DisplayText()));
  }
}
