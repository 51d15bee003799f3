// Reading an archive stream (plain or "##SC001" compressed) back into folders and files below
// a destination folder; no entry name, and no symbolic link met below the destination, can
// reach outside it. The "extract" action command and the tests of the archive writer use it.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/streams/data_reader.h"

// `byteLimit` (0: none) bounds the bytes a compressed archive may inflate to
// (UntrustedByteLimitExceeded). Entries extracted before a failure stay on disk.
void ExtractArchiveFile(const FileLocation& archive, const FileLocation& destination, std::uint64_t byteLimit);
void ExtractArchiveStream(DataReader& source, const FileLocation& destination, std::uint64_t byteLimit);
