#include "agent/reports/property_evaluation.h"

#include <algorithm>
#include <limits>
#include <vector>
#include <optional>

#include "agent/context/vantor_context.h"
#include "agent/core/action_site_owner.h"
#include "agent/formats/property_list_marks.h"
#include "agent/formats/report_file.h"
#include "agent/formats/report_qid_asker.h"
#include "agent/reports/property_collection.h"
#include "agent/reports/property_schedule_file.h"
#include "agent/reports/report_manager.h"
#include "agent/reports/report_site_scan.h"
#include "data/files/file_reading_loop.h"
#include "data/streams/line_maker.h"
#include "data/url/url_encoding.h"
#include "inspectors/agent/tarnel_context.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "relevance/engine/inspector_caches.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/message_file.h"
#include "sites/content/report_property_list.h"
#include "sites/site.h"
#include "sites/site_data_list.h"
#include "text/charset/text_file.h"

namespace {

constexpr std::uint32_t kAnswerLimit = 1024;
constexpr std::uint32_t kListedAction = 0x30;

InspectorContext* context_ = nullptr;
std::int32_t currentPropertyItemIndex = -1;
std::int64_t currentPropertyLastTime = 0;

InspectorContext* AnsweringContext() {
  return context_ ? context_ : AdviceListHooks::Instance().EvaluationContext();
}

// The results of one pass, as lines ending in CR LF.
class ResultLines : public LineReceiver {
 public:
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { text.append(piece.begin, piece.Length()); }
  void EndOfLine(OffsetRange) override { text += "\r\n"; }
  void End(StreamOffset) override {}
  void Line(const std::string& id, const char* kind, const std::string& value) {
    text += id + kind + ": " + value + "\r\n";
  }
  std::string text;
};

std::uint64_t QuestionId(const ReportPropertyList& list, const ReportPropertyList::PropertyEntry& entry) {
  return list.mode == 1 ? entry.resultId : entry.propertyId;
}

// The pieces of one feed, relevance text or carried-over results: the CPU budget is ticked
// after every 16 of them, and a stop ends the feed at the piece in hand.
constexpr std::size_t kPieceSize = 4096;
class FeedPieces {
 public:
  // False when the pass is to stop.
  bool Fed() {
    if (++count_ % 16 == 0) ClientCpuBudget::Check();
    return !ReportManager::ShouldAbort();
  }

 private:
  std::uint64_t count_ = 0;
};

}  // namespace

std::uint32_t PropertyEvaluation::FindPropertyItem(const std::string& siteName, std::uint64_t itemId) {
  // The lists name a site by its name or, as the analysis readers key it, by its encoded URL.
  Site* site = SiteList::FindByName(UText(siteName));
  if (!site) site = SiteList::FindByURL(UText(UrlDecodeToString(UText(siteName))));
  if (!site) throw SiteNotFoundError();
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t index = 0; index < list.Count(); ++index) {
    AdviceItem& item = list.At(index);
    if ((item.flags & kListedAction) == kListedAction && item.itemId == itemId && item.file && item.file->site == site)
      return index;
  }
  throw TarnelNotFoundError();
}

