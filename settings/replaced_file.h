// A whole small state file written anew: the bytes go to a file beside it, are synced and
// renamed over it, so a failure at any point leaves the previous file as it was.
#pragma once

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// File errors propagate; the file beside it is removed again.
void ReplaceFileWith(const FileLocation& location, UText bytes);
