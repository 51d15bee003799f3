// The application-usage summary: one per process, driven by its callers. Each refresh walks
// the process list, keeps one entry per distinct executable seen, tells the observer of every
// instance that starts or stops and, for the applications the tracking list names, adds up
// runs and running time and merges them into the application's statistics file.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>

#include "inspectors/misc/app_usage_sources.h"
#include "inspectors/misc/app_usage_stat_file.h"
#include "platform/files/file_location.h"
#include "platform/sys/process_facts.h"

// One distinct executable seen running since the process started.
struct AppUsageEntry {
  static constexpr std::int64_t kNothingToSave = std::numeric_limits<std::int64_t>::max();

  // The last component of the path.
  std::string name;
  std::string path;
  // No source fills it here; it is emptied whenever the executable's identity changes.
  std::string version;
  ExecutableIdentity identity;
  std::uint32_t previousRunningCount = 0;
  std::uint32_t currentRunningCount = 0;
  // 2 when the executable did not exist when the entry was made, else 0.
  std::uint32_t state = 0;
  bool merged = false;
  bool changed = false;
  bool tracked = false;
  // What has not been saved yet: starts, their times and the running time.
  std::uint32_t runCount = 0;
  std::int64_t firstStartTime = kNothingToSave;
  std::int64_t lastStartTime = 0;
  std::int64_t lastTimeSeen = 0;
  std::int64_t totalDuration = 0;

  bool HasRunningInstances() const { return previousRunningCount != 0; }
  // Adds this entry's unsaved statistics to the block's record of the same size and version
  // (and path, in path mode), or appends one.
  void MergeIntoBlock(AppUsageStatBlock& block, bool pathMode) const;
};

// How a process is named: by its executable's path, or (where paths cannot be read) by the
// program name of its status record.
enum class ProgramIdentification { ExecutablePath, ProcessName };

class AppUsageSummary {
 public:
  // The process-wide summary, created on first use and destroyed at exit.
  static AppUsageSummary& Instance();

  AppUsageSummary();
  // Saves the running tracked entries when the summary is on.
  ~AppUsageSummary();
  AppUsageSummary(const AppUsageSummary&) = delete;
  AppUsageSummary& operator=(const AppUsageSummary&) = delete;

  // Tests only: the process-wide summary starts over as if never used, with the system's
  // sources and no entries; what it had not saved is dropped, not written.
  static void ResetForTesting();

  // Reads the four settings, and with the summary on keeps the statistics files in shape
  // (upgrade, path records, tracking-list changes, pruning) over `folder`.
  void Initialize(const FileLocation& folder);
  // True when the set of running instances changed or new entries appeared. The process
  // table's FileIOError passes through, the summary unchanged.
  bool Refresh(CpuBudget& budget);
  void SetObserver(AppUsageObserver* observer);
  void SaveRunningEntries();
  void MarkDirty() { refreshNeeded_ = true; }

  // The host's sources; the defaults are the system's processes and its UTC clock.
  void SetProcessSource(const ProcessFacts& facts, ProgramIdentification identification);
  void SetClock(const AppUsageClock& clock) { clock_ = &clock; }
  // The budget of the refreshes that the inspectors' reads make (none: unthrottled).
  void SetBudget(CpuBudget& budget) { budget_ = &budget; }
  // The query tool reads the agent's files but never changes them: without recording no
  // statistics file is written, upgraded, collapsed or pruned.
  void SetRecording(bool recording) { recording_ = recording; }

  std::uint32_t RecordCount() const { return static_cast<std::uint32_t>(entries_.size()); }
  const AppUsageEntry* EntryAt(std::uint32_t index) const;
  // Lookups by name or path (byte-exact); null or npos when nothing matches.
  const AppUsageEntry* LookupByName(UText name) const;
  // The first entry of that name that had running instances at the last refresh.
  const AppUsageEntry* GetApplicationInfo(UText name) const;
  std::size_t FindApplicationIndex(UText path) const;
  const AppUsageEntry* FindRecordData(UText path) const;
  std::uint32_t CountEntriesWithName(UText name) const;
  // The statistics of the tracked application `name`: its file's records merged with what
  // its entries have not saved, and the instances running at the last refresh. False for a
  // name that could be no file of the folder and for one with no data at all. Writes nothing.
  // Raises ausInspectorDefinedError while the summary is off and ausNameInspectorDefinedError
  // for a name the tracking list leaves out.
  bool GetStatisticsForName(UText name, AppUsageStatBlock& block, std::int32_t& runningCount) const;
  // The query pieces that read the summary bring it up to date first.
  void RefreshIfMarked();
  bool HasObserver() const { return observer_ != nullptr; }
  AppUsageObserver* Observer() const { return observer_; }
  bool AppUsageEnabled() const { return appUsageOn_; }
  bool SummaryEnabled() const { return summaryOn_; }
  bool PathMode() const { return pathMode_; }
  bool RefreshNeeded() const { return refreshNeeded_; }
  std::uint32_t ChangeCounter() const { return changeCounter_; }
  std::int64_t LastRefreshTime() const { return lastRefreshTime_; }
  std::int64_t FirstRefreshTime() const { return firstRefreshTime_; }
  const std::string& TrackingList() const { return trackingList_; }
  const FileLocation& UsageFolder() const { return usageFolder_; }

 private:
  // Only the test reset replaces the summary whole.
  AppUsageSummary& operator=(AppUsageSummary&&) = default;

  bool UpdateRecords(const std::vector<std::int64_t>& processIds, CpuBudget& budget, std::int64_t now);
  void ScanProcesses(const std::vector<std::int64_t>& processIds, CpuBudget& budget, std::int64_t now);
  void NoteProcessStart(const std::string& text, std::int64_t now);
  bool UpdateTrackedEntry(std::size_t index, std::int64_t elapsed, std::int64_t now);
  void ReportInstances(const AppUsageEntry& entry) const;
  // Merges the unsaved statistics of every entry named like entries_[index] into its file.
  void SaveStatistics(std::size_t index);
  void RetrackEntries(std::int64_t now);
  bool SameName(std::size_t a, std::size_t b) const { return entries_[a].name == entries_[b].name; }

  const ProcessFacts* processes_;
  // Unset until the first scan needs it: a run that never scans never asks the system.
  std::optional<ProgramIdentification> identification_;
  const AppUsageClock* clock_;
  CpuBudget* budget_ = nullptr;
  AppUsageObserver* observer_ = nullptr;
  bool recording_ = true;

  std::int64_t lastRefreshTime_ = 0;
  std::int64_t firstRefreshTime_ = 0;
  std::int64_t previousUpdateTime_ = 0;
  bool updatedBefore_ = false;
  std::uint32_t changeCounter_ = 0;
  bool refreshNeeded_ = false;
  // Grows only; a deque keeps the entries where they are.
  std::deque<AppUsageEntry> entries_;

  bool appUsageOn_ = false;
  bool summaryOn_ = false;
  bool pathMode_ = false;
  bool firstInitialization_ = true;
  bool filesUpgraded_ = false;
  std::string trackingList_;
  FileLocation usageFolder_;
};
