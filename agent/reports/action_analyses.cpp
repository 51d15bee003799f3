#include "agent/reports/action_analyses.h"

#include <unistd.h>

#include <cerrno>

#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_state_records.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/formats/report_qid_asker.h"
#include "agent/reports/held_results.h"
#include "agent/reports/property_evaluation.h"
#include "agent/reports/report_manager.h"
#include "platform/exceptions/describe_exception.h"
#include "agent/reports/report_site_scan.h"
#include "platform/files/file_error.h"
#include "relevance/engine/inspector_caches.h"
#include "settings/debug_messages.h"
#include "data/numerals/numerals.h"
#include "data/streams/line_maker.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "platform/files/stored_door.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/content_fillers.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/message_file.h"
#include "sites/content/analysis_answer_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/site.h"
#include "sites/site_data_list.h"
#include "text/charset/text_file.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

constexpr std::uint64_t kAnalysisBit = 0x80000000u;
constexpr std::uint32_t kAnswerLimit = 1024;
// Item flags.
constexpr std::uint32_t kRelevant = 0x08;
constexpr std::uint32_t kCandidate = 0x50;
constexpr std::uint32_t kAnalyseUnansweredOffer = 0x100;
constexpr std::uint32_t kGroupMember = 0x200;
constexpr std::uint32_t kAnalysable = 0x1000;
constexpr std::uint32_t kGroupHandling = 0x4000;
constexpr std::uint32_t kNeverAnalysed = 0x8000;
constexpr std::uint32_t kSecondPassFilter = 0x10000;
constexpr std::uint32_t kSecondPassKeep = 0x100000;
constexpr std::uint16_t kContentKinds = 0x00F8;
constexpr std::uint16_t kOldStyleAnalysisKind = 0x0008;
constexpr std::uint16_t kActionKind = 0x0010;
constexpr std::uint16_t kNewStyleAnalysisKind = 0x0040;
constexpr std::uint16_t kAnalysisTemplateKind = 0x0080;
constexpr std::uint32_t kExpired = 0x400;
constexpr std::uint32_t kRelevantPiece = 0x800;
constexpr std::uint32_t kOffer = 0x2000;
constexpr std::uint32_t kMakesGroupRelevant = 0x40000;
// Action flag word.
constexpr std::uint16_t kOfferAccepted = 0x100;
constexpr std::uint8_t kCancelledByUser = 219;

InspectorContext* context_ = nullptr;

InspectorContext* AnsweringContext() {
  return context_ ? context_ : AdviceListHooks::Instance().EvaluationContext();
}

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

// The answer without its line ends at the end.
std::string ResultText(const FileLocation& file) {
  std::string text = ReadFileIfReadable(file).value_or("");
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

bool GroupRan(std::uint32_t index, const NotationRecord& notation) {
  using namespace ActionNotation;
  if (FinalLine(notation) != 0) return true;
  if ((Flags(notation) & StateBits::Constrained) && notation.actionByte1 == kWaitingForRestart) return true;
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t n = 0;; ++n) {
    const std::uint32_t at = MessageItemTable::NextValid(index, n);
    if (at >= list.Count()) return false;
    const std::uint32_t flags = list.At(at).flags;
    if ((flags & kRelevantPiece) && (flags & kMakesGroupRelevant)) return true;
  }
}

// An analysis pass evaluates over the list; the background evaluation goes on where it stood.
class EvaluationPositionRestore {
 public:
  explicit EvaluationPositionRestore(AdviceList& list) : list_(list), saved_(list.Position()) {}
  ~EvaluationPositionRestore() { list_.RestoreEvaluationPosition(saved_); }
  EvaluationPositionRestore(const EvaluationPositionRestore&) = delete;
  EvaluationPositionRestore& operator=(const EvaluationPositionRestore&) = delete;

 private:
  AdviceList& list_;
  const EvaluationPosition saved_;
};

