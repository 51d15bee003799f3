#include "inspectors/misc/app_usage_operations.h"

#include <algorithm>
#include <string>
#include <vector>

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

// The walk's events: the start of sampling, the runs in order of time, the end of sampling.
struct AppUsageRunWalk {
  std::int64_t windowStart = 0;
  std::int64_t readPosition = 0;
  std::vector<AppUsageRunEvent> events;
  std::size_t next = 0;
  bool askedAgain = false;
};

namespace {

// Reads what the observer recorded from the walk's position on. The instances running at the
// summary's last refresh are still open: their runs end with sampling.
bool CollectRuns(AppUsageRunWalk& walk, UText name, const AppUsageSummary& summary, AppUsageObserver& observer) {
  std::vector<AppUsageRunEvent> runs;
  std::int64_t first = 0, last = 0;
  if (!observer.ReadRuns(name, walk.readPosition, runs, first, last)) return false;
  // Sampling ends with the latest time known, the log's or the last refresh's; an instance
  // running at that refresh has recorded no end since, so its run lasts to that end.
  const std::int64_t end = std::max(summary.LastRefreshTime(), last);
  for (std::uint32_t i = 0; i < summary.RecordCount(); ++i) {
    const AppUsageEntry& entry = *summary.EntryAt(i);
    if (entry.name != name.ToStdString()) continue;
    for (std::uint32_t n = 0; n < entry.previousRunningCount; ++n)
      runs.push_back({ExecutionRecord::ApplicationEnd, end, entry.path, entry.version});
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const AppUsageRunEvent& a, const AppUsageRunEvent& b) { return a.time < b.time; });
  // Runs of an earlier life of the agent may come before this life's start of recording.
  std::int64_t start = walk.windowStart;
  if (first != 0 && (start == 0 || first < start)) start = first;
  walk.events.clear();
  walk.next = 0;
  walk.events.push_back({ExecutionRecord::StartSampling, start, "", ""});
  walk.events.insert(walk.events.end(), runs.begin(), runs.end());
  walk.events.push_back({ExecutionRecord::EndSampling, end, "", ""});
  return true;
}

}  // namespace

namespace AppUsageInspector {

bool Evaluate(UText name, ExecutionRecord& record) {
  const AppUsageSummary& summary = AppUsageSummary::Instance();
  if (!summary.AppUsageEnabled()) throw auInspectorDefinedError();
  AppUsageObserver* observer = summary.Observer();
  if (!observer) throw NoInspectorContext();
  if (record.position == 0 || !record.walk) {
    if (observer->StartOfRecording() == 0) observer->SetStartOfRecording(summary.FirstRefreshTime());
    record.walk = std::make_shared<AppUsageRunWalk>();
    record.walk->windowStart = observer->StartOfRecording();
    record.position = 1;
    CollectRuns(*record.walk, name, summary, *observer);
  }
  AppUsageRunWalk& walk = *record.walk;
  if (walk.next >= walk.events.size()) {
    // Once, what was recorded since the walk began is read too.
    if (walk.askedAgain) return false;
    walk.askedAgain = true;
    if (!CollectRuns(walk, name, summary, *observer)) return false;
  }
  const AppUsageRunEvent& event = walk.events[walk.next++];
  record.kind = event.kind;
  record.time = event.time;
  record.modificationTime = 0;
  record.path = event.path;
  record.versionInfo = event.version;
  return true;
}

}  // namespace AppUsageInspector
