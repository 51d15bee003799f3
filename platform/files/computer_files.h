// The computer's own files as relevance and the query tools read them: the file layer's read-only
// face. Every open is for reading and never waits (a FIFO, socket or device is refused rather than
// read), and walks only list. Nothing here writes, and nothing the agent stores is read through
// it: the agent's own settings and records go through the store's door (StoredDoor).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"

namespace ComputerFiles {

// Opens the location for reading as it is (a folder's descriptor included), never waiting.
void Open(const FileLocation& location, UnixPlatform::FileReadingPath& path);
// Opens a regular file for reading: anything else is refused after the open, on the descriptor
// (DirectoryFoundError for a folder, FileIOError else); with `expected`, a file that is no longer
// that device and inode is refused (ESTALE).
void OpenRegular(const FileLocation& location, UnixPlatform::FileReadingPath& path,
                 const struct stat64* expected = nullptr);
// The same for a file a selection looked at without following links: a link now at the name is
// refused (ELOOP), and so is any file that is not `selected`.
void OpenSelected(const FileLocation& location, const struct stat64& selected, UnixPlatform::FileReadingPath& path);

// Starts `loop` over a folder's entries matching `pattern` (see UnixPlatform::FileLoop).
void StartListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern,
                  UnixPlatform::FileLoop::Undecodable undecodable = UnixPlatform::FileLoop::Undecodable::Raise);
// The filesystem inspectors' form (FileLoop::Open).
void OpenListing(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern, bool decodeWithFallback,
                 bool byteNames);
// The tree walks' form (FileLoop::OpenForWalk).
void OpenWalk(const FileLocation& folder, UnixPlatform::FileLoop& loop, UText pattern, bool decodeWithFallback,
              bool byteNames, bool allowDangling, UnixPlatform::FileLoop::StatusTest needsStatus = nullptr);

// ---- For the settings, inspectors, cryptography, queries and the user interface: the system's
// facts (/proc, /sys), the inspectors' walks and the files a child reads as a user.

// The whole of a file read from its start, at most `limit` bytes (more is a failure); false,
// with errno set, when it cannot be opened or read. Never waits.
bool ReadAll(const FileLocation& location, std::string& contents,
             std::size_t limit = std::numeric_limits<std::size_t>::max());
// The names in a folder in the folder's own order, "." and ".." left out and no status read;
// FileIOError with the cause when it cannot be listed.
std::vector<std::string> ListNames(const FileLocation& folder);
// A folder below the open folder `parent` (AT_FDCWD: a path), opened read-only with `flags` added
// (O_NOFOLLOW); -1 with errno set when it is no folder or cannot be opened.
int OpenFolderAt(int parent, const char* name, int flags = 0);
// A regular file for reading with the C library's parsers; null, with errno set, when it is no
// regular file or cannot be opened. Never waits.
std::FILE* OpenStream(const FileLocation& location);
// For a child between fork and exec, system calls alone: `path` opened read-only, never through
// a link at its last name, never waiting, close-on-exec; -1 with errno set.
int OpenInChild(const char* path);

}  // namespace ComputerFiles
