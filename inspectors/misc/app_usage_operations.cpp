#include "inspectors/misc/app_usage_operations.h"

#include <string>

#include "inspectors/misc/app_usage_errors.h"
#include "inspectors/misc/app_usage_summary.h"
#include "relevance/engine/no_inspector_context.h"

namespace {

AppUsageSummary& Summary() {
  AppUsageSummary& summary = AppUsageSummary::Instance();
  summary.RefreshIfMarked();
  return summary;
}

// The executable existed when the entry was made: inspectors then check that it still does.
bool ExecutableExisted(const AppUsageEntry& entry) { return entry.state == 0; }

bool ApplicationAt(InspectorProcessTableContext&, std::uint32_t index, std::string& path, bool& listed, bool& check) {
  const AppUsageSummary& summary = Summary();
  const AppUsageEntry* entry = summary.EntryAt(index);
  if (!entry) return false;
  path = entry->path;
  listed = summary.FindApplicationIndex(UText(entry->path)) == index;
  check = ExecutableExisted(*entry);
  return true;
}

bool LookupApplicationName(InspectorProcessTableContext&, UText name, std::string& path, bool& check) {
  const AppUsageEntry* entry = Summary().LookupByName(name);
  if (!entry) return false;
  path = entry->path;
  check = ExecutableExisted(*entry);
  return true;
}

bool IsApplicationRunning(InspectorProcessTableContext&, std::uint32_t index) {
  const AppUsageEntry* entry = Summary().EntryAt(index);
  return entry && entry->HasRunningInstances();
}

bool ApplicationInfo(InspectorProcessTableContext&, UText name, std::string& path, bool& check) {
  const AppUsageEntry* entry = Summary().GetApplicationInfo(name);
  if (!entry) return false;
  path = entry->path;
  check = ExecutableExisted(*entry);
  return true;
}

const AppUsageEntry* ApplicationEntryAt(InspectorProcessTableContext&, std::uint32_t index) {
  return Summary().EntryAt(index);
}

const AppUsageEntry* FindApplicationData(InspectorProcessTableContext&, UText path) {
  return Summary().FindRecordData(path);
}

bool NextExecution(InspectorProcessTableContext&, UText name, ExecutionRecord& record) {
  Summary();
  return AppUsageInspector::Evaluate(name, record);
}

bool UsageStatistics(InspectorProcessTableContext&, UText name, std::shared_ptr<const AppUsageStatBlock>& block,
                     std::int32_t& runningCount) {
  auto statistics = std::make_shared<AppUsageStatBlock>();
  if (!Summary().GetStatisticsForName(name, *statistics, runningCount)) return false;
  block = std::move(statistics);
  return true;
}

std::int32_t ChangeCounter(InspectorProcessTableContext&) {
  return static_cast<std::int32_t>(Summary().ChangeCounter());
}

}  // namespace

namespace AppUsageOperations {

void Fill(InspectorProcessTableContext& table) {
  table.ApplicationAt = ApplicationAt;
  table.LookupApplicationName = LookupApplicationName;
  table.IsApplicationRunning = IsApplicationRunning;
  table.ApplicationInfo = ApplicationInfo;
  table.ApplicationEntryAt = ApplicationEntryAt;
  table.FindApplicationData = FindApplicationData;
  table.NextExecution = NextExecution;
  table.UsageStatistics = UsageStatistics;
  table.ApplicationCount = ChangeCounter;
}

}  // namespace AppUsageOperations

namespace AppUsageInspector {

// The recorded runs belong to the observer; the summary's observers here keep none, so a
// permitted question finds no events.
bool Evaluate(UText, ExecutionRecord&) {
  const AppUsageSummary& summary = AppUsageSummary::Instance();
  if (!summary.AppUsageEnabled()) throw auInspectorDefinedError();
  if (!summary.HasObserver()) throw NoInspectorContext();
  return false;
}

}  // namespace AppUsageInspector
