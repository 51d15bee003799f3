/*
 * Reads one content file's messages as they are parsed, checks each against its entry in the item
 * list and stores the evaluation outcome there. Begin clears what the previous message left,
 * HeaderReceiver routes headers to buffers or to fields_, BodyReceiver settles flags, period and
 * resume offset before it may call Evaluate, and End pops what BodyReceiver pushed. Child periods
 * sit on a stack that nested messages inherit from. That stack and the divisors live in one shared
 * static state, so StartLoop must reset it before a file is walked and two walks cannot
 * interleave. While a file is read, sideLine_ can only go from true to false.
 */
#include "sites/content/background_receiver.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "data/binary/binary_primitives.h"
#include "data/streams/ignore_receivers.h"
#include "relevance/datetime/interval_parser.h"
#include "relevance/engine/deferred_action.h"
#include "relevance/engine/engine_context.h"
#include "relevance/types/int64_arithmetic.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/site.h"
#include "xml/content/uint64_maker.h"
#include "xml/mime/merge_item_headers.h"

namespace {

struct PeriodState {
  std::int64_t last = 0;     // L: the file's last evaluation start
  std::int64_t start = 0;    // N: this pass's start
  std::int64_t offset = 0;   // B: the file's time offset
  std::int64_t elapsed = 0;  // E: the evaluation loop's elapsed time
  // The set flags tell "no period met yet" from a real divisor; the last values let a run of equal
  // periods skip the gcd.
  std::int64_t all = 0, allLast = 0;
  bool allSet = false;
  std::int64_t due = 0, dueLast = 0;
  bool dueSet = false;
  // The back entry is the period the next message inherits. The bottom entry is the minimum period
  // and stays when every message has popped its own.
  std::vector<std::int64_t> periods;
  std::vector<bool> parents;
};

PeriodState& Periods() {
  static PeriodState state = [] {
    PeriodState s;
    s.periods.reserve(10);
    s.parents.reserve(10);
    s.periods.push_back(BackgroundPeriods::kMinimumPeriod);
    return s;
  }();
  return state;
}

// Two times with the same slot number have no period boundary between them, which is what the due
// tests compare.
std::int64_t Slot(std::int64_t time, std::int64_t period) { return Int64DivideFloored(time, period); }

// The first period is taken as it is and later ones are folded in by gcd: 6,000,000 and then
// 4,000,000 leave 2,000,000.
void AddToDivisor(std::int64_t& divisor, std::int64_t& last, bool& set, std::int64_t period) {
  if (set && period == last) return;
  divisor = set ? std::gcd(divisor, period) : period;
  last = period;
  set = true;
}

// A period header's interval; `inherited` when it is empty, unreadable or negative.
std::int64_t PeriodOr(UText text, std::int64_t inherited) {
  const std::optional<std::int64_t> period = ParseTimeIntervalIfReadable(text);
  // Zero is accepted, not replaced: NotePeriod raises it to the minimum and IsDue treats it as due
  // at every pass.
  return period && *period >= 0 ? *period : inherited;
}

bool Has(const AdviceItem& item, std::uint32_t bit) { return (item.flags >> bit) & 1; }

[[noreturn]] void Inconsistent(MessageFile& file, const char* line) {
  LogMessage(UText(line));
  throw ContentFileError(file);
}

}  // namespace

// Restarts the divisors and both stacks for a new file. The elapsed time is left alone, so the due
// tests use the value RecordLoopElapsed stored last.
void BackgroundPeriods::StartLoop(std::int64_t lastEvaluation, std::int64_t evaluationStart, std::int64_t offset) {
  PeriodState& s = Periods();
  s.last = lastEvaluation;
  s.start = evaluationStart;
  s.offset = offset;
  s.all = s.allLast = s.due = s.dueLast = 0;
  s.allSet = s.dueSet = false;
  s.periods.clear();
  s.periods.push_back(kMinimumPeriod);
  s.parents.clear();
}

void BackgroundPeriods::RecordLoopElapsed(std::int64_t elapsed) { Periods().elapsed = elapsed; }

