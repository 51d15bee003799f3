// The process-table facet of the evaluation context: a record of entries the host fills over
// its application-usage summary, each possibly empty. The host's context derives from it; each
// entry gets the facet back so the host reaches its own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "inspectors/agent/app_usage_statistics.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// An entry that an evaluator needs is empty.
struct InspectorProcessTableContextError : DebuggableException {};

// The host's record of one distinct executable seen running.
struct AppUsageEntry;
// The host's state of one walk over an application's recorded runs.
struct AppUsageRunWalk;

// The cursor through which the host hands out the execution events of one application, one
// at a time; it is also the iteration state of the families that read them.
struct ExecutionRecord {
  enum Kind : std::int32_t { StartSampling = 0, ApplicationStart = 1, ApplicationEnd = 2, EndSampling = 3 };

  // 0 makes the next fetch start with the first event; any other value is the host's.
  std::int32_t position = 0;
  std::int32_t kind = 0;
  std::int64_t time = 0;
  std::int64_t modificationTime = 0;
  std::string versionInfo;
  std::string path;
  // Application usages only: the instances running since the previous event, and its time.
  std::int32_t runningCount = 0;
  std::int64_t previousTime = 0;
  // The host's own state of the walk, made again at its first fetch.
  std::shared_ptr<AppUsageRunWalk> walk;

  void Reset() { position = 0; }
  void ResetForUsage() {
    Reset();
    runningCount = 0;
    previousTime = 0;
  }
};

struct InspectorProcessTableContext {
  using Self = InspectorProcessTableContext;
  // The entry at `index`: its executable path and two flags (listed; the path must name an
  // existing regular file). False past the last entry.
  bool (*ApplicationAt)(Self&, std::uint32_t index, std::string& path, bool& listed, bool& check) = nullptr;
  // A recent application by name: its path and check flag.
  bool (*LookupApplicationName)(Self&, UText name, std::string& path, bool& check) = nullptr;
  // Whether the entry at `index` is running now; false past the last entry.
  bool (*IsApplicationRunning)(Self&, std::uint32_t index) = nullptr;
  // A running application by name: its path and check flag.
  bool (*ApplicationInfo)(Self&, UText name, std::string& path, bool& check) = nullptr;
  // The entry at `index`, or null past the last.
  const AppUsageEntry* (*ApplicationEntryAt)(Self&, std::uint32_t index) = nullptr;
  // The entry whose executable path is `path`, or null.
  const AppUsageEntry* (*FindApplicationData)(Self&, UText path) = nullptr;
  // Moves `record` to the next execution event of application `name`; false when none is left.
  bool (*NextExecution)(Self&, UText name, ExecutionRecord& record) = nullptr;
  // The usage statistics of the tracked application `name`, with the number of its instances
  // running at the last refresh; false when there are none. The block is shared by everything
  // made from it and freed with the last of them.
  bool (*UsageStatistics)(Self&, UText name, std::shared_ptr<const AppUsageStatBlock>& block,
                          std::int32_t& runningCount) = nullptr;
  // A number that changes with the table: the summary's change counter.
  std::int32_t (*ApplicationCount)(Self&) = nullptr;

  virtual ~InspectorProcessTableContext() = default;
};
