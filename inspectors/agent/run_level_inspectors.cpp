// The type "runlevel": the system's current run level and when it took effect, from the
// first run-level record of the login accounting; and the three properties that tell an
// expression what kind of host evaluates it.
#include <utmp.h>

#include "inspectors/agent/decimal_parsing.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/general/process_record.h"
#include "platform/sys/process_facts.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

struct RunLevelRecord {
  char level;
  std::int32_t effectiveTime;
};

// Only the first run-level record counts: a malformed one is no run level, whatever follows.
RunLevelRecord GetRunLevelFromUtmp() {
  static constexpr std::string_view prefix = "run-level ";
  for (const LoginRecord& record : ProcessInspectors::InspectedProcessFacts().LoginRecords()) {
    if (record.type != RUN_LVL) continue;
    if (record.line.size() <= prefix.size() || record.line.compare(0, prefix.size(), prefix) != 0)
      throw NoSuchObject();
    return {record.line[prefix.size()], static_cast<std::int32_t>(record.time)};
  }
  throw NoSuchObject();
}

std::string LevelText(const RunLevelRecord& r) { return r.level ? std::string(1, r.level) : std::string(); }
std::int64_t EffectiveTime(const RunLevelRecord& r) { return std::int64_t{r.effectiveTime} * 1000000; }

bool True() { return true; }

struct RunLevelFile {
  StaticRegistrations<1, 4> r;
  RunLevelFile() {
    const char* t = "runlevel";
    r.Type(t, sizeof(RunLevelRecord), nullptr, nullptr);
    r.Property("runlevel", "runlevels", "", "", t, World<&GetRunLevelFromUtmp>, nullptr, NoCacheHook);
    r.Property("value", "values", "", t, "string", Of<&LevelText>, nullptr, NoCacheHook);
    r.Property("effective time", "effective times", "", t, "time", Of<&EffectiveTime>, nullptr, NoCacheHook);
    r.Cast("string", t, "string", Unary<&LevelText>, PassThroughCacheHook);
  }
};

struct EvaluationContextKindsFile {
  StaticRegistrations<1, 3> r;
  EvaluationContextKindsFile() {
    r.Property("in agent context", "in agent contexts", "", "", "boolean", World<&True>, nullptr, NoCacheHook);
    r.Property("in proxy agent context", "in proxy agent contexts", "", "", "boolean", World<&ReturnFalseByte>, nullptr,
               NoCacheHook);
    r.Property("in pontrel context", "in pontrel contexts", "", "", "boolean", World<&ReturnFalseByte>, nullptr,
               NoCacheHook);
  }
};

const RunLevelFile runLevelFile;
const EvaluationContextKindsFile evaluationContextKindsFile;

}  // namespace
