// The purge of older downloads: when a download would break the disk limits, the files of
// earlier actions' download folders (siblings of the current job's folder) are deleted, named
// copies first, until enough room is free. Each folder touched lists what it lost in "removed".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files/file_location.h"

// Frees up to `need` bytes from the download folders of the actions in `purgeList`, in order,
// never the current `folder` itself; adds what it freed to `bytesPurged` and returns the bytes
// still missing (0 once enough was freed). The download handler calls it as MakeRoom.
std::uint64_t PurgeOlderDownloads(const FileLocation& folder, const std::vector<std::uint64_t>& purgeList,
                                  std::uint64_t need, std::uint64_t& bytesPurged);