void BackgroundPeriods::NotePeriod(std::int64_t period) {
  PeriodState& s = Periods();
  // Raising the period first also keeps a zero out of the slot division and the gcd.
  period = std::max(period, kMinimumPeriod);
  AddToDivisor(s.all, s.allLast, s.allSet, period);
  // With offset 0, start 21,000,000 and period 10,000,000, an elapsed value of 35,000,000 gives
  // slots 2 and 3, so the period joins the due divisor; 29,000,000 gives 2 and 2, so it does not.
  if (Slot(s.start + s.offset, period) < Slot(s.offset + s.elapsed, period))
    AddToDivisor(s.due, s.dueLast, s.dueSet, period);
}

bool BackgroundPeriods::IsDue(std::int64_t period) {
  const PeriodState& s = Periods();
  // Must precede the divisions, since a period of zero gets this far. A file with no earlier
  // evaluation has everything due.
  if (period < kMinimumPeriod || s.last == 0) return true;
  const std::int64_t lastSlot = Slot(s.last + s.offset, period);
  // Due means a boundary was crossed, not that a whole period went by. With offset 0 and period
  // 10,000,000, a last start of 19,000,000 and a start of 21,000,000 lie in slots 1 and 2, so the
  // item is due after 2,000,000, provided the elapsed value lies in slot 1 or later.
  return lastSlot < Slot(s.start + s.offset, period) && Slot(s.elapsed + s.offset, period) >= lastSlot;
}

std::int64_t BackgroundPeriods::AllPeriodsDivisor() {
  return Periods().allSet ? Periods().all : kMinimumPeriod;
}

// With no due period the result is the largest value, so it never wins when a caller takes a
// minimum.
std::int64_t BackgroundPeriods::DuePeriodsDivisor() {
  return Periods().dueSet ? Periods().due : std::numeric_limits<std::int64_t>::max();
}

EasyBackgroundReceiver::EasyBackgroundReceiver(AdviceList& list, EvaluationResumeState& resume)
    : AdviceListReceiver(list),
      resume_(resume),
      fields_(AdviceListHooks::Instance().EvaluationContext(), result_) {
  fields_.TraceSteps(true);
}

AdviceListReceiver& EasyBackgroundReceiver::SetTarget(MessageFile& file) {
  AdviceListReceiver::SetTarget(file);
  // A walk that resumes part-way passes over earlier items without evaluating them, so it cannot
  // vouch for the whole file.
  sideLine_ = ClientSettings::GetResourceEnableSideLineOptimization() && resume_.resumeOffset == 0;
  sideLinedState_.Clear();
  Periods().parents.clear();
  return *this;
}

void EasyBackgroundReceiver::SetEvaluationBudget(std::int64_t value) {
  const EngineContextScope engine(fields_.Guard(RelevantMessageFields::Applicability).Engine());
  EngineContext::Current().SetEvaluationBudget(value);
}

void EasyBackgroundReceiver::FileStarting() {
  fileItemsEnd_ = 0;
  const MessageFile* file = GetTarget();
  // Relies on a file's items being adjacent in the list. The maximum is needed because a nested
  // item can end before the message that encloses it.
  for (std::uint32_t index = BaseIndex(); file && index < list_.Count() && list_.At(index).file == file; ++index)
    fileItemsEnd_ = std::max(fileItemsEnd_, list_.At(index).rangeEnd);
}

bool EasyBackgroundReceiver::IsDeleted(std::uint32_t index) const {
  return index < list_.Count() && (list_.At(index).flags & NotationFlags::Deleted) != 0;
}

