// Start-up steps of the query tool that belong to other subsystems: the masthead's encoding
// names. Each is the seam its subsystem fills; until it does, a seam does the least that lets
// the tool run (success, nothing declared).
#pragma once

#include <string>

#include "platform/files/file_location.h"

using LineCallback = void (*)(const char* line);

namespace PendingSubsystems {

// The report and content encoding names the masthead declares; raises when it cannot be read.
void ReadMastheadEncodingNames(const FileLocation& masthead, std::string& report, std::string& content);

}  // namespace PendingSubsystems
