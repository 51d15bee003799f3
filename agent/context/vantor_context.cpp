// The agent's evaluation context and the answer-line picker.
#include "agent/context/vantor_context.h"

#include <algorithm>
#include <atomic>

#include "agent/context/content_item_facets.h"
#include "agent/context/evaluation_manager_facet.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "text/charset/charset_names.h"

namespace {

std::atomic<VantorContext*> theContext{nullptr};
std::atomic<VantorContext::ActionFacetFiller> actionFacetFiller{nullptr};

}  // namespace

VantorContext::VantorContext()
    : TimingInspectorInterrupterPort(ControlManager::Instance()),
      EvalContext(static_cast<TimingInspectorInterrupterPort*>(this)),
      ClientPowerHistoryContext([] { return ClockShiftTracker::Instance().ApparentServerTime(); }) {
  FillHostTables(false);
  // The action commands that ask for a restart write to the list this facet reads.
  AgentPendingRestartList();
  FillContentItemFacet(*this);
  SiteGroupMembership = [](InspectorSiteContext&, std::int64_t group, UText url, bool (*mayContinue)(),
                           SiteGroup& result) { return FindSiteGroupItem(group, url, mayContinue, result); };
  ApparentServerTime = [](InspectorSystemContext&) { return ClockShiftTracker::Instance().ApparentServerTime(); };
  FillEvaluationManagerFacet(*this);
  ReportCharacterSetName = [](InspectorCharacterSetContext&, std::string& name) {
    name = ClientTranscode::Instance().ReportEncodingName();
  };
  QvfCharacterSetName = [](InspectorCharacterSetContext&, std::string& name) {
    name = ClientTranscode::Instance().QvfEncodingName();
  };
  LocalCharacterSetName = [](InspectorCharacterSetContext&, std::string& name) {
    name = ClientTranscode::Instance().LocalEncodingName();
  };
  ListCharacterSetNames = [](InspectorCharacterSetContext&, std::vector<std::string>& names) {
    ListAvailableEncodings(names);
  };
  if (ActionFacetFiller filler = actionFacetFiller.load()) filler(*this);
  theContext = this;
}

void VantorContext::InstallActionFacetFiller(ActionFacetFiller filler) {
  actionFacetFiller = filler;
  if (VantorContext* current = theContext.load(); current && filler) filler(*current);
}

VantorContext::~VantorContext() {
  VantorContext* self = this;
  theContext.compare_exchange_strong(self, nullptr);
}

VantorContext* TheVantorContext() { return theContext.load(); }

std::unique_ptr<TimingInspectorInterrupterPort> MakeThreadTimingPort() {
  return std::make_unique<TimingInspectorInterrupterPort>(ControlManager::Instance());
}

AnswerReceiver::AnswerReceiver(LineReceiver& downstream, std::uint64_t questionId)
    : downstream_(downstream), id_(questionId), idText_(std::to_string(questionId)) {}

void AnswerReceiver::Begin(StreamOffset start) {
  last_ = start;
  copying_ = skipping_ = false;
  filled_ = 0;
}

void AnswerReceiver::ReceiveText(UText piece) {
  if (skipping_) return;
  if (copying_) {
    downstream_.ReceiveText(piece);
    return;
  }
  const std::size_t before = filled_;
  const std::size_t take = std::min(kPrefixCapacity - filled_, piece.Length());
  std::copy_n(piece.begin, take, prefix_ + filled_);
  filled_ += take;
  const std::string_view prefix(prefix_, filled_);
  if (prefix.find(':') == std::string_view::npos) {
    // A line whose first bytes hold no ":" is no answer line.
    if (filled_ == kPrefixCapacity) skipping_ = true;
    return;
  }
  const bool wanted = prefix.size() > idText_.size() && prefix.compare(0, idText_.size(), idText_) == 0 &&
                      !(prefix[idText_.size()] >= '0' && prefix[idText_.size()] <= '9');
  if (wanted) {
    copying_ = true;
    if (before > 0) downstream_.ReceiveText(UText(prefix_, before));
    downstream_.ReceiveText(piece);
    return;
  }
  std::size_t digits = 0;
  std::uint64_t value = 0;
  bool large = false;
  for (; digits < prefix.size() && prefix[digits] >= '0' && prefix[digits] <= '9'; ++digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(prefix[digits] - '0');
    if (value > (UINT64_MAX - digit) / 10) large = true;
    else value = value * 10 + digit;
  }
  if (digits > 0 && (large || value >= id_)) throw NoMoreAnswers();
  skipping_ = true;
}

void AnswerReceiver::EndOfLine(OffsetRange lineBreak) {
  if (copying_) downstream_.EndOfLine(lineBreak);
  last_ = lineBreak.end;
  copying_ = skipping_ = false;
  filled_ = 0;
}