namespace {
using PropertyEvaluation::FindPropertyItem;

// The error's plain class name and code: its message names paths, which a report does not carry.
std::string FileErrorLine(const FileIOError& error, const char* doing) {
  return DescribeCurrentFileError() + " error while " + doing + " property (" + std::to_string(error.Code()) + ").";
}

// False when a stop came while the text was fed: the entry gets no lines.
bool Evaluate(ReportPropertyList& list, ReportPropertyList::PropertyEntry& entry, const std::string& id,
              ResultLines& output, InspectorContext& context) {
  const PropertyEvaluation::Schedule& schedule = PropertyEvaluation::TheSchedule();
  entry.done = true;
  const std::string& siteName = entry.siteIndex < list.SiteKeys().size() ? list.SiteKeys()[entry.siteIndex] : list.siteName;
  const std::uint32_t index = FindPropertyItem(siteName, entry.analysisId);
  AdviceItem& item = AdviceList::Instance().At(index);
  MessageFile& file = *item.file;
  const MessageFileUse use(file);
  const PropertyEvaluation::CurrentAnalysisScope current(index, entry.lastTime);
  const CurrentSiteScope site(file.site ? file.site->Record() : nullptr);
  const bool firstStatistics = schedule.typeInformation && entry.lastTime == 0 && entry.keepStatistics;
  ReportQidAsker asker(output, context, kAnswerLimit, schedule.typeInformation);
  asker.Begin(0);
  asker.SetQuestionText(UText(id));
  // A content file shorter than the property's range fails with FileReadingLoopEndOfFileError.
  std::vector<char> window(kPieceSize);
  FeedPieces pieces;
  for (FileReadingLoop loop(MutableUText(window.data(), window.size()), file.Path(), entry.rangeStart,
                            std::max(entry.rangeStart, entry.rangeEnd));
       loop.Remaining() != 0; loop.Consume()) {
    asker.ReceiveText(loop.Chunk());
    if (!pieces.Fed()) return false;
  }
  const TracedItem traced = TracedItemOf(item);
  {
    EvaluationTrace trace(UText("Evaluate Property"), traced, entry.propertyId);
    asker.End(0);
  }
  // The type of this answer decides: a property no longer timed is due once a period again.
  entry.spare = asker.Timed() ? 1 : 0;
  if (firstStatistics) output.Line(id, "f", "");
  ClientCpuBudget::Check();
  return true;
}

// The lines of the question in the previous results, from `position` on; false when a stop
// came while they were copied.
bool CarryOver(const std::string& previous, std::uint64_t questionId, ResultLines& output, std::uint64_t& position) {
  if (position >= previous.size()) return true;
  AnswerReceiver receiver(output, questionId);
  LineMaker lines(receiver);
  lines.Begin(position);
  FeedPieces pieces;
  try {
    for (std::uint64_t at = position; at < previous.size(); at += kPieceSize) {
      lines.Receive(UText(previous.data() + at, std::min<std::uint64_t>(kPieceSize, previous.size() - at)));
      if (!pieces.Fed()) return false;
    }
    lines.End();
  } catch (const NoMoreAnswers&) {
    // The next question's lines start here.
  }
  position = receiver.LastValue();
  return true;
}

}  // namespace

