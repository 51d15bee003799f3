// Appending to a file whose size is kept bounded by rotating it through ten numbered
// backups beside it: name.0 the newest to name.9 the oldest. A limit of 0 never rotates. The file
// is one an administrator names in a setting (the event log, a debug log), reached as named paths
// are.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"

inline constexpr std::uint32_t kRotatingBackups = 10;

// Rotates first when the file is larger than the limit, then appends the text.
void AppendToRotatingFile(const FileLocation& file, std::uint64_t sizeLimit, UText text);
// The size as the file's status gives it (a link's target); 0 when nothing is there.
std::uint64_t RotatingFileSize(const FileLocation& file);
// The file's name followed by "." and the number, in the same folder.
FileLocation RotatingBackupLocation(const FileLocation& file, std::uint32_t number);
// Drops backup 9, moves every other backup up by one and the file to backup 0.
void RotateFile(const FileLocation& file);