// An old-style analysis's questions ask about the analysis itself ("analysis", "current
// analysis", last evaluated when its notation was stamped) and about its site.
class AnalysisQuestionScope {
 public:
  AnalysisQuestionScope(AdviceItem& item, std::uint32_t index)
      : site_(item.file && item.file->site ? item.file->site->Record() : nullptr),
        analysis_(index, NotationHandle(item).Get().timestamp) {}

 private:
  const CurrentSiteScope site_;
  const PropertyEvaluation::CurrentAnalysisScope analysis_;
};

// The action's new result goes to its history row and, once it has run or runs, to the
// user-interface client as progress.
void RecordActionResult(std::uint64_t id, const NotationRecord& notation, const std::string& text, bool offer,
                        std::int64_t now) {
  using namespace ActionNotation;
  ActionHistory::RecordActionState(id, RunCount(notation), ActiveCount(notation), text, CurrentLine(notation), now);
  if (RunCount(notation) == 0 && !(Flags(notation) & StateBits::Running)) return;
  auto message = std::make_unique<UIActionProgressData>();
  message->id = id;
  message->tryCount =
      ActiveCount(notation) != 0 ? RunCount(notation) : static_cast<std::uint16_t>(RunCount(notation) + 1);
  message->stateText = text;
  message->isOffer = offer;
  UIDataHolder holder = std::move(message);
  PostUIMessage(holder);
}

}  // namespace

std::string ActionAnalysisQuestion(std::uint64_t id, bool expired, bool relevant) {
  const std::string number = std::to_string(id);
  return "q" + number + ": action " + number + " as string & " + Quoted("notexpired=") + " & " +
         Quoted(expired ? "False" : "True") + " & " + Quoted(":relevant=") + " & " +
         Quoted(relevant ? "True" : "False") + " & " + Quoted(":");
}

