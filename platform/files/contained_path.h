// Resolving a relative path from outside (a request path, an archive entry name) below a base
// folder so that no input can name anything above the base.
#pragma once

#include <string>
#include <vector>

#include "platform/files/file_location.h"

// Splits at "/" and "\" (the path ends at a zero byte), skips empty components and ".", and
// lets ".." drop the last component collected (nothing when none is).
std::vector<std::string> SplitContainedPath(UText path);
// Those components appended to a copy of `base`.
FileLocation ResolveContainedPath(const FileLocation& base, UText path);
