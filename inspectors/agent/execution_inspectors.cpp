// The execution history of the tracked applications: the raw events ("executions" of an
// application) and the usage intervals derived from them ("application usages": for each
// stretch between two events, how many instances were running). The host hands the events out
// one at a time through the process-table facet.
#include <algorithm>
#include <cstdint>
#include <string>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/process_table_context.h"
#include "inspectors/agent/tarnel_context.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/time_range.h"

namespace {

struct ExecutionValue {
  std::string identity;
  std::int64_t time = 0;
  std::int32_t kind = 0;
  std::int64_t modificationTime = 0;
  std::string path;
  std::string versionInfo;
};

const ExecutionValue& ExecutionAt(void* value) { return ValueOf<ExecutionValue>(value); }

void RefuseWhileRelevanceUnavailable(InspectorTarnelContext& items) {
  if (TarnelRelevanceUnavailable(items)) throw CannotEvaluateNow();
}

// Moves the record to the next event; false at the end of the history.
bool FetchNext(ExecutionRecord& record, UText name) {
  auto& table = CurrentInspectorFacet<InspectorProcessTableContext>();
  const auto next = RequireFacetEntry<InspectorProcessTableContextError>(table.NextExecution);
  return next(table, name, record);
}

int NextExecution(void* result, ExecutionRecord& record, void* name, void*) {
  RefuseWhileRelevanceUnavailable(CurrentTarnelContext());
  const UText application = StringValueBytes(name);
  if (!FetchNext(record, application)) throw NoSuchObject();
  new (result) ExecutionValue{application.ToStdString(), record.time, record.kind,
                              record.modificationTime,   record.path, record.versionInfo};
  return 1;
}
int FirstExecution(void* result, ExecutionRecord& record, void* name, void* directObject) {
  record.Reset();
  return NextExecution(result, record, name, directObject);
}

UText KindText(std::int32_t kind) {
  switch (kind) {
    case ExecutionRecord::StartSampling:
      return UText("Start Sampling");
    case ExecutionRecord::ApplicationStart:
      return UText("Application Start");
    case ExecutionRecord::ApplicationEnd:
      return UText("Application End");
    case ExecutionRecord::EndSampling:
      return UText("End Sampling");
    default:
      throw NoSuchObject();
  }
}

template <auto Text>
int ExecutionText(void* result, void*, void* execution, void*, void*) {
  MakeStringValue(result, Text(ExecutionAt(execution)));
  return 1;
}
UText IdentityOf(const ExecutionValue& e) { return UText(e.identity); }
UText TypeOf(const ExecutionValue& e) { return KindText(e.kind); }
UText PathOf(const ExecutionValue& e) { return UText(e.path); }
UText VersionInfoOf(const ExecutionValue& e) { return UText(e.versionInfo); }

template <auto Field>
int ExecutionTime(void* result, void*, void* execution, void*, void*) {
  new (result) std::int64_t(ExecutionAt(execution).*Field);
  return 1;
}

void DestroyExecution(void* value) { static_cast<ExecutionValue*>(value)->~ExecutionValue(); }

// The usage iteration remembers the application so that its end test can fetch.
struct UsageState {
  ExecutionRecord record;
  std::string name;
};

void StartUsages(UsageState& state, void* name, void*) {
  state.record.ResetForUsage();
  state.name = StringValueBytes(name).ToStdString();
}

bool UsagesAtEnd(UsageState& state) { return !FetchNext(state.record, UText(state.name)); }

void EmitInterval(void* result, const ExecutionRecord& record, std::int64_t now, std::int32_t count) {
  auto* range = static_cast<TimeRange*>(InspectorAllocate(sizeof(TimeRange)));
  new (range) TimeRange{std::min(record.previousTime, now), std::max(record.previousTime, now)};
  auto* instances = static_cast<std::int64_t*>(InspectorAllocate(sizeof(std::int64_t)));
  // A count that fell below zero (more ends than starts) is widened as the unsigned 32-bit number it is.
  *instances = static_cast<std::int64_t>(static_cast<std::uint32_t>(count));
  auto* items = static_cast<TupleValue*>(result);
  items[0] = {range, &items[1]};
  items[1] = {instances, nullptr};
}

// Walks the events from the one the record holds to the next that closes an interval.
int NextUsage(void* result, UsageState& state, void*, void*) {
  if (auto* items = dynamic_cast<InspectorTarnelContext*>(InspectorContext::Current())) {
    RefuseWhileRelevanceUnavailable(*items);
  }
  CurrentInspectorFacet<InspectorProcessTableContext>();
  ExecutionRecord& record = state.record;
  for (;;) {
    const std::int64_t now = record.time;
    const bool sameTime = now == record.previousTime;
    switch (record.kind) {
      case ExecutionRecord::StartSampling:
        record.previousTime = now;
        record.runningCount = 0;
        break;
      case ExecutionRecord::ApplicationStart:
      case ExecutionRecord::ApplicationEnd: {
        const std::int32_t step = record.kind == ExecutionRecord::ApplicationStart ? 1 : -1;
        if (sameTime) {
          record.runningCount += step;
          break;
        }
        EmitInterval(result, record, now, record.runningCount);
        record.runningCount += step;
        record.previousTime = now;
        return 1;
      }
      case ExecutionRecord::EndSampling:
        if (sameTime) break;
        EmitInterval(result, record, now, 0);
        record.runningCount = 0;
        record.previousTime = now;
        return 1;
      default:
        break;
    }
    if (!FetchNext(record, UText(state.name))) throw NoSuchObject();
  }
}

struct ExecutionInspectors {
  StaticRegistrations<1, 7> r;
  ExecutionInspectors() {
    const char* t = "execution";
    r.Type(t, sizeof(ExecutionValue), nullptr, nullptr, DestroyExecution);
    PluralSteps<ExecutionRecord, nullptr, nullptr, FirstExecution, NextExecution>::Register(
        r, t, "executions", "string", "", t, NoCacheHook);
    r.Property("identity", "identites", "", t, "string", ExecutionText<IdentityOf>, nullptr, NoCacheHook);
    r.Property("time", "times", "", t, "time", ExecutionTime<&ExecutionValue::time>, nullptr, NoCacheHook);
    r.Property("type", "types", "", t, "string", ExecutionText<TypeOf>, nullptr, NoCacheHook);
    r.Property("path", "paths", "", t, "string", ExecutionText<PathOf>, nullptr, NoCacheHook);
    r.Property("modification time", "modification times", "", t, "time",
               ExecutionTime<&ExecutionValue::modificationTime>, nullptr, NoCacheHook);
    r.Property("version info", "version infos", "", t, "string", ExecutionText<VersionInfoOf>, nullptr, NoCacheHook);
  }
};

struct ApplicationUsageInspectors {
  const std::string resultType = "timed" + MakeTupleTypeName("time range", "integer");
  StaticRegistrations<0, 1> r;
  ApplicationUsageInspectors() {
    PluralSteps<UsageState, StartUsages, UsagesAtEnd, NextUsage>::Register(
        r, "application usage", "application usages", "string", "", resultType.c_str(), NoCacheHook);
  }
};

const ExecutionInspectors executionInspectors;
const ApplicationUsageInspectors applicationUsageInspectors;

}  // namespace