void EasyBackgroundReceiver::Begin(StreamOffset start) {
  AdviceListReceiver::Begin(start);
  try {
    // A standard exception here is only logged and the message is still read, unlike a failed
    // reset after evaluation, which ends the file.
    fields_.Begin(start);
  } catch (const std::exception&) {
    LogMessage(UText("Guard::Reset() failed in evaluation."));
  }
  // The same buffers serve every message, so a value left here would pass for a header of the next
  // one.
  for (BufferRecord* buffer :
       std::initializer_list<BufferRecord*>{&tarnelId_, &childPeriod_, &period_, &minimumVersion_, &include_})
    buffer->Clear();
  suppressReporting_ = 0;
  relevanceSeen_ = applicabilityCollected_ = anyHeader_ = false;
  MessageFile& file = *GetTarget();
  if (CurrentIndex() >= list_.Count()) {
    sideLine_ = false;
    Inconsistent(file, "MFE: advicelist index too big in EasyBackgroundReceiver::Start");
  }
  const AdviceItem& item = list_.At(CurrentIndex());
  // The list entry must describe exactly this message, because the outcome is stored by index; an
  // entry for another file or start offset would receive a foreign result.
  if (item.file != &file || start > 0xFFFFFFFFu || item.rangeStart != start) {
    sideLine_ = false;
    Inconsistent(file, "MFE: wrong file or clock in EasyBackgroundReceiver::Start");
  }
}

DataReceiver& EasyBackgroundReceiver::HeaderReceiver(StreamOffset lineStart, UText name) {
  anyHeader_ = true;
  // The comparisons are exact and against lower-case literals, so the name has to arrive in lower
  // case.
  const std::string_view header = name.View();
  auto keep = [&](BufferRecord& buffer) -> DataReceiver& {
    // There is one filler for all buffers, so a header's value must be complete before the next
    // header is asked for.
    filler_.Bind(buffer, BufferFiller::PlainCopy());
    return filler_;
  };
  if (header == "content-type") return ContentTypeField();
  if (header == "x-tarnel-id") return keep(tarnelId_);
  if (header == "x-relevance-child-evaluation-period")
    return ParentRelevant() ? keep(childPeriod_) : IgnoreDataReceiver::Instance();
  // Under a parent that is not relevant the buffer stays empty, and BodyReceiver falls back to the
  // inherited period.
  if (header == "x-relevance-evaluation-period")
    return ParentRelevant() ? keep(period_) : IgnoreDataReceiver::Instance();
  if (header == "x-vantor-minimum-required-client-version") return keep(minimumVersion_);
  if (header == "x-include-in-group-applicability") return keep(include_);
  if (header == "x-action-suppress-reporting") return integers_.SetTarget(&suppressReporting_);
  if (header == "x-relevant-when") {
    // Set even if the clause is then ignored, so that BodyReceiver still counts the message's
    // period in the divisors.
    relevanceSeen_ = true;
    bool parentGroup = false, parentVersion7 = false;
    ParentItemFlags(parentGroup, parentVersion7);
    // Only a version header that came before this clause is known here; without one the parent's
    // flag decides.
    const bool version7 = minimumVersion_.IsEmpty() ? parentVersion7 : MergeItemHeaders::IsVersion7(minimumVersion_.Text());
    const std::string_view component = fields_.ComponentType().View();
    if (component == "Group SubAction" || ParentRelevant()) {
      if (IsDeleted(CurrentIndex())) return IgnoreDataReceiver::Instance();
      // From here on the item's period matters: BodyReceiver asks IsDue only when a clause was
      // collected.
      applicabilityCollected_ = true;
      return fields_.HeaderReceiver(lineStart, name);
    }
    if ((component == "Group Header" || version7) && fields_.CurrentKind() != RelevantMessageFields::Applicability)
      return fields_.RelevanceClause(false);
    return IgnoreDataReceiver::Instance();
  }
  return fields_.HeaderReceiver(lineStart, name);
}

void EasyBackgroundReceiver::EndOfHeader(StreamOffset end) { fields_.EndOfHeader(end); }

