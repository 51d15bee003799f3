// The tracking list of the application-usage summary: "+" then the applications to track, or
// "-" then the ones not to track, each name between ":" characters ("+:word:excel:").
#pragma once

#include "platform/text_range.h"

namespace AppUsageTrackingList {

// Whether the list tracks the executable `name`; the name is cut at its last "." first, so
// "app", "app.bin" and "app.exe" are all the application "app".
bool Includes(UText list, UText name);

}  // namespace AppUsageTrackingList
