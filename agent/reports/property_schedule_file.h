// The property schedule file of one report property list: when each property was last
// evaluated, the reference time of its content and the report that last changed its results,
// kept across restarts. String records and big-endian 32-bit numbers:
//   "PropertyListStart-2", base seconds, per entry: key (decimal), last evaluation seconds,
//   reference seconds, change sequence; then "PropertyListEnd".
// The older "PropertyListStart-1" form has no change sequence.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "sites/content/report_property_list.h"

// Replaces the file; file errors propagate and leave the previous file.
void WritePropertyListFile(const FileLocation& location, const ReportPropertyList& list, std::int64_t scheduleBase);
// Restores the stored schedules into the list's entries (a missing file restores nothing).
// An entry keeps its last evaluation time only when its reference time is the stored one in
// whole seconds. A damaged file stops the restore with the debug message "Saved property list
// merge error"; what was restored stays. `scheduleBase` takes the stored base.
void RestorePropertyList(const FileLocation& location, ReportPropertyList& list, std::int64_t& scheduleBase);
