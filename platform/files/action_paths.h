// The paths an operator's signed action names (copy, move, delete, create, append, extract) and
// those an administrator names on a command line: the file layer's face for paths the agent
// is told to use. They are the operator's choice, so links are followed and any folder may be
// named, as the commands say; the named operations retry what may pass by itself and report to
// the action's retry log. Nothing here is a stored thing of the agent's: those go through the
// store's door (StoredDoor).
#pragma once

#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"

namespace ActionPaths {

// The named operations (the operation names their retry log hears are the same).
void CreateFile(const FileLocation& location, unsigned mode, FileRetryLog& log);
void CreateDirectory(const FileLocation& location, unsigned mode, FileRetryLog& log);
void DeleteFile(const FileLocation& location, FileRetryLog& log);
void DeleteDirectory(const FileLocation& location, FileRetryLog& log);
void MoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void CopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void ForceDirectoryExistence(const FileLocation& location, FileRetryLog& log);
void ForceNonexistence(const FileLocation& location, FileRetryLog& log);
void ForceMoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void ForceCopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void DeleteContents(const FileLocation& folder, FileRetryLog& log);
void DeleteRecursive(const FileLocation& folder, FileRetryLog& log);
// The folder and its missing ancestors; no retries.
void CreateDirectoryRecursive(const FileLocation& location);

// Opens the named file for reading (a regular file, never waiting) or for writing in `mode`.
void OpenForReading(const FileLocation& location, UnixPlatform::FileReadingPath& path);
void OpenForWriting(const FileLocation& location, UnixPlatform::FileWritingPath& path,
                    UnixPlatform::FileWritingPath::Mode mode);

// Starts `loop` over a named folder's entries matching `pattern`.
void StartListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern,
                  UnixPlatform::FileLoop::Undecodable undecodable = UnixPlatform::FileLoop::Undecodable::PassOver);

// ---- Added for the sites: a path a setting names.

// The named regular file's descriptor opened with `flags` (`mode` less the umask for a new one),
// never waiting, close-on-exec; O_NOFOLLOW among the flags keeps a link at the last name from
// being followed. -1 with errno set otherwise (EINVAL for something that is no regular file).
int OpenDescriptor(const FileLocation& location, int flags, unsigned mode = 0666);

}  // namespace ActionPaths