namespace PropertyEvaluation {

Schedule& TheSchedule() {
  static Schedule schedule{ReportManager::Now(), 0, true};
  return schedule;
}

void SetEvaluationContext(InspectorContext* context) { context_ = context; }

std::vector<ReportPropertyList*>& Lists() {
  static std::vector<ReportPropertyList*> lists;
  return lists;
}

bool EvaluateSiteProperties(ReportPropertyList& list, bool forceAll, ReportFile& writer, std::uint32_t rangeStart,
                            std::uint32_t rangeEnd) {
  InspectorContext* context = AnsweringContext();
  const FileLocation pending = list.SiteResultsTempFolderLocation();
  const FileLocation results = list.SiteResultsFolderLocation();
  const Schedule& schedule = TheSchedule();
  const std::optional<std::string> previousFile =
      StoredDoor::ReadWhole(list.ResultsRow(), results, std::numeric_limits<std::size_t>::max());
  const bool previousRead = previousFile.has_value();
  const std::string previous = previousFile.value_or("");
  std::uint64_t position = 0;
  bool anyStatistics = false;
  ResultLines output;
  list.resultsPending = false;
  ClientCpuBudget::Check();
  for (ReportPropertyList::PropertyEntry& entry : list.Entries()) {
    ClientCpuBudget::Check();
    if (ReportManager::ShouldAbort()) break;
    anyStatistics |= entry.keepStatistics;
    entry.done = false;
    const std::uint64_t questionId = QuestionId(list, entry);
    if (questionId == 0) continue;
    const std::string id = std::to_string(questionId);
    if (!entry.seen) {
      output.Line(id, "e", "Property not found.");
      continue;
    }
    const bool evaluate = forceAll || entry.lastTime == 0 || entry.period == 0 ||
                          (entry.spare != 0 && entry.keepStatistics) ||
                          entry.IsDue(schedule.reportTime, schedule.base) || !previousRead;
    const char* doing = evaluate ? "evaluating" : "copying";
    // A stop while a feed is in hand ends the pass at once.
    bool finished = true;
    try {
      if (evaluate && context)
        finished = Evaluate(list, entry, id, output, *context);
      else if (!evaluate)
        finished = CarryOver(previous, questionId, output, position);
    } catch (const SiteNotFoundError&) {
      output.Line(id, "e", "Site not found error evaluating property.");
    } catch (const TarnelNotFoundError&) {
      output.Line(id, "e", "Tarnel not found error evaluating property.");
    } catch (const FileIOError& error) {
      output.Line(id, "e", FileErrorLine(error, doing));
    } catch (const FileReadingLoopEndOfFileError&) {
      output.Line(id, "e", std::string("End of file error while ") + doing + " property.");
    } catch (const std::exception&) {
      output.Line(id, "e", std::string("Unknown error while ") + doing + " property.");
    }
    if (!finished) break;
  }

  const bool unchanged = output.text == previous;
  if (unchanged && rangeStart == rangeEnd && !anyStatistics) return false;
  // Staged where it cannot be written, the list is evaluated again for the next report.
  if (!StoredDoor::Write(list.mode == 1 ? StoredRow::ResultsScratch : StoredRow::SiteContentFile, pending,
                         UText(output.text)))
    return false;
  // What is staged is read back from memory: the file may be gone or replaced by now, and the
  // door has told that once.
  PropertyListMarks marks(list);
  if (!unchanged) writer.MarkChangedProperties(marks, output.text, results);
  Site* site = list.mode == 1 ? ActionSiteOwner::Get() : &list.ContextSite();
  if (!site) return false;
  const ReportSiteFields fields = SiteReportFields(*site);
  if (list.mode == 1)
    writer.WriteQuestionSiteHeader(fields, false);
  else
    writer.WritePropertySiteHeader(fields, list.number);
  if (rangeStart != 0)
    writer.CopyChangedPropertyResults(output.text, marks);
  else
    writer.AppendComponentText(UText(output.text));
  list.resultsPending = true;
  return true;
}

void EvaluateProperties(bool forceAll, ReportFile& writer, std::uint32_t rangeStart, std::uint32_t rangeEnd) {
  // The answers are those of the computer now, not of the last pass that refreshed the caches.
  ExpireInspectorCaches(AnsweringContext(), 0);
  for (ReportPropertyList* list : Lists()) EvaluateSiteProperties(*list, forceAll, writer, rangeStart, rangeEnd);
}

void CommitReportedProperties() {
  const Schedule& schedule = TheSchedule();
  for (ReportPropertyList* list : Lists()) {
    try {
      const FileLocation pending = list->SiteResultsTempFolderLocation();
      // Only what this report carried becomes the baseline. A place that takes no write is
      // told once; the results are evaluated again meanwhile.
      const bool carried = list->resultsPending;
      list->resultsPending = false;
      if (carried && ExistsWithoutFollowing(pending))
        StoredDoor::MoveInto(list->ResultsRow(), pending, list->SiteResultsFolderLocation());
      for (ReportPropertyList::PropertyEntry& entry : list->Entries())
        if (entry.done) entry.AlignToPeriod(schedule.reportTime, schedule.base);
    } catch (const std::exception&) {
      // A list whose results cannot be promoted is evaluated again in the next report.
    }
  }
  PropertyCollection::SavePropertyLists();
}

bool CurrentPropertyItem(TarnelRecord* out) {
  AdviceList* list = AdviceList::Existing();
  if (!out || !list || static_cast<std::uint32_t>(currentPropertyItemIndex) >= list->Count()) return false;
  const std::uint32_t index = static_cast<std::uint32_t>(currentPropertyItemIndex);
  const AdviceItem& item = list->At(index);
  if (!(item.flags & 0x20)) return false;
  *out = TarnelRecord{};
  out->position = index;
  out->id = item.itemId;
  out->relevant = (item.flags & NotationFlags::Relevant) ? 1 : 0;
  out->siteName = item.file && item.file->site ? item.file->site->Name() : std::string();
  return true;
}

CurrentAnalysisScope::CurrentAnalysisScope(std::uint32_t index, std::int64_t lastTime)
    : previousIndex_(currentPropertyItemIndex), previousLastTime_(currentPropertyLastTime) {
  currentPropertyItemIndex = static_cast<std::int32_t>(index);
  currentPropertyLastTime = lastTime;
}

CurrentAnalysisScope::~CurrentAnalysisScope() {
  currentPropertyItemIndex = previousIndex_;
  currentPropertyLastTime = previousLastTime_;
}

bool CurrentAnalysisLastTime(std::int64_t& lastTime) {
  if (currentPropertyItemIndex < 0) return false;
  lastTime = currentPropertyLastTime;
  return true;
}

bool AnyPropertyDue(std::int64_t now) {
  TheSchedule().reportTime = now;
  for (ReportPropertyList* list : Lists()) {
    // The action site's list comes first; each context site's list after a turn of the budget.
    if (list != Lists().front()) ClientCpuBudget::Check();
    if (list->AnyEntryDue(now, TheSchedule().base)) return true;
  }
  return false;
}

}  // namespace PropertyEvaluation
