// Emptying a folder tree through descriptors (openat, unlinkat), so that a symbolic link
// met inside the tree, or swapped in while the walk runs, is removed and never followed.
#pragma once

#include "platform/files/lower_level.h"

#include "platform/files/file_location.h"

namespace TreeWalk {
// Removes everything below the folder, depth first; a folder that is a symbolic link is
// left alone. Entries that vanish meanwhile are skipped; the first failure propagates.
void EmptyFolder(const FileLocation& folder);
}  // namespace TreeWalk
