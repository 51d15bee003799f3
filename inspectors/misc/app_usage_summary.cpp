// The summary's refresh (process scan, entry updates, observer events, saves) and its
// initialisation from the settings.
#include "inspectors/misc/app_usage_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "inspectors/misc/app_usage_errors.h"
#include "inspectors/misc/app_usage_stat_folder.h"
#include "inspectors/misc/app_usage_tracking_list.h"
#include "platform/local_text.h"
#include "settings/settings_file.h"
#include "settings/settings_roots.h"

namespace {


// Unsaved running time beyond this is saved at every refresh.
constexpr std::int64_t kSaveRunningTimeAfter = 600000000;
// Texts longer than the scan's 1024-byte buffer holds are not programs it can name.
constexpr std::size_t kLongestText = 1023;
constexpr std::uint32_t kEntriesPerBudgetCheck = 16;

// Initialize runs at every completed cycle: its settings are read again only after a change.
std::mutex settingsLock;
CachedClientSetting enableAppUsage("_TVKClient_UsageManager_EnableAppUsage");
CachedClientSetting enableSummary("_TVKClient_UsageManager_EnableAppUsageSummary");
CachedClientSetting enableSummaryPath("_TVKClient_UsageManager_EnableAppUsageSummaryPath");
CachedClientSetting summaryApps("_TVKClient_UsageManager_EnableAppUsageSummaryApps");

std::string SettingText(CachedClientSetting& setting) {
  std::lock_guard<std::mutex> guard(settingsLock);
  bool exists = false;
  std::string text = setting.Text(exists);
  return exists ? text : std::string();
}

bool SettingOn(CachedClientSetting& setting) {
  const std::string text = SettingText(setting);
  return !text.empty() && text[0] == '1';
}

// The text after the last "/" or "\".
std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The executable's identity without following a final link, and whether it exists at all.
ExecutableIdentity IdentityOf(const std::string& path, bool* exists = nullptr) {
  ExecutableIdentity identity;
  struct stat64 status {};
  std::string native;
  try {
    native = FileLocation(path).NativePath();
  } catch (...) {
    native = path;
  }
  const bool found = ::lstat64(native.c_str(), &status) == 0;
  if (exists) *exists = found || (errno != ENOENT && errno != ENOTDIR);
  if (!found) return identity;
  identity.modificationTime = static_cast<std::int64_t>(status.st_mtime) * 1000000;
  identity.size = static_cast<std::int64_t>(status.st_size);
  return identity;
}

// Whether this system tells the executable path of a process: tried once on this process.
ProgramIdentification SystemIdentification() {
  static const ProgramIdentification identification = [] {
    std::string path;
    return SystemProcessFacts().ReadExecutablePath(::getpid(), path) ? ProgramIdentification::ExecutablePath
                                                                      : ProgramIdentification::ProcessName;
  }();
  return identification;
}

const AppUsageClock& DefaultClock() {
  static const SystemUtcClock clock;
  return clock;
}

}  // namespace

void AppUsageEntry::MergeIntoBlock(AppUsageStatBlock& block, bool pathMode) const {
  if (firstStartTime == kNothingToSave) return;
  auto same = std::find_if(block.records.begin(), block.records.end(), [&](const AppUsageStatRecord& record) {
    if (record.executableSize != identity.size) return false;
    if (!UTextEqualsIgnoringCase(record.VersionText(), UText(version))) return false;
    return !pathMode || (record.path && UTextEqualsIgnoringCase(UText(*record.path), UText(path)));
  });
  if (same != block.records.end()) {
    // Entries of one name merge in list order, not in time order: the later times stay.
    same->runCount += runCount;
    same->lastStartTime = std::max(same->lastStartTime, lastStartTime);
    same->lastTimeSeen = std::max(same->lastTimeSeen, lastTimeSeen);
    same->totalDuration = AddDurations(same->totalDuration, totalDuration);
    return;
  }
  AppUsageStatRecord& record = block.records.emplace_back();
  record.runCount = runCount;
  record.firstStartTime = firstStartTime;
  record.lastStartTime = lastStartTime;
  record.lastTimeSeen = lastTimeSeen;
  record.totalDuration = totalDuration;
  record.executableSize = identity.size;
  record.SetVersion(UText(version));
  record.path = path;
}

namespace {

// The `stored` records of the application's file in the current format: a version-3 record
// has no size or version, and a block of any other older format counts as empty.
AppUsageStatBlock LoadStoredBlock(const FileLocation& folder, UText name, std::uint32_t stored) {
  AppUsageStatBlock block;
  if (stored > 0) {
    AppUsageStatFile::Load(folder, name, stored, block);
    if (block.format == 3 && !block.records.empty()) {
      block.records[0].executableSize = 0;
      block.records[0].version.fill('\0');
    } else if (block.format != AppUsageStatFile::kCurrentFormat) {
      block.records.clear();
    }
  }
  block.format = AppUsageStatFile::kCurrentFormat;
  return block;
}

// A name that would leave the usage folder or name no single file in it.
bool NamesNoStatFile(UText name) {
  const std::string_view text = name.View();
  return text.find_first_of("/\\") != std::string_view::npos || text.find("..") != std::string_view::npos;
}

}  // namespace

