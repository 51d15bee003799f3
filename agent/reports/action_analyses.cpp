#include "agent/reports/action_analyses.h"

#include <fstream>
#include <sstream>

#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_state_records.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/formats/report_qid_asker.h"
#include "agent/reports/report_manager.h"
#include "platform/exceptions/describe_exception.h"
#include "sites/content/advice_list.h"
#include "sites/content/analysis_answer_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/site.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

constexpr std::uint64_t kAnalysisBit = 0x80000000u;
constexpr std::uint32_t kAnswerLimit = 1024;
// Item flags.
constexpr std::uint32_t kAnalyseUnansweredOffer = 0x100;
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
  std::ifstream in(file.NativePath(), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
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
  if (!actionSite || !context) return false;
  NotationHandle handle(item);
  const NotationRecord& notation = handle.Get();
  const bool offer = (item.flags & kOffer) != 0;
  const bool accepted = (Flags(notation) & kOfferAccepted) != 0;
  const bool cancelled = (Flags(notation) & StateBits::Constrained) && notation.actionByte1 == kCancelledByUser;
  if (offer && !accepted && !cancelled && !(item.flags & kAnalyseUnansweredOffer)) return false;

  try {
    RelevanceResult result;
    EvaluateRelevantMessage(result, index, item);
    list.UpdateItemRelevance(item, index, result, false);
  } catch (const std::exception&) {
    return false;
  }

  const EvaluationPosition saved = list.Position();
  struct Restore {
    AdviceList& list;
    const EvaluationPosition& saved;
    ~Restore() { list.RestoreEvaluationPosition(saved); }
  } restore{list, saved};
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
    questions.End(0);
    if (ReportManager::ShouldAbort()) return false;
    const std::int64_t now = ReportManager::Now();
    changed = answers.Commit();
    if (changed && (!offer || accepted || cancelled)) {
      try {
        const std::string text = ResultText(answers.AnswersLocation());
        ActionHistory::RecordActionState(item.itemId, RunCount(notation), ActiveCount(notation), text,
                                         CurrentLine(notation), now);
        if (RunCount(notation) != 0 || (Flags(notation) & StateBits::Running)) {
          auto message = std::make_unique<UIActionProgressData>();
          message->id = item.itemId;
          message->tryCount =
              ActiveCount(notation) != 0 ? RunCount(notation) : static_cast<std::uint16_t>(RunCount(notation) + 1);
          message->stateText = text;
          message->isOffer = offer;
          UIDataHolder holder = std::move(message);
          PostUIMessage(holder);
        }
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

}  // namespace ActionAnalyses
