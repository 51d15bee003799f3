// The query tools' application-usage summary: read from the agent's usage folder, never
// written, and scanned only when something asks about the running programs, so a question
// that does not look at processes never pays for a walk of the process table.
#pragma once

namespace ToolAppUsage {

// Initialises the summary on the agent's usage folder ("UsageData" in the global folder)
// and marks it for a scan.
void Start();
// Marks the summary so that the next look at the process table rescans it.
void MarkForRefresh();
// Rescans the running processes when the summary is marked; the process-table facet calls
// it before every answer it gives.
void RefreshIfMarked();

}  // namespace ToolAppUsage
