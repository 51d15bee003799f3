// Start-up steps of the query tool that belong to other subsystems: the stored site data. Each
// is the seam its subsystem fills; until it does, a seam does the least that lets the tool run
// (success, nothing loaded).
#pragma once

#include <string>

#include "platform/files/file_location.h"

using LineCallback = void (*)(const char* line);

namespace PendingSubsystems {

// Loads the stored site data from the site database into the evaluation context's tables.
void LoadStoredSiteData();

}  // namespace PendingSubsystems