LineReceiver& EasyBackgroundReceiver::BodyReceiver(StreamOffset bodyStart) {
  LineReceiver& body = AdviceListReceiver::BodyReceiver(bodyStart);
  PeriodState& periods = Periods();
  const std::uint32_t index = CurrentIndex();
  AdviceItem& item = list_.At(index);
  MessageFile& file = *GetTarget();

  if (!tarnelId_.IsEmpty()) {
    std::uint64_t id = 0;
    Uint64Maker::Parse(tarnelId_.Text(), id);
    // The file's id wins over the list's, so the entry is corrected before anything is evaluated
    // or logged under it.
    if (id != item.itemId) {
      const std::uint64_t old = item.itemId;
      item.SetItemId(id);
      if (file.site)
        LogSiteStatus(*file.site, UText("Corrected TarnelID from " + std::to_string(old) + " to " + std::to_string(id)));
    }
  }

  bool parentGroup = false, parentVersion7 = false;
  ParentItemFlags(parentGroup, parentVersion7);
  const std::string_view component = fields_.ComponentType().View();
  const bool groupHeader = component == "Group Header";
  const bool parentFlag = !periods.parents.empty() && periods.parents.back();
  const bool version7 = parentVersion7 || MergeItemHeaders::IsVersion7(minimumVersion_.Text());
  if (groupHeader && !Has(item, 4) && !Has(item, 9))
    Inconsistent(file, "MFE: wrong group in EasyBackgroundReceiver::StartBody");

  // These flags are only ever raised here, never lowered, and the test avoids setting one that is
  // already up.
  if (version7 && !Has(item, 14)) item.SetNotationFlag(14, true);
  if (fields_.Offer() == 1 && !Has(item, 13)) item.SetNotationFlag(13, true);
  // A missing include header counts as included; only the value "false", in any letter case, keeps
  // the flag down.
  if (version7 && !Has(item, 19) && !(!include_.IsEmpty() && UTextEqualsIgnoringCase(include_.Text(), "false")))
    item.SetNotationFlag(19, true);
  if (suppressReporting_ == 1 && !Has(item, 15)) item.SetNotationFlag(15, true);

  // The period the children inherit, and this message's own.
  const std::int64_t inherited = periods.periods.empty() ? BackgroundPeriods::kMinimumPeriod : periods.periods.back();
  // Pushed even if the item is not evaluated, because End pops one entry. A child period of
  // 3,600,000,000 under an inherited 1,000,000 applies to the nested messages only.
  periods.periods.push_back(PeriodOr(childPeriod_.Text(), inherited));
  // Uses the copy taken before the push, so a message's child period never becomes its own.
  const std::int64_t own = PeriodOr(period_.Text(), inherited);

  bool evaluate = true;
  bool due = true;
  if (relevanceSeen_) {
    BackgroundPeriods::NotePeriod(own);
    if (applicabilityCollected_) due = BackgroundPeriods::IsDue(own);
  }
  if (resume_.resumeOffset != 0) {
    // With a resume offset of 5000, bodies at 4800 and 5000 are passed over. The first one beyond,
    // say at 5200, clears the offset, and later messages are no longer compared.
    if (bodyStart <= resume_.resumeOffset) {
      evaluate = false;
    } else {
      LogEvaluationResumingAt(bodyStart);
      resume_.resumeOffset = 0;
      sideLine_ = false;
    }
  }
  // An item left out has no fresh fingerprint, so the file can't be side-lined in this walk.
  if (evaluate && !due) {
    evaluate = false;
    sideLine_ = false;
  }
  if (evaluate) Evaluate(item, index, bodyStart, groupHeader, groupHeader || parentGroup);
  periods.parents.push_back(parentFlag);
  return body;
}

