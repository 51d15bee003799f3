// Reading the small text files that the source layers take their facts from (/proc records,
// fixture files): the whole file in one go.
#pragma once

#include <string>

// The whole of a small file, or false when it cannot be opened or read.
bool ReadSmallFile(const std::string& path, std::string& contents);
