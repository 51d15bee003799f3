// The start-up seams of the query tool; see the header.
#include "tools/evalq/pending_subsystems.h"

#include "inspectors/misc/app_usage_summary.h"

namespace PendingSubsystems {

void ReadMastheadEncodingNames(const FileLocation&, std::string& report, std::string& content) {
  report.clear();
  content.clear();
}

void LoadStoredSiteData() {}

// The tool watches the processes for its own answers but leaves the agent's statistics files
// as they are: the agent may be saving them at the same moment.
void InitializeAppUsageSummary(const FileLocation& usageFolder) {
  AppUsageSummary& summary = AppUsageSummary::Instance();
  summary.SetRecording(false);
  summary.Initialize(usageFolder);
}

void RefreshAppUsageSummary() {
  CpuBudget unlimited;
  AppUsageSummary::Instance().Refresh(unlimited);
}

}  // namespace PendingSubsystems
