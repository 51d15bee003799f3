// The end of a file a writer made and holds open (a report, a peer's answer): it goes from its
// name only while it is still that file.
#pragma once

#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"

// Removes the row's file at `location` while it is still the file open as `descriptor`, whatever
// its mode became; what stands at its name instead (planted there meanwhile) meets the row's
// rule with its line. A file that stays is told once.
void RemoveWrittenFile(StoredRow row, const FileLocation& location, int descriptor);
