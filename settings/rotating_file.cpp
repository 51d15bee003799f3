/*
 * Appends text to a file that is rotated into numbered backups once it has outgrown its limit.
 * AppendToRotatingFile checks the size, lets RotateFile shift the backups if needed, then writes
 * at the end of the file, creating it when absent. Number 0 is the newest backup.
 */
#include "settings/rotating_file.h"

#include "data/numerals/numerals.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"

namespace {

bool SomethingAt(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.kind != FileStatus::Absent;
}

}  // namespace

std::uint64_t RotatingFileSize(const FileLocation& file) {
  FileStatus status;
  FileStatus::LStat(status, file);
  if (!status.IsReadable()) return 0;
  return static_cast<std::uint64_t>(status.target.st_size);
}

FileLocation RotatingBackupLocation(const FileLocation& file, std::uint32_t number) {
  const FileName name = file.Name();
  const std::string backup = name.Key().ToStdString() + "." + FormatDecimal32(number, 1).Text().ToStdString();
  if (file.IsBinary()) return FileLocation::JoinBytes(file.Parent(), UText(backup));
  return FileLocation(file.Parent(), UText(backup));
}

void RotateFile(const FileLocation& file) {
  FileRetryLog quiet;
  ActionPaths::ForceNonexistence(RotatingBackupLocation(file, kRotatingBackups - 1), quiet);
  // Runs from the highest number down so that each target is already free: with three backups, 2
  // is removed, 1 becomes 2, 0 becomes 1.
  for (std::uint32_t n = kRotatingBackups - 1; n-- > 0;) {
    const FileLocation backup = RotatingBackupLocation(file, n);
    if (SomethingAt(backup)) ActionPaths::ForceMoveFile(backup, RotatingBackupLocation(file, n + 1), quiet);
  }
  ActionPaths::ForceMoveFile(file, RotatingBackupLocation(file, 0), quiet);
}

void AppendToRotatingFile(const FileLocation& file, std::uint64_t sizeLimit, UText text) {
  // The size is checked before the write, so one text may carry the file past the limit; a limit
  // of 0 turns rotation off.
  if (sizeLimit != 0 && RotatingFileSize(file) > sizeLimit) RotateFile(file);
  UnixPlatform::FileWritingPath path;
  ActionPaths::OpenForWriting(file, path, UnixPlatform::FileWritingPath::Mode::OpenOrCreate);
  FileWriter writer(path, path.Size());
  writer.WriteBytes(text);
  path.Close();
}
