// Replacing a small state file whole: the new bytes go to a uniquely named file beside it,
// which is synced and renamed over the old one, so a crash leaves the old file or the new
// one and never a part.
#pragma once

#include "platform/files/lower_level.h"

#include "platform/files/file_location.h"
#include "platform/text_range.h"

#include <sys/types.h>

// The file gets `mode` (0666 unless given) less the process umask, or with `keepReplaced` the
// mode and owner of the regular file it replaces (when there is one); a failure raises the file
// error and leaves the old file as it was.
void ReplaceFileContents(const FileLocation& file, UText bytes, mode_t mode = 0666, bool keepReplaced = false);
