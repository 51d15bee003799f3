// Start-up steps of the query tool that belong to other subsystems: the masthead's encoding
// names and the stored site data. Each is the seam its subsystem fills; until it does, a seam does the least that
// lets the tool run (success, nothing declared, nothing loaded).
#pragma once

#include <string>

#include "platform/files/file_location.h"

using LineCallback = void (*)(const char* line);

namespace PendingSubsystems {

// The report and content encoding names the masthead declares; raises when it cannot be read.
void ReadMastheadEncodingNames(const FileLocation& masthead, std::string& report, std::string& content);
// Loads the stored site data from the site database into the evaluation context's tables.
void LoadStoredSiteData();

}  // namespace PendingSubsystems
