// The analysis family: the analysis the host is evaluating now, as the relevance type
// "analysis", and its last time; answers about "analysis" change with that time.
#include <cstdint>

#include "inspectors/agent/analysis_context.h"
#include "inspectors/agent/inspector_family.h"
#include "relevance/types/int64_value_type.h"

namespace {

// False when no analysis is being evaluated.
bool CurrentAnalysisLastTime(std::int64_t& lastTime) {
  auto& analyses = CurrentInspectorFacetOr<InspectorAnalysisContext, NoInspectorContext>();
  const auto get = RequireFacetEntry<InspectorAnalysisContextError>(analyses.GetCurrentAnalysisLastTime);
  return get(analyses, lastTime);
}

int Analysis(void* result, void*, void*, void*, void*) {
  std::int64_t lastTime = 0;
  if (!CurrentAnalysisLastTime(lastTime)) throw NoSuchObject();
  return Int64Value::Put(result, lastTime);  // also a last time of 0: the analysis exists
}

int LastTime(void* result, void*, void* analysis, void*, void*) {
  const std::int64_t lastTime = ValueOf<std::int64_t>(analysis);
  if (lastTime == 0) throw NoSuchObject();
  return Int64Value::Put(result, lastTime);
}

// The last time, high byte first; 0 outside an analysis. The key is folded while cache entries
// are stamped, where a missing facet is no failure: "analysis" itself raises it.
void FoldCurrentAnalysis(CacheKey& key) {
  auto* analyses = dynamic_cast<InspectorAnalysisContext*>(InspectorContext::Current());
  std::int64_t lastTime = 0;
  if (!analyses || !analyses->GetCurrentAnalysisLastTime ||
      !analyses->GetCurrentAnalysisLastTime(*analyses, lastTime)) {
    lastTime = 0;
  }
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<std::uint64_t>(lastTime) >> (56 - 8 * i));
  key.AddBytes(UText(bytes, sizeof bytes));
}

FamilyGlobalDependency* currentAnalysisDependency = nullptr;
void CurrentAnalysisKey(CacheKey& key) { currentAnalysisDependency->AddTo(key); }

struct AnalysisInspectors {
  FamilyGlobalDependency currentAnalysis{"CurrentAnalysis", FoldCurrentAnalysis};
  StaticRegistrations<1, 2> r;
  AnalysisInspectors() {
    currentAnalysisDependency = &currentAnalysis;
    const char* a = "analysis";
    r.Type(a, sizeof(std::int64_t), nullptr, nullptr);
    r.Property(a, "analysiss", "", "", a, Analysis, nullptr, CurrentAnalysisKey);
    r.Property("last time", "last times", "", a, "time", LastTime, nullptr, PassThroughCacheHook);
  }
};

const AnalysisInspectors analysisInspectors;

}  // namespace
