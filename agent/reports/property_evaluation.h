// Property evaluation for reports: one pass over a report property list answers the due
// properties, carries the answers of the others over from the results of the last accepted
// report ("__results"), and hands the section to the report when it changed or the report
// must repeat it (the pending results "__resultmp"); after an accepted report the pending
// results become the baseline and the schedules move on. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"

class InspectorContext;
struct TarnelRecord;
class ReportFile;
class ReportPropertyList;

struct SiteNotFoundError : DebuggableException {};
struct TarnelNotFoundError : DebuggableException {};

namespace PropertyEvaluation {

struct Schedule {
  std::int64_t base = 0;        // origin of the period grid (microseconds)
  std::int64_t reportTime = 0;  // the report time the due test and the alignment use
  bool typeInformation = true;  // "i" lines and first "f" lines (server at least 6.0.0.165)
};
Schedule& TheSchedule();

// The context the properties are answered in; the agent's evaluation context when none is put.
void SetEvaluationContext(InspectorContext* context);
// The lists a report evaluates: the action site's and the context sites'. The report
// manager's own until the property lists are collected from content.
std::vector<ReportPropertyList*>& Lists();

// One pass over one list; returns whether the section went into the report.
bool EvaluateSiteProperties(ReportPropertyList& list, bool forceAll, ReportFile& writer, std::uint32_t rangeStart,
                            std::uint32_t rangeEnd);
// The AdviceList index of the listed item `itemId` of the site named `siteName` (a site name or
// an encoded site URL); SiteNotFoundError, TarnelNotFoundError.
std::uint32_t FindPropertyItem(const std::string& siteName, std::uint64_t itemId);
// Every list in order.
void EvaluateProperties(bool forceAll, ReportFile& writer, std::uint32_t rangeStart, std::uint32_t rangeEnd);
// After an accepted report: pending results promoted, evaluated entries aligned, schedules saved.
void CommitReportedProperties();
// The analysis item being evaluated (index, id, relevance, site name); false outside an
// evaluation, for an index past the list or an item that is no listed action.
bool CurrentPropertyItem(TarnelRecord* out);
// When the analysis being evaluated was evaluated before (microseconds since 1970, 0 for
// never); false outside an evaluation.
bool CurrentAnalysisLastTime(std::int64_t& lastTime);
// The analysis item at `index` is the one being evaluated, last evaluated at `lastTime`, for as
// long as the scope lives; "analysis" and "current analysis" answer from it. The previous one
// comes back at its end.
class CurrentAnalysisScope {
 public:
  CurrentAnalysisScope(std::uint32_t index, std::int64_t lastTime);
  ~CurrentAnalysisScope();
  CurrentAnalysisScope(const CurrentAnalysisScope&) = delete;
  CurrentAnalysisScope& operator=(const CurrentAnalysisScope&) = delete;

 private:
  std::int32_t previousIndex_;
  std::int64_t previousLastTime_;
};
// Whether any entry of the lists is due at `now`.
bool AnyPropertyDue(std::int64_t now);

}  // namespace PropertyEvaluation