void EasyBackgroundReceiver::Evaluate(AdviceItem& item, std::uint32_t index, StreamOffset bodyStart,
                                      bool groupHeader, bool group) {
  InitialiseRelevanceResult(result_, index, item);
  {
    // "action" names this item while its relevance is evaluated.
    const CurrentEvaluationItem current(index);
    fields_.BodyReceiver(bodyStart);
  }
  // Comes before the result is stored: if a guard fails, the exception leaves the item's previous
  // state in the list.
  ResetGuards(item);
  AdviceList::ItemState state;
  state.relevant = result_.relevant;
  state.bit9 = group;
  state.bit14 = Has(item, 14);
  state.bit12 = result_.actionPath;
  state.bit11 = result_.failed;
  state.bit10 = result_.expired;
  state.bit16 = result_.applicable;
  state.bit17 = result_.newlyApplicable;
  std::copy(result_.stamp, result_.stamp + 4, state.stamp);
  list_.SetItemState(index, state);
  if (result_.clearChildren) {
    for (std::uint32_t i = index + 1; i < list_.Count(); ++i) {
      AdviceItem& leaf = list_.At(i);
      // Nested items follow their container, so the first one outside its range ends the search.
      // For a container at 100 to 500, an item ending at 520 stops the loop.
      if (leaf.rangeStart < item.rangeStart || leaf.rangeEnd > item.rangeEnd) break;
      if (!(leaf.flags & NotationFlags::Leaf)) continue;
      leaf.SetNotationFlag(17, false);
      leaf.SetNotationFlag(16, false);
    }
  }
  (void)groupHeader;
  UpdateSideLine(group, !group && !(item.flags & NotationFlags::Leaf), item, state.stamp);
}

void EasyBackgroundReceiver::ResetGuards(const AdviceItem& item) {
  static constexpr std::pair<RelevantMessageFields::Kind, const char*> kGuards[] = {
      {RelevantMessageFields::Targeting, "targetGuard"},
      {RelevantMessageFields::Failure, "failGuard"},
      {RelevantMessageFields::Expiration, "expireGuard"},
      {RelevantMessageFields::Applicability, "guard"},
  };
  for (const auto& [kind, name] : kGuards) {
    try {
      fields_.Guard(kind).Reset();
    } catch (const DeferredAction&) {
      throw;
    } catch (...) {
      const MessageFile* file = GetTarget();
      const std::string siteName = file && file->site ? file->site->Name() : std::string();
      const std::string text = std::string(name) + "::Reset failed testing '" + siteName + "' tarnel " +
                               std::to_string(item.itemId);
      LogMessage(UText(text));
      ClientSettings::RecordEngineFailure(UText(text));
      // The rest of the file was never evaluated: nothing of it may be side-lined.
      sideLine_ = false;
      throw SkipMessageFile();
    }
  }
}

void EasyBackgroundReceiver::UpdateSideLine(bool group, bool skip, const AdviceItem& item,
                                            const std::uint32_t stamp[4]) {
  if (!sideLine_) return;
  if (group || (item.flags & NotationFlags::Leaf)) {
    // The flags are read after SetItemState, so this covers the present outcome as well as earlier
    // relevance.
    if (item.flags & (NotationFlags::HasBeenRelevant | NotationFlags::Relevant)) {
      sideLine_ = false;
      return;
    }
  }
  // A container that is neither a group nor a leaf adds no fingerprint and leaves the decision as
  // it stands.
  if (skip) return;
  const EvaluationPath fingerprint{stamp[0], stamp[1], stamp[2], stamp[3]};
  // One fingerprint that is unusable, out of date or beyond the collection's limit rules out the
  // whole file, since each must be available to check later.
  if (!fingerprint.IsUsable() || !fingerprint.IsCurrent(AdviceListHooks::Instance().EvaluationContext()) ||
      sideLinedState_.Count() >= SideLinedState::kMaxCollected) {
    sideLine_ = false;
    return;
  }
  sideLinedState_.Add(SideLinedState::FromPath(fingerprint));
}

void EasyBackgroundReceiver::End(StreamOffset end) {
  PeriodState& periods = Periods();
  // Restores the enclosing message's period, so the next sibling inherits the same value as this
  // one did.
  if (!periods.periods.empty()) periods.periods.pop_back();
  if (!periods.parents.empty()) periods.parents.pop_back();
  AdviceListReceiver::End(end);
  resume_.currentOffset = RequireUInt32(end);
  if (CurrentIndex() < list_.Count()) {
    AdviceItem& item = list_.At(CurrentIndex());
    if (!Has(item, 20)) item.SetNotationFlag(20, true);
  }
}