AppUsageSummary& AppUsageSummary::Instance() {
  static AppUsageSummary summary;
  return summary;
}

void AppUsageSummary::ResetForTesting() { Instance() = AppUsageSummary(); }

AppUsageSummary::AppUsageSummary()
    : processes_(&SystemProcessFacts()), clock_(&DefaultClock()) {}

AppUsageSummary::~AppUsageSummary() {
  if (!summaryOn_) return;
  try {
    SaveRunningEntries();
  } catch (...) {
    // At exit there is no caller left to hear of a file that could not be saved; the
    // statistics of the last refresh are lost as if the process had been killed.
  }
}

void AppUsageSummary::SetProcessSource(const ProcessFacts& facts, ProgramIdentification identification) {
  processes_ = &facts;
  identification_ = identification;
}

void AppUsageSummary::SetObserver(AppUsageObserver* observer) {
  if (observer && !observer_) {
    // A new observer hears of every running instance at the next refresh, and every
    // executable's identity is taken afresh.
    for (AppUsageEntry& entry : entries_) {
      entry.previousRunningCount = 0;
      entry.identity.modificationTime = 0;
    }
  }
  observer_ = observer;
}

const AppUsageEntry* AppUsageSummary::EntryAt(std::uint32_t index) const {
  return index < entries_.size() ? &entries_[index] : nullptr;
}

const AppUsageEntry* AppUsageSummary::LookupByName(UText name) const {
  for (const AppUsageEntry& entry : entries_)
    if (UTextEquals(UText(entry.name), name)) return &entry;
  return nullptr;
}

const AppUsageEntry* AppUsageSummary::GetApplicationInfo(UText name) const {
  for (const AppUsageEntry& entry : entries_)
    if (entry.HasRunningInstances() && UTextEquals(UText(entry.name), name)) return &entry;
  return nullptr;
}

std::size_t AppUsageSummary::FindApplicationIndex(UText path) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (UTextEquals(UText(entries_[i].path), path)) return i;
  return std::string::npos;
}

const AppUsageEntry* AppUsageSummary::FindRecordData(UText path) const {
  const std::size_t index = FindApplicationIndex(path);
  return index == std::string::npos ? nullptr : &entries_[index];
}

std::uint32_t AppUsageSummary::CountEntriesWithName(UText name) const {
  std::uint32_t count = 0;
  for (const AppUsageEntry& entry : entries_)
    if (UTextEquals(UText(entry.name), name)) ++count;
  return count;
}

bool AppUsageSummary::GetStatisticsForName(UText name, AppUsageStatBlock& block, std::int32_t& runningCount) const {
  if (!summaryOn_) throw ausInspectorDefinedError();
  if (!AppUsageTrackingList::Includes(UText(trackingList_), name)) throw ausNameInspectorDefinedError();
  if (NamesNoStatFile(name)) return false;
  const std::uint32_t entries = CountEntriesWithName(name);
  const std::uint32_t stored = AppUsageStatFile::Read(usageFolder_, name);
  if (entries == 0 && stored == 0) return false;
  block = LoadStoredBlock(usageFolder_, name, stored);
  runningCount = 0;
  for (const AppUsageEntry& entry : entries_) {
    if (!UTextEquals(UText(entry.name), name)) continue;
    runningCount += static_cast<std::int32_t>(entry.previousRunningCount);
    entry.MergeIntoBlock(block, pathMode_);
  }
  return true;
}

void AppUsageSummary::RefreshIfMarked() {
  if (!refreshNeeded_) return;
  CpuBudget unlimited;
  Refresh(budget_ ? *budget_ : unlimited);
}

void AppUsageSummary::Initialize(const FileLocation& folder) {
  // One step: the settings files are looked at once for all of its settings.
  SettingsReadScope read;
  appUsageOn_ = SettingOn(enableAppUsage);
  summaryOn_ = false;
  if (folder.IsEmpty()) return;
  if (!SettingOn(enableSummary)) return;
  usageFolder_ = folder;
  if (recording_ && !filesUpgraded_) {
    filesUpgraded_ = true;
    AppUsageStatFolder::UpgradeStatFiles(folder);
  }
  summaryOn_ = true;

  const bool wasPathMode = pathMode_;
  pathMode_ = SettingOn(enableSummaryPath);
  if (pathMode_ && (!wasPathMode || firstInitialization_)) {
    // What was gathered under the old keying is saved before the keying changes.
    SaveRunningEntries();
  } else if (!pathMode_ && (wasPathMode || firstInitialization_) && recording_) {
    AppUsageStatFolder::CollapsePathRecords(folder);
  }
  firstInitialization_ = false;

  std::string list = SettingText(summaryApps);
  if (list == trackingList_) return;
  trackingList_ = std::move(list);
  try {
    RetrackEntries(clock_->Now());
  } catch (...) {
    // The new list stands even when a save of a newly tracked application fails; that save
    // is tried again at its next change, and the pruning below must still happen.
  }
  if (recording_) AppUsageStatFolder::PruneUntracked(folder, UText(trackingList_));
}

