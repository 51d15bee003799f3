// The "application usage summary" of a tracked application (its instances' statistics folded
// into totals) with its "instances", and the listing of the summaries of every application
// that has a statistics file. The statistics come from the host's process-table facet; the
// block behind a summary is shared with its instances and freed with the last of them.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "data/system/agent_names.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/process_table_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/version.h"

namespace {

struct AppUsageSummaryValue {
  std::string name;
  std::uint32_t totalRunCount = 0;
  std::int64_t firstStartTime = std::numeric_limits<std::int64_t>::max();
  std::int64_t lastStartTime = 0;
  std::int64_t lastTimeSeen = 0;
  std::int64_t totalDuration = 0;
  std::int32_t running = 0;
  std::shared_ptr<const AppUsageStatBlock> block;

  std::size_t InstanceCount() const { return block ? block->records.size() : 0; }
};

struct AppUsageInstanceValue {
  std::shared_ptr<const AppUsageStatBlock> block;
  std::size_t index = 0;
  std::string name;

  const AppUsageStatRecord& Record() const { return block->records[index]; }
};

AppUsageSummaryValue SummaryOf(UText name) {
  if (name.IsEmpty()) throw NoSuchObject();
  auto& table = CurrentInspectorFacet<InspectorProcessTableContext>();
  const auto statistics = RequireFacetEntry<InspectorProcessTableContextError>(table.UsageStatistics);
  AppUsageSummaryValue summary;
  summary.name = name.ToStdString();
  if (!statistics(table, name, summary.block, summary.running)) throw NoSuchObject();
  if (!summary.block) return summary;
  for (const AppUsageStatRecord& record : summary.block->records) {
    summary.totalRunCount += record.runCount;  // wraps, as the counts are 32-bit
    if (record.firstStartTime < summary.firstStartTime) summary.firstStartTime = record.firstStartTime;
    if (record.lastStartTime > summary.lastStartTime) summary.lastStartTime = record.lastStartTime;
    if (record.lastTimeSeen > summary.lastTimeSeen) summary.lastTimeSeen = record.lastTimeSeen;
    summary.totalDuration = AddDurations(summary.totalDuration, record.totalDuration);
  }
  return summary;
}

const AppUsageSummaryValue& SummaryAt(void* value) { return ValueOf<AppUsageSummaryValue>(value); }
const AppUsageInstanceValue& InstanceAt(void* value) { return ValueOf<AppUsageInstanceValue>(value); }

int SummaryNamed(void* result, void* name, void*, void*, void*) {
  new (result) AppUsageSummaryValue(SummaryOf(StringValueBytes(name)));
  return 1;
}

// The listing walks "*.stat" in the usage folder of the host's global folder.
struct SummaryListing {
  FileLocation folder;
  UnixPlatform::FileLoop loop;
  bool open = false;
};

void OpenUsageFolder(SummaryListing& state, void*, void*) {
  auto& storage = CurrentInspectorFacet<InspectorStorageContext>();
  const auto global = RequireFacetEntry<InspectorStorageContextError>(storage.globalFolder);
  state.folder = FileLocation(global(), AgentNames::UsageDataFolder);
  FileStatus status;
  FileStatus::LStat(status, state.folder);
  // A link counts as what it leads to; one that leads nowhere, like no folder, lists nothing.
  if (!status.ShowsFolder()) throw NoSuchObject();
  // The agent's own usage data through its row; a query tool pointed at another storage folder
  // only lists it.
  if (StoredDoor::Names(StoredRow::UsageData, state.folder))
    StoredDoor::StartListing(StoredRow::UsageData, state.folder, state.loop, UText("*.stat"));
  else
    ComputerFiles::StartListing(state.folder, state.loop, UText("*.stat"), UnixPlatform::FileLoop::Undecodable::PassOver);
  state.open = true;
}

bool ListingAtEnd(SummaryListing& state) { return !state.open || !state.loop.HasCurrent(); }

// The file's name without its last extension.
std::string ApplicationNameOf(const FileLocation& file) {
  const std::string& path = file.IsBinary() ? file.Binary() : file.Text();
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Files whose summary cannot be made (untracked, switched off, damaged) are left out.
int NextSummary(void* result, SummaryListing& state, void*, void*) {
  FileStatus status;
  FileStatus::LStat(status, state.folder);
  if (status.kind == FileStatus::Absent) throw NoSuchObject();
  while (state.open && state.loop.HasCurrent()) {
    const FileEntry entry = state.loop.Current();
    state.loop.Advance();
    if (!entry.status.ShowsRegularFile()) continue;
    try {
      new (result) AppUsageSummaryValue(SummaryOf(UText(ApplicationNameOf(entry.location))));
      return 1;
    } catch (...) {
    }
  }
  throw NoSuchObject();
}

int SummaryName(void* result, void*, void* summary, void*, void*) {
  MakeStringValue(result, UText(SummaryAt(summary).name));
  return 1;
}

template <auto Field>
int SummaryField(void* result, void*, void* summary, void*, void*) {
  new (result) std::int64_t(SummaryAt(summary).*Field);
  return 1;
}

int Running(void* result, void*, void* summary, void*, void*) {
  *static_cast<unsigned char*>(result) = SummaryAt(summary).running != 0 ? 1 : 0;
  return 1;
}

int NextInstance(void* result, std::int32_t& counter, void*, void* summary) {
  const AppUsageSummaryValue& s = SummaryAt(summary);
  if (counter < 0 || static_cast<std::size_t>(counter) >= s.InstanceCount()) throw NoSuchObject();
  new (result) AppUsageInstanceValue{s.block, static_cast<std::size_t>(counter++), s.name};
  return 1;
}
int FirstInstance(void* result, std::int32_t& counter, void* index, void* summary) {
  counter = 0;
  return NextInstance(result, counter, index, summary);
}

int InstanceName(void* result, void*, void* instance, void*, void*) {
  MakeStringValue(result, UText(InstanceAt(instance).name));
  return 1;
}

template <auto Field>
int InstanceField(void* result, void*, void* instance, void*, void*) {
  new (result) std::int64_t(InstanceAt(instance).Record().*Field);
  return 1;
}

// Up to the first zero byte of the 32-byte field.
UText StringVersionOf(const AppUsageStatRecord& record) {
  std::size_t n = 0;
  while (n < record.version.size() && record.version[n] != '\0') ++n;
  return UText(record.version.data(), n);
}

int StringVersion(void* result, void*, void* instance, void*, void*) {
  MakeStringValue(result, StringVersionOf(InstanceAt(instance).Record()));
  return 1;
}

int InstanceVersion(void* result, void*, void* instance, void*, void*) {
  new (result) Version(Version::FromString(inspector_string(StringVersionOf(InstanceAt(instance).Record()))));
  return 1;
}

int ImagePath(void* result, void*, void* instance, void*, void*) {
  const auto& path = InstanceAt(instance).Record().path;
  if (!path) throw NoSuchObject();
  MakeStringValue(result, UText(*path));
  return 1;
}

template <typename T>
void Destroy(void* value) {
  static_cast<T*>(value)->~T();
}

struct AppUsageSummaryInspectors {
  StaticRegistrations<1, 9> r;
  AppUsageSummaryInspectors() {
    const char* t = "application usage summary";
    r.Type(t, sizeof(AppUsageSummaryValue), nullptr, nullptr, Destroy<AppUsageSummaryValue>);
    r.Property(t, "application usage summaries", "string", "", t, SummaryNamed, nullptr, NoCacheHook);
    PluralSteps<SummaryListing, OpenUsageFolder, ListingAtEnd, NextSummary>::Register(
        r, t, "application usage summaries", "", "", t, NoCacheHook);
    r.Property("name", "names", "", t, "string", SummaryName, nullptr, NoCacheHook);
    r.Property("total run count", "total run counts", "", t, "integer",
               SummaryField<&AppUsageSummaryValue::totalRunCount>, nullptr, NoCacheHook);
    r.Property("first start time", "first start times", "", t, "time",
               SummaryField<&AppUsageSummaryValue::firstStartTime>, nullptr, NoCacheHook);
    r.Property("last start time", "last start times", "", t, "time", SummaryField<&AppUsageSummaryValue::lastStartTime>,
               nullptr, NoCacheHook);
    r.Property("last time seen", "last times seen", "", t, "time", SummaryField<&AppUsageSummaryValue::lastTimeSeen>,
               nullptr, NoCacheHook);
    r.Property("total duration", "total durations", "", t, "time interval",
               SummaryField<&AppUsageSummaryValue::totalDuration>, nullptr, NoCacheHook);
    r.Property("running", "runnings", "", t, "boolean", Running, nullptr, NoCacheHook);
  }
};

struct AppUsageInstanceInspectors {
  StaticRegistrations<1, 11> r;
  AppUsageInstanceInspectors() {
    const char* summary = "application usage summary";
    const char* t = "application usage summary instance";
    r.Type(t, sizeof(AppUsageInstanceValue), nullptr, nullptr, Destroy<AppUsageInstanceValue>);
    PluralSteps<std::int32_t, nullptr, nullptr, FirstInstance, NextInstance>::Register(
        r, "instance", "instances", "", summary, t, PassThroughCacheHook);
    r.Property("name", "names", "", t, "string", InstanceName, nullptr, NoCacheHook);
    r.Property("total run count", "total run counts", "", t, "integer", InstanceField<&AppUsageStatRecord::runCount>,
               nullptr, NoCacheHook);
    r.Property("first start time", "first start times", "", t, "time",
               InstanceField<&AppUsageStatRecord::firstStartTime>, nullptr, NoCacheHook);
    r.Property("last start time", "last start times", "", t, "time", InstanceField<&AppUsageStatRecord::lastStartTime>,
               nullptr, NoCacheHook);
    r.Property("last time seen", "last times seen", "", t, "time", InstanceField<&AppUsageStatRecord::lastTimeSeen>,
               nullptr, NoCacheHook);
    r.Property("total duration", "total durations", "", t, "time interval",
               InstanceField<&AppUsageStatRecord::totalDuration>, nullptr, NoCacheHook);
    r.Property("size", "sizes", "", t, "integer", InstanceField<&AppUsageStatRecord::executableSize>, nullptr,
               NoCacheHook);
    r.Property("string version", "string versions", "", t, "string", StringVersion, nullptr, NoCacheHook);
    r.Property("version", "versions", "", t, "version", InstanceVersion, nullptr, NoCacheHook);
    r.Property("image path", "image paths", "", t, "string", ImagePath, nullptr, NoCacheHook);
  }
};

const AppUsageSummaryInspectors appUsageSummaryInspectors;
const AppUsageInstanceInspectors appUsageInstanceInspectors;

}  // namespace
