// The paths an operator's signed action names (copy, move, delete, create, append, extract) and
// those an administrator names on a command line: the file layer's face for paths the agent
// is told to use. They are the operator's choice, so links are followed and any folder may be
// named, as the commands say; the named operations retry what may pass by itself and report to
// the action's retry log. Nothing here is a stored thing of the agent's: those go through the
// store's door (StoredDoor).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/text_range.h"

namespace ActionPaths {

// The named operations (the operation names their retry log hears are the same).
void CreateFile(const FileLocation& location, unsigned mode, FileRetryLog& log);
void CreateDirectory(const FileLocation& location, unsigned mode, FileRetryLog& log);
void DeleteFile(const FileLocation& location, FileRetryLog& log);
void DeleteDirectory(const FileLocation& location, FileRetryLog& log);
void MoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void CopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void ForceNonexistence(const FileLocation& location, FileRetryLog& log);
void ForceMoveFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
void ForceCopyFile(const FileLocation& source, const FileLocation& destination, FileRetryLog& log);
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

// ---- For the settings, inspectors, cryptography, queries and the user interface: the files an
// administrator names (a query tool's output, a rotating log, a key file) and those a user
// interface client is handed a folder for.

// The named file's whole content replaced: written beside the file the name ends at (a link is
// followed and stays), synced and renamed over it; a replaced file keeps its mode (and its owner
// where the process may give files away), a new one gets `mode` less the umask. The file error
// when it cannot be; the old file is then as it was.
void ReplaceContents(const FileLocation& location, UText bytes, unsigned mode = 0666);
// A new file of `bytes` with `mode` less the umask, there whole or not at all: FileFoundError
// when something (a link included) is at the name already.
void WriteNewContents(const FileLocation& location, UText bytes, unsigned mode);
// A C stream writing the named regular file from its start (made when missing, emptied when
// there), never through a link at its last name and never waiting; null, with errno set, else.
// With `anyKind`, whatever the name leads to (a link followed, a device or FIFO written as the
// person who named it asked), as the C library's own "w" opens it.
std::FILE* OpenOutputStream(const FileLocation& location, bool anyKind = false);
// Permission bits and owner of the named thing, never through a link at its last name.
void SetMode(const FileLocation& location, unsigned mode);
void SetOwner(const FileLocation& location, unsigned user, unsigned group);

}  // namespace ActionPaths

// ---- For the agent's reports and archive extraction: report copies into the folders the
// settings name, and what an extract command writes below its destination.
namespace ActionPaths {

// The folder and its missing ancestors, each made 0700 whatever the umask; true when the folder
// itself is a folder and no link.
bool MakePrivateFolder(const FileLocation& folder);
// A new file made exclusively with exactly `mode`, never through a link: its descriptor (close-on-
// exec), or -1 with errno set when it cannot be made.
int CreateExclusive(const FileLocation& location, unsigned mode);
// Removes the file or link at the location, one attempt; false (errno set) when it stays.
bool RemoveFile(const FileLocation& location);
// A new file (0600) named folder/prefix + six characters; its location.
FileLocation UniqueFileIn(const FileLocation& folder, UText prefix);
// The folder below `destination` named by `components` (plain names), each opened without
// following a link and made when missing; the file error of the one that fails.
void MakeFolderBelow(const FileLocation& destination, const std::vector<std::string>& components);
// The file below `destination` named by `components` created or truncated for writing, its
// folders opened without following a link and a link at its own name removed first, never
// written through. `location` names it in failures.
void CreateFileBelow(const FileLocation& destination, const std::vector<std::string>& components,
                     const FileLocation& location, UnixPlatform::FileWritingPath& path);

}  // namespace ActionPaths

// ---- For archives, registration, peers, the HTTPS server and queries: the files of a folder a
// server's configuration or a tool's command line names.
namespace ActionPaths {

// The named folder opened read-only for the opens below it (StoredDoor::OpenBelow), through its
// links as named; -1 with errno set when it is no folder or cannot be opened.
int OpenFolderDescriptor(const FileLocation& folder);
// The named file's descriptor opened with `flags` (O_WRONLY | O_CREAT | O_APPEND, ...; `mode`
// less the umask for a new one), never through a link at its last name and never waiting,
// close-on-exec, checked to be a regular file; -1 with errno set otherwise (EINVAL for a thing
// of another kind).
int OpenDescriptor(const FileLocation& location, int flags, unsigned mode = 0666);
// A new file (0600) named folder/prefix + six characters, held open in `opened`; its location.
// The file error when it cannot be made.
FileLocation UniqueFileIn(const FileLocation& folder, UText prefix, UnixPlatform::FileWritingPath& opened);
// Renames `source` over `destination` in one step, replacing what is there (a link itself, not
// what it names); FileMoveError with the system's code when it cannot (EXDEV across file
// systems).
void MoveReplacing(const FileLocation& source, const FileLocation& destination);

}  // namespace ActionPaths