void AppUsageSummary::RetrackEntries(std::int64_t now) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    AppUsageEntry& entry = entries_[i];
    const bool wasTracked = entry.tracked;
    entry.tracked = AppUsageTrackingList::Includes(UText(trackingList_), UText(entry.name));
    if (wasTracked || !entry.tracked) continue;
    // Tracking begins: what ran before counts from now, as one run per running program.
    bool anyRunning = false;
    for (std::size_t j = i; j < entries_.size(); ++j) {
      if (!SameName(i, j)) continue;
      AppUsageEntry& same = entries_[j];
      same.tracked = true;
      same.runCount = 0;
      same.firstStartTime = AppUsageEntry::kNothingToSave;
      same.lastStartTime = same.lastTimeSeen = same.totalDuration = 0;
      if (same.HasRunningInstances()) {
        same.runCount = 1;
        same.firstStartTime = same.lastStartTime = same.lastTimeSeen = now;
        anyRunning = true;
      }
    }
    if (anyRunning) SaveStatistics(i);
  }
}

bool AppUsageSummary::Refresh(CpuBudget& budget) {
  // Read first: a process table that cannot be listed leaves the summary as it was, due again.
  const std::vector<std::int64_t> processIds = processes_->ProcessIds();
  refreshNeeded_ = false;
  const std::int64_t now = clock_->Now();
  lastRefreshTime_ = now;
  if (firstRefreshTime_ == 0) firstRefreshTime_ = now;
  const bool changed = UpdateRecords(processIds, budget, now);
  if (observer_) observer_->RefreshDone(*this);
  return changed;
}

bool AppUsageSummary::UpdateRecords(const std::vector<std::int64_t>& processIds, CpuBudget& budget,
                                    std::int64_t now) {
  // A clock set back gives no running time: a negative interval would take some away.
  const std::int64_t elapsed = updatedBefore_ && now > previousUpdateTime_ ? now - previousUpdateTime_ : 0;
  previousUpdateTime_ = now;
  updatedBefore_ = true;
  for (AppUsageEntry& entry : entries_) {
    entry.currentRunningCount = 0;
    entry.merged = entry.changed = false;
  }
  const std::size_t entriesBefore = entries_.size();
  ScanProcesses(processIds, budget, now);

  bool result = false;
  bool anyTrackedChange = false;
  std::uint32_t updated = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (summaryOn_ && !entries_[i].merged) {
      if (++updated % kEntriesPerBudgetCheck == 0) budget.Check();
      if (UpdateTrackedEntry(i, elapsed, now)) anyTrackedChange = true;
    }
    AppUsageEntry& entry = entries_[i];
    if (entry.currentRunningCount != entry.previousRunningCount) {
      ReportInstances(entry);
      entry.previousRunningCount = entry.currentRunningCount;
      ++changeCounter_;
      result = true;
    }
  }
  if (anyTrackedChange) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].changed) continue;
      SaveStatistics(i);
      // One save covers every entry of the name.
      for (std::size_t j = i + 1; j < entries_.size(); ++j)
        if (SameName(i, j)) entries_[j].changed = false;
    }
  }
  if (entries_.size() > entriesBefore) {
    ++changeCounter_;
    result = true;
  }
  return result;
}

void AppUsageSummary::ReportInstances(const AppUsageEntry& entry) const {
  if (!observer_) return;
  const std::uint32_t from = entry.previousRunningCount, to = entry.currentRunningCount;
  const UText version(entry.version), path(entry.path);
  if (to < from) {
    for (std::uint32_t instance = from; instance > to; --instance)
      observer_->InstanceEvent(AppUsageInstanceEvent::Stopped, *this, instance, version, path, entry.identity);
  } else {
    for (std::uint32_t instance = from; instance < to; ++instance)
      observer_->InstanceEvent(AppUsageInstanceEvent::Started, *this, instance, version, path, entry.identity);
  }
}

