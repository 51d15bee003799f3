// OmbrelDebugLog: Ombrel's own debug log, a rotating file named by
// "_TVKClient_Ombrel_DebugOutPath" and bounded by "_TVKClient_Ombrel_MaxLogSize" (0: no log).
// One process-wide record under a lock of its own, so lines of different threads never mix.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace OmbrelDebugLog {

// Keeps the limit; takes the location when its folder is there (a link to a folder counts),
// else keeps the previous file. An unusable location is logged on the main thread.
void Configure(const FileLocation& location, std::uint64_t sizeLimit);
// "{local date-time} {text} \n", rotated first when the file is past the limit.
void Write(UText text);
// The file in use (empty: none).
FileLocation File();

}  // namespace OmbrelDebugLog
