// Keeping the usage folder's statistics files in shape at initialisation: old versions
// upgraded to version 5, path records collapsed when path mode goes off, and the files of
// applications the tracking list no longer includes removed.
#pragma once

#include <functional>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace AppUsageStatFolder {

// Version-4 and version-3 files rewritten in version 5; unreadable ones deleted, each told to
// `deleted` when given.
void UpgradeStatFiles(const FileLocation& folder,
                      const std::function<void(const FileLocation&)>& deleted = {});
// Paths dropped from every file and records of the same size and version merged; files
// that are not whole version-5 files deleted.
void CollapsePathRecords(const FileLocation& folder);
// Deletes the files of applications `trackingList` does not include.
void PruneUntracked(const FileLocation& folder, UText trackingList);

}  // namespace AppUsageStatFolder