void AppUsageSummary::ScanProcesses(const std::vector<std::int64_t>& processIds, CpuBudget& budget,
                                    std::int64_t now) {
  if (!identification_) identification_ = SystemIdentification();
  for (std::int64_t pid : processIds) {
    if (pid <= 0) continue;
    std::string text;
    if (*identification_ == ProgramIdentification::ExecutablePath) {
      if (!processes_->ReadExecutablePath(pid, text)) continue;
    } else {
      ProcessRecord record;
      if (!processes_->ReadProcess(pid, record)) continue;
      text = std::move(record.name);
    }
    std::string utf8;
    try {
      utf8 = LocalText::Local8BitToUTF8(UText(text));
    } catch (...) {
      // A program named in bytes the locale cannot read is skipped like one that vanished,
      // so that it cannot stop every refresh while it runs.
      continue;
    }
    NoteProcessStart(utf8, now);
    budget.Check();
  }
}

void AppUsageSummary::NoteProcessStart(const std::string& text, std::int64_t now) {
  if (text.empty() || text.size() > kLongestText) return;
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const AppUsageEntry& e) { return e.path == text; });
  if (found == entries_.end()) {
    AppUsageEntry& entry = entries_.emplace_back();
    bool exists = true;
    entry.identity = IdentityOf(text, &exists);
    entry.name = LastComponent(text);
    entry.path = text;
    entry.currentRunningCount = 1;
    entry.state = exists ? 0 : 2;
    entry.tracked = AppUsageTrackingList::Includes(UText(trackingList_), UText(entry.name));
    entry.firstStartTime = entry.lastStartTime = entry.lastTimeSeen = now;
    return;
  }
  AppUsageEntry& entry = *found;
  if (entry.previousRunningCount == 0 && entry.currentRunningCount == 0) {
    entry.lastStartTime = now;
    const ExecutableIdentity identity = IdentityOf(text);
    if (!(identity == entry.identity)) {
      entry.identity = identity;
      entry.version.clear();
    }
  }
  if (entry.firstStartTime == AppUsageEntry::kNothingToSave) entry.firstStartTime = now;
  if (entry.lastStartTime == 0) entry.lastStartTime = now;
  entry.lastTimeSeen = now;
  ++entry.currentRunningCount;
}

bool AppUsageSummary::UpdateTrackedEntry(std::size_t index, std::int64_t elapsed, std::int64_t now) {
  AppUsageEntry& entry = entries_[index];
  if (!entry.tracked) return entry.changed;
  std::uint64_t previous = entry.previousRunningCount, current = entry.currentRunningCount;
  for (std::size_t j = index + 1; j < entries_.size(); ++j) {
    AppUsageEntry& other = entries_[j];
    if (other.name != entry.name || other.version != entry.version || other.identity.size != entry.identity.size)
      continue;
    if (pathMode_ && !UTextEqualsIgnoringCase(UText(other.path), UText(entry.path))) continue;
    other.merged = true;
    previous += other.previousRunningCount;
    current += other.currentRunningCount;
    entry.firstStartTime = std::min(entry.firstStartTime, other.firstStartTime);
    entry.lastStartTime = std::max(entry.lastStartTime, other.lastStartTime);
    entry.lastTimeSeen = std::max(entry.lastTimeSeen, other.lastTimeSeen);
  }
  if (current == 0) {
    if (previous == 0) return entry.changed;
    entry.changed = true;
    return true;
  }
  if (previous == 0) {
    ++entry.runCount;
    entry.changed = true;
    entry.lastTimeSeen = now;
    return true;
  }
  entry.totalDuration += elapsed;
  entry.lastTimeSeen = now;
  if (entry.totalDuration > kSaveRunningTimeAfter) {
    entry.changed = true;
    return true;
  }
  return entry.changed;
}

void AppUsageSummary::SaveStatistics(std::size_t index) {
  // The query tool's statistics are the file's merged with its own entries when an
  // inspector asks; a save there would change nothing.
  if (!recording_) return;
  const std::string name = entries_[index].name;
  AppUsageStatBlock block = LoadStoredBlock(usageFolder_, UText(name),
                                            AppUsageStatFile::Read(usageFolder_, UText(name)));
  for (std::size_t j = index; j < entries_.size(); ++j)
    if (SameName(index, j)) entries_[j].MergeIntoBlock(block, pathMode_);
  // An empty version-5 file would fail its own header check at every later read.
  if (block.records.empty()) return;
  if (!AppUsageStatFile::Write(usageFolder_, UText(name), block, pathMode_)) return;
  for (std::size_t j = index; j < entries_.size(); ++j) {
    if (!SameName(index, j)) continue;
    AppUsageEntry& entry = entries_[j];
    entry.runCount = 0;
    entry.firstStartTime = AppUsageEntry::kNothingToSave;
    if (!entry.HasRunningInstances()) entry.lastStartTime = 0;
    entry.lastTimeSeen = 0;
    entry.totalDuration = 0;
  }
}

void AppUsageSummary::SaveRunningEntries() {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].tracked && entries_[i].HasRunningInstances()) SaveStatistics(i);
}