namespace ActionAnalyses {

void SetEvaluationContext(InspectorContext* context) { context_ = context; }

bool EvaluateActionAnalysis(std::uint32_t index, bool member, bool groupFlag) {
  using namespace ActionNotation;
  AdviceList& list = AdviceList::Instance();
  AdviceItem& item = list.At(index);
  Site* actionSite = ActionSiteOwner::Get();
  InspectorContext* context = AnsweringContext();
  // A damaged or rewritten content file waits for its gather or its next reading; the analysis
  // keeps what it last said.
  if (!actionSite || !context || (item.file && !item.file->ItemsReadable())) return false;
  NotationHandle handle(item);
  const NotationRecord& notation = handle.Get();
  const bool offer = (item.flags & kOffer) != 0;
  const bool accepted = (Flags(notation) & kOfferAccepted) != 0;
  const bool cancelled = (Flags(notation) & StateBits::Constrained) && notation.actionByte1 == kCancelledByUser;
  if (offer && !accepted && !cancelled && !(item.flags & kAnalyseUnansweredOffer)) return false;

  const TracedItem traced = TracedItemOf(item);
  try {
    EvaluationTrace trace(UText(member ? "Group Analysis Relevance" : "Single Action Analysis Relevance"), traced);
    RelevanceResult result;
    EvaluateRelevantMessage(result, index, item);
    list.UpdateItemRelevance(item, index, result, false);
  } catch (const std::exception&) {
    return false;
  }

  const EvaluationPositionRestore restore(list);
  const CurrentSiteScope site(item.file && item.file->site ? item.file->site->Record() : nullptr);
  bool changed = false;
  try {
    const std::uint64_t analysisId = item.itemId | kAnalysisBit;
    AnalysisAnswerFile answers(actionSite->SiteFolder(), analysisId, [context](LineReceiver& output) {
      return std::make_unique<ReportQidAsker>(output, *context, kAnswerLimit, false);
    });
    const bool relevant = member && groupFlag ? GroupRan(index, notation) : (item.flags & kRelevantPiece) != 0;
    const std::string question = ActionAnalysisQuestion(item.itemId, (item.flags & kExpired) != 0, relevant);
    LineReceiver& questions = answers.QuestionReceiver();
    questions.Begin(0);
    questions.ReceiveText(UText(question));
    questions.EndOfLine(OffsetRange{});
    {
      EvaluationTrace trace(UText(member ? "Group Analysis" : "Single Action Analysis"), traced);
      questions.End(0);
    }
    if (ReportManager::ShouldAbort()) return false;
    const std::int64_t now = ReportManager::Now();
    changed = answers.Commit() && !HeldResults::DropWhenSent(answers.AnswersLocation(), answers.StoredLocation());
    if (changed && (!offer || accepted || cancelled)) {
      try {
        const std::string text = ResultText(answers.AnswersLocation());
        RecordActionResult(item.itemId, notation, text, offer, now);
      } catch (const std::exception&) {
        // The answer is kept; only its history row or notice is missing.
      }
    }
    item.SetNotationTimestamp(now);
  } catch (const std::exception&) {
    LogMessage(UText(std::string(member ? "Error running group analysis: " : "Error running single action analysis: ") +
                     DescribeCurrentException()));
    return false;
  }
  return changed;
}

namespace {

// A member of a group whose leader is no group item itself.
bool MemberOfPlainLeader(const AdviceList& list, std::uint32_t index) {
  const AdviceItem& item = list.At(index);
  if (!(item.flags & kGroupMember) || item.parentDistance == 0 || item.parentDistance > index) return false;
  return !(list.At(index - item.parentDistance).flags & kGroupMember);
}

bool NotationHasBit12(AdviceItem& item) {
  const NotationHandle handle(item);
  return (handle.Get().flags & kAnalysable) != 0;
}

void AnalyseGroupMember(std::uint32_t index) {
  using namespace ActionNotation;
  AdviceList& list = AdviceList::Instance();
  AdviceItem& item = list.At(index);
  if ((item.flags & kSecondPassFilter) && !(item.flags & kRelevant) && !(item.flags & kSecondPassKeep)) return;
  bool evaluate = false;
  {
    const NotationHandle handle(item);
    const NotationRecord& notation = handle.Get();
    if (!(notation.flags & kAnalysable)) return;
    evaluate = notation.timestamp <= notation.changeTime;
    const std::uint16_t line = CurrentLine(notation);
    if (!evaluate && line != 0) {
      const std::uint32_t at = MessageItemTable::NextValid(index, line - 1u);
      if (at < list.Count()) {
        const NotationHandle sub(list.At(at));
        evaluate = sub.Get().changeTime >= notation.timestamp;
      }
    }
  }
  if (!evaluate) return;
  ActionAnalyses::EvaluateActionAnalysis(index, true, (item.flags & kGroupHandling) != 0);
  ClientCpuBudget::Check();
}

}  // namespace

bool FindAnalysisAction(std::uint32_t idLow, std::uint32_t hint, std::uint32_t& index) {
  AdviceList& list = AdviceList::Instance();
  if (hint >= list.Count()) return false;
  const MessageFile* file = list.At(hint).file;
  Site* site = file ? file->site : nullptr;
  const auto matches = [&](std::uint32_t at) {
    const AdviceItem& item = list.At(at);
    return item.file && item.file->site == site && (item.itemId >> 32) == 0 &&
           static_cast<std::uint32_t>(item.itemId) == idLow;
  };
  const std::uint32_t from = hint < 5 ? 0 : hint - 5;
  for (std::uint32_t at = from; at < list.Count(); ++at)
    if (matches(at)) return index = at, true;
  if (hint > 5)
    for (std::uint32_t at = 0; at < hint - 5; ++at)
      if (matches(at)) return index = at, true;
  return false;
}

bool EvaluateOldStyleAnalysis(std::uint32_t index, std::uint32_t lastActionIndex) {
  using namespace ActionNotation;
  BackgroundEvaluation::Instance();
  AdviceList& list = AdviceList::Instance();
  AdviceItem& item = list.At(index);
  Site* actionSite = ActionSiteOwner::Get();
  InspectorContext* context = AnsweringContext();
  if (!actionSite || !context || (item.file && !item.file->ItemsReadable())) return false;
  const std::uint32_t high = static_cast<std::uint32_t>(item.itemId >> 32);
  const std::uint32_t low = static_cast<std::uint32_t>(item.itemId);
  const std::uint32_t actionLow = low & ~static_cast<std::uint32_t>(kAnalysisBit);
  std::uint32_t actionIndex = 0;
  bool found = false;
  if (high != 0 || (low & kAnalysisBit)) {
    found = lastActionIndex < list.Count() && list.At(lastActionIndex).itemId == actionLow;
    if (found) actionIndex = lastActionIndex;
    else found = FindAnalysisAction(actionLow, lastActionIndex, actionIndex);
  }
  bool offer = false, answered = false;
  if (found) {
    const NotationHandle action(list.At(actionIndex));
    offer = (list.At(actionIndex).flags & kOffer) != 0;
    const bool accepted = (Flags(action.Get()) & kOfferAccepted) != 0;
    const bool cancelled =
        (Flags(action.Get()) & StateBits::Constrained) && action.Get().actionByte1 == kCancelledByUser;
    answered = accepted || cancelled;
    if (offer && !answered && !(item.flags & kAnalyseUnansweredOffer)) return false;
  }
  const TracedItem traced = TracedItemOf(item);
  try {
    EvaluationTrace trace(UText("Analysis Relevance"), traced);
    RelevanceResult result;
    EvaluateRelevantMessage(result, index, item);
    list.UpdateItemRelevance(item, index, result, false);
  } catch (const std::exception&) {
    return false;
  }
  if (!(item.flags & kRelevant)) {
    item.SetNotationFlag(6, false);
    return false;
  }
  const EvaluationPositionRestore restore(list);
  bool changed = false;
  try {
    const AnalysisQuestionScope asked(item, index);
    AnalysisSet set;
    const ActionContentFiller filler(set, *item.file, item.rangeStart, item.rangeEnd);
    if (set.kind != ContentCodes::kAnalysis || !set.parts.empty()) return false;
    const std::string siteContext(filler.SiteContext().View());
    const std::string tarnelContext(filler.TarnelContext().View());
    std::string body;
    {
      const std::uint64_t end = set.endPosition > set.bodyPosition ? set.endPosition : item.rangeEnd;
      body.resize(static_cast<std::size_t>(end > set.bodyPosition ? end - set.bodyPosition : 0));
      // The site's content file through its row: never a FIFO or a device in its place.
      UnixPlatform::FileReadingPath path;
      std::size_t got = 0;
      if (StoredDoor::OpenForReading(StoredRow::SiteContentFile, item.file->location, path) == StoredFound::Opened) {
        while (got < body.size()) {
          const ssize_t n = ::pread(path.descriptor, body.data() + got, body.size() - got,
                                    static_cast<off_t>(set.bodyPosition + got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
      }
      body.resize(got);
    }
    AnalysisAnswerFile answers(actionSite->SiteFolder(), item.itemId, [context](LineReceiver& output) {
      return std::make_unique<ReportQidAsker>(output, *context, kAnswerLimit, false);
    });
    LineMaker lines(answers.QuestionReceiver());
    lines.Begin(0);
    lines.Receive(UText(body));
    {
      EvaluationTrace trace(UText("Analysis"), traced);
      lines.End();
    }
    if (ReportManager::ShouldAbort()) return false;
    const std::int64_t now = ReportManager::Now();
    changed = answers.Commit() && !HeldResults::DropWhenSent(answers.AnswersLocation(), answers.StoredLocation());
    if (changed) {
      try {
        std::uint64_t named = 0;
        std::string digits;
        for (char c : tarnelContext)
          if (c != ' ') digits += c;
        if (!siteContext.empty() && ParseDecimal64(UText(digits), named) == NumeralResult::Success)
          list.EvaluateTarnelRelevance(UText(UrlEncodeToString(UText(siteContext), URLCharacterClasses())), named);
        if (found && (!offer || answered)) {
          const NotationHandle action(list.At(actionIndex));
          const std::string text = ResultText(answers.AnswersLocation());
          RecordActionResult(actionLow, action.Get(), text, offer, now);
        }
      } catch (const std::exception&) {
        // The answers are kept; only the follow-ups are missing.
      }
    }
    item.SetNotationTimestamp(now);
  } catch (const std::exception&) {
    LogMessage(UText("Error running old style analysis: " + DescribeCurrentException()));
    return false;
  }
  return changed;
}

void ProcessRelevanceChange(std::uint32_t index, std::uint32_t pass, std::uint32_t& lastActionIndex) {
  using namespace ActionNotation;
  AdviceList& list = AdviceList::Instance();
  AdviceItem& item = list.At(index);
  Site* site = item.file ? item.file->site : nullptr;
  if (!site || !IsActionKindSite(*site) || (item.flags & kNeverAnalysed)) return;
  const bool member = MemberOfPlainLeader(list, index);
  if (member != (pass == 1)) return;
  const bool candidate = (item.flags & kCandidate) == kCandidate;
  const bool groupHandling = (item.flags & kGroupHandling) != 0;
  // Each analysed item ends with a slice of the CPU budget: a site of many actions or
  // analyses must not hold the processor for the whole pass.
  if (candidate && !groupHandling) {
    if (pass == 1) {
      EvaluateActionAnalysis(index, true, false);
    } else {
      NotationHandle handle(item);
      if (!(Flags(handle.Get()) & kContentKinds)) FillActionContent(item, handle);
      const std::uint16_t kinds = Flags(handle.Get());
      if (kinds & kActionKind) lastActionIndex = index;
      if (!(kinds & (kNewStyleAnalysisKind | kAnalysisTemplateKind)) && (kinds & kOldStyleAnalysisKind))
        EvaluateOldStyleAnalysis(index, lastActionIndex);
    }
    ClientCpuBudget::Check();
    return;
  }
  if (candidate && groupHandling && pass == 1) return AnalyseGroupMember(index);
  if (!candidate) {
    if (member) return AnalyseGroupMember(index);
    if (!groupHandling) return;
  }
  // A single action.
  if (list.IsGroupMember(index) && !NotationHasBit12(list.At(list.GroupLeader(index)))) return;
  {
    const NotationHandle handle(item);
    if (!(handle.Get().flags & kAnalysable)) return;
    if (handle.Get().timestamp > handle.Get().changeTime) return;
  }
  EvaluateActionAnalysis(index, false, true);
  ClientCpuBudget::Check();
}

void ProcessRelevanceChange(std::uint32_t index) {
  std::uint32_t lastActionIndex = 0;
  ProcessRelevanceChange(index, MemberOfPlainLeader(AdviceList::Instance(), index) ? 1 : 0, lastActionIndex);
}

void RunActionAnalyses(bool) {
  BackgroundEvaluation::Instance();
  ExpireInspectorCaches(AdviceListHooks::Instance().EvaluationContext(), 0);
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t count = list.Count();
  try {
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
      std::uint32_t lastActionIndex = 0;
      for (std::uint32_t index = 0; index < count && index < list.Count(); ++index) {
        ProcessRelevanceChange(index, pass, lastActionIndex);
        if (ReportManager::ShouldAbort()) return;
      }
    }
  } catch (const std::exception&) {
    LogMessage(UText("Error running analysis: " + DescribeCurrentException()));
    EmitDebugMessage(UText("Error reading notation data while running action analysis"));
    throw FileIOError();
  }
}

}  // namespace ActionAnalyses
