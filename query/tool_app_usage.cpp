// The tool watches the processes for its own answers but leaves the agent's statistics files
// as they are: the agent may be saving them at the same moment.
#include "query/tool_app_usage.h"

#include "data/system/agent_names.h"
#include "inspectors/misc/app_usage_summary.h"
#include "platform/files/storage_locations.h"

namespace ToolAppUsage {

void Start() {
  AppUsageSummary& summary = AppUsageSummary::Instance();
  summary.SetRecording(false);
  summary.Initialize(FileLocation(StorageLocations::GlobalFolder(), AgentNames::UsageDataFolder));
  summary.MarkDirty();
}

void MarkForRefresh() { AppUsageSummary::Instance().MarkDirty(); }

void RefreshIfMarked() { AppUsageSummary::Instance().RefreshIfMarked(); }

}  // namespace ToolAppUsage
