// The query tool's view of the agent's settings: read only. The data and library folders come
// from the "StoragePath" and "LibPath" global options, with the agent's defaults.
#pragma once

#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

const FileLocation& GetStoragePathSetting();
const FileLocation& GetLibPathSetting();

namespace ToolSettings {
// Loads the settings files once; unreadable files read as absent.
void EnsureLoaded();
}  // namespace ToolSettings
