// The "evaluation cycle" type: a snapshot of the agent's cycle figures (the average and
// largest cycle and the time per activity) and its evaluation trace as texts. The family keeps
// no figures of its own; it reads the host's through the evaluation-manager facet.
#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/agent/evaluation_manager_context.h"
#include "inspectors/agent/inspector_family.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/string_value_access.h"
#include "text/format/format_message.h"

namespace {

struct EvaluationCycleRecord {
  std::int64_t durations[kEvaluationActivityCount] = {};
  std::int64_t averageCycle = 0;
  std::int64_t maximumCycle = 0;
};

const EvaluationCycleRecord& CycleOf(void* value) { return *static_cast<const EvaluationCycleRecord*>(value); }

int EvaluateEvaluationCycle(void* result, void*, void*, void*, void*) {
  auto& manager = CurrentInspectorFacet<InspectorEvaluationManagerContext>();
  EvaluationCycleRecord record;
  if (manager.ActivityDurations) {
    if (const std::int64_t* durations = manager.ActivityDurations()) {
      for (int i = 0; i < kEvaluationActivityCount; ++i) record.durations[i] = durations[i];
    }
  }
  if (manager.AverageCycleDuration) record.averageCycle = manager.AverageCycleDuration();
  if (manager.MaximumCycleDuration) record.maximumCycle = manager.MaximumCycleDuration();
  new (result) EvaluationCycleRecord(record);
  return 1;
}

int PutCycle(void* result, std::int64_t cycle, std::int64_t divisor) {
  if (cycle <= 0) return 0;
  new (result) std::int64_t(cycle / divisor);
  return 1;
}
int Average(void* result, void*, void* cycle, void*, void*) {
  return PutCycle(result, CycleOf(cycle).averageCycle, 1000);
}
int AverageDuration(void* result, void*, void* cycle, void*, void*) {
  return PutCycle(result, CycleOf(cycle).averageCycle, 1);
}
int Maximum(void* result, void*, void* cycle, void*, void*) {
  return PutCycle(result, CycleOf(cycle).maximumCycle, 1000);
}
int MaximumDuration(void* result, void*, void* cycle, void*, void*) {
  return PutCycle(result, CycleOf(cycle).maximumCycle, 1);
}

// The activity index of a duration or percent property travels in its user data.
std::intptr_t ActivityOf(void* data) { return reinterpret_cast<std::intptr_t>(data); }

int Duration(void* result, void*, void* cycle, void*, void* data) {
  const std::intptr_t i = ActivityOf(data);
  if (i < 0 || i >= kEvaluationActivityCount) return 0;
  new (result) std::int64_t(CycleOf(cycle).durations[i]);
  return 1;
}

// No check of the total: a total of 0 gives what the division gives, flags included.
int Percent(void* result, void*, void* cycle, void*, void* data) {
  const std::intptr_t i = ActivityOf(data);
  if (i < 1 || i >= kEvaluationActivityCount) return 0;
  const EvaluationCycleRecord& record = CycleOf(cycle);
  const FloatingValue share = FloatingValue::Divide(FloatingValue::FromInteger(record.durations[i]),
                                                    FloatingValue::FromInteger(record.durations[0]));
  FloatingValue percent = FloatingValue::Times(share, FloatingValue::FromInteger(100));
  percent.significance = 0.01;
  new (result) FloatingValue(percent);
  return 1;
}

struct TrackTarnelState {
  std::uint32_t position = 0;
  std::uint32_t count = 0;
  std::vector<std::string> texts;
};

// "{seconds}.{milliseconds}: {desc}", the milliseconds with three digits.
std::string TraceText(const EvaluationTraceEntry& entry) {
  const std::int64_t seconds = entry.duration / 1000000;
  const std::int64_t milliseconds = (entry.duration - seconds * 1000000) / 1000;
  const std::string secondsText = std::to_string(static_cast<std::uint32_t>(seconds));
  std::string millisecondsText = std::to_string(static_cast<std::uint32_t>(milliseconds) % 1000);
  millisecondsText.insert(0, 3 - millisecondsText.size(), '0');
  return FormatText(UText("{seconds}.{milliseconds}: {desc}"), UText(secondsText), UText(millisecondsText),
                    entry.description)
      .AsUText()
      .ToStdString();
}

void StartTrackTarnels(TrackTarnelState& state, void*, void*) {
  state.position = 0;
  state.count = 0;
  state.texts.clear();
  // The trace is informational: a host without one, or any failure reading it, gives none.
  try {
    auto& manager = CurrentInspectorFacet<InspectorEvaluationManagerContext>();
    if (!manager.TraceItems) return;
    std::uint32_t count = 0;
    const EvaluationTraceEntry* items = manager.TraceItems(count);
    if (!items) return;
    for (std::uint32_t i = 0; i < count; ++i) state.texts.push_back(TraceText(items[i]));
    state.count = count;
  } catch (...) {
    state.texts.clear();
    state.count = 0;
  }
}

bool TrackTarnelsAtEnd(TrackTarnelState& state) { return state.position >= state.count; }

int NextTrackTarnel(void* result, TrackTarnelState& state, void*, void*) {
  if (state.position >= state.count) throw NoSuchObject();
  MakeStringValue(result, UText(state.texts[state.position++]));
  return 1;
}

// The properties of one activity: its duration and its percentage of the cycle.
struct Activity {
  const char* duration;
  const char* durations;
  const char* percent;
  const char* percents;
  std::intptr_t index;
};
// In registration order; each reads its own index.
constexpr Activity kActivities[] = {
    {"sleep duration", "sleep durations", "sleep percent", "sleep percents", 1},
    {"relay select duration", "relay select durations", "relay select percent", "relay select percents", 2},
    {"gather duration", "gather durations", "gather percent", "gather percents", 3},
    {"quiet mode duration", "quiet mode durations", "quiet mode percent", "quiet mode percents", 4},
    {"archive duration", "archive durations", "archive percent", "archive percents", 5},
    {"api duration", "api durations", "api percent", "api percents", 6},
    {"client query duration", "client query durations", "client query percent", "client query percents", 11},
    {"action duration", "action durations", "action percent", "action percents", 7},
    {"relevance duration", "relevance durations", "relevance percent", "relevance percents", 8},
    {"property duration", "property durations", "property percent", "property percents", 9},
    {"report duration", "report durations", "report percent", "report percents", 10},
    {"other duration", "other durations", "other percent", "other percents", 12},
};

struct EvaluationCycleInspectors {
  StaticRegistrations<1, 32> r;
  EvaluationCycleInspectors() {
    const char* t = "evaluation cycle";
    r.Type(t, sizeof(EvaluationCycleRecord), nullptr, nullptr);
    r.Property("evaluationcycle", "evaluationcycles", "", "client", t, EvaluateEvaluationCycle, nullptr,
               PassThroughCacheHook);
    r.Property("average", "averages", "", t, "integer", Average, nullptr, PassThroughCacheHook);
    r.Property("average duration", "average durations", "", t, "time interval", AverageDuration, nullptr,
               PassThroughCacheHook);
    r.Property("maximum", "maximums", "", t, "integer", Maximum, nullptr, PassThroughCacheHook);
    r.Property("maximum duration", "maximum durations", "", t, "time interval", MaximumDuration, nullptr,
               PassThroughCacheHook);
    r.Property("total duration", "total durations", "", t, "time interval", Duration, nullptr, PassThroughCacheHook);
    for (const Activity& a : kActivities) {
      r.Property(a.duration, a.durations, "", t, "time interval", Duration, reinterpret_cast<void*>(a.index),
                 PassThroughCacheHook);
    }
    for (const Activity& a : kActivities) {
      r.Property(a.percent, a.percents, "", t, "floating point", Percent, reinterpret_cast<void*>(a.index),
                 PassThroughCacheHook);
    }
    PluralSteps<TrackTarnelState, StartTrackTarnels, TrackTarnelsAtEnd, NextTrackTarnel>::Register(
        r, "track tarnel", "track tarnels", "", t, "string", PassThroughCacheHook);
  }
};

const EvaluationCycleInspectors evaluationCycleInspectors;

}  // namespace
