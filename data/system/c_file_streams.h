// Standard C streams opened on a file location, for the operating-system inspectors that
// read system files with the C library's parsers.
#pragma once

#include <cstdio>

#include "platform/files/file_location.h"

// fopen64 on the location's native path; null with errno set on failure.
std::FILE* OpenFile(const FileLocation& location, const char* mode);
// Closes the stream unless it is null.
void CloseFile(std::FILE* stream);
