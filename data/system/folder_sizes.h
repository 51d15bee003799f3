// The bytes that the regular files of a folder hold, directly in it or in the whole tree
// below it. The action engine and the relevance core types ask for them; the walks only list,
// through the file layer's read-only face.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"

// The sizes of the regular files directly in the folder (through links, their targets'
// sizes); 0 for a folder that does not exist.
std::uint64_t FolderContentSize(const FileLocation& folder);
// The same over the folder and every folder below it, symbolic links to folders followed.
// Each folder is counted once, however many links lead to it, so link cycles end.
std::uint64_t FolderSizeRecursive(const FileLocation& folder);
