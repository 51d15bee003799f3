// The named file operations: each runs a single-attempt step (FileSteps) under the retry
// driver, which retries failures that may go away by themselves and reports to the log.
// All refuse an empty location with EmptyFileLocationError.
#pragma once

#include "platform/files/lower_level.h"

#include <cstdint>
#include <string>

#include "platform/files/file_error.h"
#include "platform/files/file_location.h"

namespace UnixPlatform {
class FileReadingPath;
}

void CreateFile(const FileLocation& location, const unsigned& mode, FileRetryLog& log);
void CreateDirectory(const FileLocation& location, const unsigned& mode, FileRetryLog& log);
void DeleteFile(const FileLocation& location, FileRetryLog& log);
void DeleteDirectory(const FileLocation& location, FileRetryLog& log);
void MoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void CopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void ForceDirectoryExistence(const FileLocation& location, FileRetryLog& log);
void ForceDirectoryExistenceWithInfo(const FileLocation& location, const unsigned& mode, FileRetryLog& log);
void ForceNonexistence(const FileLocation& location, FileRetryLog& log);
void ForceMoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void ForceCopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
// The same from a file already open (its location names it in the log): at most `limit` bytes
// from its start, so a file that grows after it was looked at adds nothing past that.
void ForceCopyOpenedFile(const UnixPlatform::FileReadingPath& input, std::uint64_t limit,
                         const FileLocation& destination, FileRetryLog& log);
// Both forms do nothing for a missing folder; the form without a log makes one attempt.
void DeleteContents(const FileLocation& folder, FileRetryLog& log);
void DeleteContents(const FileLocation& folder);
void DeleteRecursive(const FileLocation& folder, FileRetryLog& log);
void DeleteRecursive(const FileLocation& folder);

// Moves what is at the location to the first free "<location>.bak", ".bak2", ... and returns
// where it went, so that nothing set aside before is lost; the file error of the move when it
// cannot.
FileLocation MoveAside(const FileLocation& location);
// Makes the folder (with `mode`) unless one is there that this process may read, write and
// search. A file, link or other entry standing in its place, or a folder it is refused (see
// RefusedAccess), is first moved aside (MoveAside); its new location is given back, empty when
// nothing was in the way. What cannot be moved or made raises its file error.
FileLocation MakeFolderSettingAsideWhatIsThere(const FileLocation& folder, unsigned mode, FileRetryLog& log);
// The log line for it: "<folder> was no folder: moved aside to <aside> and the folder made.",
// or, when what went aside is a folder (one that was refused), "<folder> could not be read,
// written or searched: moved aside to <aside> and the folder made."
std::string FolderSetAsideText(const FileLocation& folder, const FileLocation& aside);

// The folder and every missing ancestor (mode 0777 less the umask); no retries.
void CreateDirectoryRecursive(const FileLocation& location);
// Copies a folder tree; symbolic links to folders are skipped.
void CopyDirectoryRecursive(const FileLocation& source, const FileLocation& destination);

// Renames the source onto the destination in one step, replacing a file there, so a reader
// finds the old file or the new one and never neither; both must be on one file system.
// EmptyFileLocationError for an empty location, the file error of the rename otherwise.
void MoveReplacing(const FileLocation& source, const FileLocation& destination);

// The single attempts, for code that must not wait.
namespace FileSteps {
void DeleteFile(const FileLocation& location);
void DeleteDirectory(const FileLocation& location);
void MakeNonexistent(const FileLocation& location);
void MakeDirectoryExist(const FileLocation& location, unsigned mode);
void Move(const FileLocation& source, const FileLocation& destination);
void ForceMove(const FileLocation& source, const FileLocation& destination);
void Copy(const FileLocation& source, const FileLocation& destination);
void ForceCopy(const FileLocation& source, const FileLocation& destination);
void ForceCopyOpened(const UnixPlatform::FileReadingPath& input, std::uint64_t limit, const FileLocation& destination);
void DeleteContents(const FileLocation& folder);
void DeleteRecursive(const FileLocation& folder);
}  // namespace FileSteps
