// Standard C streams opened on a file location, for the operating-system inspectors that
// read system files with the C library's parsers.
#pragma once

#include <cstdio>

#include "platform/files/file_location.h"

// The regular file at the location for reading (through the file layer's read-only face, never
// waiting); null with errno set on failure.
std::FILE* OpenFileForReading(const FileLocation& location);
// Closes the stream unless it is null.
void CloseFile(std::FILE* stream);
