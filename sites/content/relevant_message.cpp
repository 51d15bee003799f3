// The decision of one item's relevance at the end of its headers, and the evaluation of one
// item on demand.
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/core/client_log.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "relevance/engine/deferred_action.h"
#include "sites/content/action_end_time.h"
#include "sites/content/advice_list.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/site.h"
#include "xml/mime/content_messages.h"

namespace {

// The same four words as the default stamp of a RelevanceResult, so a dropped stamp looks like
// that of an item not yet evaluated.
constexpr std::uint32_t kEmptyStamp[4] = {0, 1, 1, 1};
constexpr std::uint16_t kFailedState = 0x800;

void DropStamp(RelevanceResult& result) { std::copy(kEmptyStamp, kEmptyStamp + 4, result.stamp); }

// The names of the background walk's evaluations.
constexpr const char* kTargetTest = "Background Evaluation Target Test";
constexpr const char* kFailureTest = "Background Evaluation Failure Test";
constexpr const char* kFailureDetermination = "Background Failure Determination";
constexpr const char* kExpireTest = "Background Evaluation Expire Test";
constexpr const char* kFailureRelevanceTest = "Background Evaluation Failure Relevance Test";
constexpr const char* kApplicability = "Background Evaluation";

// The trace of one evaluation, opened only when steps are traced.
struct StepTrace {
  StepTrace(bool on, const AdviceItem* item, const char* step) {
    if (!on || !item) return;
    traced = TracedItemOf(*item);
    trace.emplace(UText(step), *traced);
  }
  // Declared before the trace built from it: members are destroyed in reverse order, so the traced
  // item outlives the trace.
  std::optional<TracedItem> traced;
  std::optional<EvaluationTrace> trace;
};

// Puts the evaluation position back on every way out.
struct PositionScope {
  // The scope is made with an empty position that the caller must fill at once, since the
  // destructor restores whatever is in it, also when an evaluation throws.
  AdviceList& list;
  EvaluationPosition saved;
  ~PositionScope() { list.RestoreEvaluationPosition(saved); }
};

}  // namespace

// Finish has to come before IsRelevant, as it completes the expression collected from the headers.
// The trace object lives until the return and so spans the evaluation.
bool RelevantMessageFields::Holds(Kind kind, const char* step) {
  const StepTrace trace(traceSteps_, result_.item, step);
  GuardReceiver& guard = Guard(kind);
  guard.Finish();
  return guard.IsRelevant();
}

// Offers the item's stored outcome, its Relevant flag with its four stamp words, to the
// applicability guard, which may use it instead of evaluating afresh. The guard's position becomes
// the new stamp, and result_.reused records which way the answer came.
bool RelevantMessageFields::ApplicabilityWithReuse(const char* step) {
  const StepTrace trace(traceSteps_, result_.item, step);
  const AdviceItem& item = *result_.item;
  GuardOutcome saved;
  saved.result = (item.flags & NotationFlags::Relevant) != 0;
  saved.position = EvaluationPath{item.relevanceStamp[0], item.relevanceStamp[1], item.relevanceStamp[2],
                                  item.relevanceStamp[3]};
  GuardReceiver& guard = Guard(Applicability);
  guard.ReceiveIfRelevant(saved);
  const EvaluationPath& path = guard.Position();
  result_.stamp[0] = path.pathBits;
  result_.stamp[1] = path.keySum;
  result_.stamp[2] = path.keyFlags;
  result_.stamp[3] = path.stamp;
  result_.reused = guard.UsedSavedOutcome();
  return guard.IsRelevant();
}

// The rule for items outside the action rules: relevance is the applicability expression alone. A
// failure expression classified through "x-relevant-when" is asked first, and when it does not
// hold the item is neither relevant nor applicable and the applicability expression is not
// evaluated. newlyApplicable keeps its stored value.
void RelevantMessageFields::PlainEvaluation() {
  const std::uint32_t flags = result_.item->flags;
  result_.applicable = (flags & 0x10000) != 0;
  result_.newlyApplicable = (flags & 0x20000) != 0;
  if (failureClassified_ && !Holds(Failure, kFailureRelevanceTest)) {
    result_.relevant = false;
    result_.applicable = false;
    DropStamp(result_);
    return;
  }
  result_.relevant = ApplicabilityWithReuse(kApplicability);
  result_.applicable = result_.relevant;
}

// Settles the result from the collected headers, under the evaluation position of the item's site
// context. Targeting comes first because it chooses the path: a targeted item, or one with flag
// 0x1000, goes to ActionPath, and the rest are ruled out or take PlainEvaluation.
void RelevantMessageFields::Decide() {
  AdviceList& list = AdviceList::Instance();
  PositionScope scope{list, {}};
  list.SaveEvaluationPositionForSiteContext(scope.saved, SiteContext());

  const std::string_view component = ComponentType().View();
  const bool groupHeader = component == "Group Header";
  const bool startOrEnd = component == "Group StartAction" || component == "Group EndAction";
  result_.hasRetryDelay = retryDelay_ != 0;
  result_.runToCompletion = SuccessCriteria().View() == "RunToCompletion";
  // An absent policy header leaves the text empty, which differs from "AbortOnError", so
  // continuing is the default.
  result_.continueOnError = GroupErrorPolicy().View() != "AbortOnError";
  result_.groupSubAction = component == "Group SubAction";

  const std::uint32_t flags = result_.item->flags;
  // A targeting clause in the headers overrides the defaults: a group header whose clause is false
  // is not targeted, while one without a clause is.
  const bool targeted = targetingReceived_ ? Holds(Targeting, kTargetTest) : (groupHeader || (flags & 0x4000));
  const bool actionPath = targeted || (flags & 0x1000);
  result_.actionPath = actionPath;
  if (!actionPath) {
    // Flag 0x400 and the start and end steps of a group rule the item out before any applicability
    // expression is evaluated.
    if ((flags & 0x400) || startOrEnd) {
      result_.relevant = false;
      DropStamp(result_);
    } else if (targetingReceived_) {
      // The targeting expression was evaluated and did not hold, so the item is not for this
      // computer and its stored expiration no longer counts either.
      result_.relevant = false;
      result_.expired = false;
      DropStamp(result_);
    } else {
      PlainEvaluation();
    }
  } else {
    ActionPath(targeted);
  }
  if (ReportCriteria().View() == "IsOrWasRelevant" && !result_.relevant && !(flags & NotationFlags::HasBeenRelevant))
    result_.actionPath = false;
}

// Works in three stages: whether a stored failure still stands, whether the item has expired, and
// then applicability and relevance from the stored counters and limits. Expressions evaluated in
// the first stage are kept for the third. Expired items and plain items return early with their
// result complete.
void RelevantMessageFields::ActionPath(bool targeted) {
  AdviceItem& item = *result_.item;
  AdviceList& list = AdviceList::Instance();
  AdviceListHooks& hooks = AdviceListHooks::Instance();
  const std::uint32_t flags = item.flags;
  const std::uint32_t index = result_.itemIndex;
  const std::string_view component = ComponentType().View();
  const bool groupHeader = component == "Group Header";
  const bool startOrEnd = component == "Group StartAction" || component == "Group EndAction";
  const bool subAction = component == "Group SubAction";
  const bool version7 = (flags & 0x4000) != 0;
  const bool active = hooks.ActiveActionIndex() == index;
  const std::string_view success = SuccessCriteria().View();

  NotationHandle notation(item);
  const NotationRecord& record = notation.Get();
  // The counters are copied before anything can change the record, so the decisions below all use
  // the values found on entry.
  const std::uint16_t tries = record.actionCounters[0];
  const std::uint16_t retries = record.actionCounters[1];
  const std::uint16_t pending = record.actionCounters[3];

  // a. Whether a failed item is still failed.
  bool keepFailed = false;
  // These pairs remember an answer from the failure stage, so that the third stage does not run
  // the same guard a second time.
  bool applicabilityDone = false;
  bool applicabilityResult = false;
  bool failureDone = false;
  bool failureResult = false;
  // result_.failed starts as the item's stored flag, so an item that was not failed skips this
  // stage. The first matching case wins, and the first two keep the failure without evaluating
  // anything.
  if (result_.failed) {
    bool reexamined = false;
    if (groupHeader && pending != 0) {
      // Steps still pending: stays failed.
    } else if ((active || (record.actionState & 2)) && version7) {
      // The running action: stays failed.
    } else if (!active && !(record.actionState & 2) && groupHeader && version7 && !failureReceived_) {
      // A group fails by a member's failed run, or by its own end: one that could not be read
      // ends the group itself, with no member run to fail.
      result_.failed = list.AnyChildFailed(index) ||
                       ((record.actionState & 1) && IsLastingFailureCode(record.actionByte1));
      reexamined = true;
    } else {
      if (failureReceived_) {
        // The failure expression takes precedence over the success criteria: while it holds, the
        // item stays failed.
        failureResult = Holds(Failure, kFailureTest);
        failureDone = true;
        result_.failed = failureResult;
      } else if (success == "OriginalRelevance") {
        // Under "OriginalRelevance" the action succeeded if the item stopped being applicable, so
        // an expression that still holds means the failure stands.
        applicabilityResult = ApplicabilityWithReuse(kFailureDetermination);
        applicabilityDone = true;
        result_.failed = applicabilityResult;
      }
      reexamined = true;
    }
    // Notes a failure that has just cleared under "CustomRelevance" with a retry delay. If retries
    // are on record, the item is then made not applicable below without asking its applicability
    // expression.
    if (reexamined && version7 && !result_.failed) keepFailed = success == "CustomRelevance" && retryDelay_ != 0;
  }

  // b. Expiration.
  if (expirationReceived_)
    result_.expired = !Holds(Expiration, kExpireTest);
  else if (version7 && !ActionEndTime().IsEmpty())
    result_.expired = ActionEndTimePassed(ClockShiftTracker::Instance(), ActionEndTime(), useUTC_ != 0);
  else
    result_.expired = (flags & 0x400) != 0;
  if (result_.expired || startOrEnd) {
    result_.relevant = false;
    DropStamp(result_);
    result_.applicable = result_.newlyApplicable = false;
    result_.actionPath = true;
    return;
  }

  // c. Plain items take the plain evaluation; group headers and version-7 items the action rules.
  if (!groupHeader && !version7) {
    PlainEvaluation();
    return;
  }
  result_.applicable = (flags & 0x10000) != 0;
  result_.newlyApplicable = (flags & 0x20000) != 0;
  DropStamp(result_);
  // A group with steps pending, or an item whose own action is running, keeps its stored
  // applicability, and its limits are not examined.
  const bool leftAsIs = (groupHeader && pending != 0) || (!groupHeader && active);
  bool blocked = false;
  auto setFailedBit = [&](bool value) {
    // GetForChange is called only when the bit really differs, so an unchanged item does not ask
    // for a writable record.
    if (((record.actionState & kFailedState) != 0) == value) return;
    NotationRecord& changed = notation.GetForChange();
    changed.actionState = static_cast<std::uint16_t>(value ? changed.actionState | kFailedState
                                                           : changed.actionState & ~kFailedState);
  };
  bool decided = leftAsIs;
  if (!leftAsIs) {
    if (subAction) {
      setFailedBit(false);
    } else {
      // The limit counts permitted retries: with a limit of 3, a third retry is still within it
      // and a fourth marks the item failed.
      bool failedNow = retries > retryLimit_;
      // An offer that has used up its retries counts as failed only while offers are disabled.
      if (offer_ != 0 && failedNow) failedNow = hooks.OffersDisabled();
      setFailedBit(failedNow);
      // A try limit of 0 means no limit. With a limit of 3, three tries and no retries block the
      // item; with one retry and a retry limit of 2 it is not blocked, because the retries are not
      // yet used up.
      if (tryLimit_ != 0 && tries >= tryLimit_) blocked = failedNow || retries == 0;
    }
    if (keepFailed && retries != 0) {
      result_.applicable = false;
      decided = true;
    } else if (failureClassified_) {
      // The first stage may have evaluated this same guard already, in which case its answer is
      // taken over.
      const bool holds = failureDone ? failureResult : Holds(Failure, kFailureRelevanceTest);
      result_.failed = holds;
      if (!holds) {
        result_.applicable = false;
        decided = true;
      }
    }
    if (!decided) {
      // The expression is asked even for an untargeted item, though the result is then not
      // applicable whatever it says.
      const bool applies = applicabilityDone ? applicabilityResult : ApplicabilityWithReuse(kApplicability);
      if (result_.failed) DropStamp(result_);
      result_.applicable = targeted ? applies : false;
      if (blocked) result_.applicable = false;
    }
    // 7. Newly applicable while another try is allowed.
    if (!(flags & NotationFlags::Relevant) && result_.applicable && !(flags & 0x10000) &&
        (tryLimit_ == 0 || tryLimit_ > tries))
      result_.newlyApplicable = true;
  }

  // The action rules, not the saved outcome alone, decide from here, so the result no longer
  // counts as reused.
  result_.reused = false;
  if (flags & NotationFlags::Relevant) {
    if (retries == 0)
      result_.relevant = result_.applicable;
    else
      result_.relevant = leftAsIs || (result_.applicable && result_.failed);
  } else {
    const std::int64_t now = NotationNow();
    // With a delay of 3600, hiddenSince 1000 and a current time of 2000, only 1000 has passed and
    // the item waits; from 4600 on it does not. A hiddenSince later than the current time, as
    // after a clock set back, also waits.
    const bool waiting = !subAction && !leftAsIs && retryDelay_ != 0 && tries != 0 && record.hiddenSince != 0 &&
                         (record.hiddenSince > now || now - record.hiddenSince < retryDelay_);
    if (waiting || !result_.applicable) {
      result_.relevant = false;
    } else if (!groupHeader) {
      result_.relevant = result_.newlyApplicable;
    } else {
      // A group header needs its children too: either it is newly applicable and they satisfy the
      // first test, or they satisfy the combined test by themselves.
      result_.relevant = (result_.newlyApplicable && list.ChildrenSatisfyBit16(index)) || list.ChildrenSatisfyBoth(index);
    }
    if (result_.relevant) {
      // Becoming relevant uses up the newly applicable state, except for a sub-action, which keeps
      // it.
      if (!subAction) result_.newlyApplicable = false;
      if (groupHeader && version7) result_.clearChildren = true;
    }
  }
  if (result_.applicable) DropStamp(result_);
}

namespace {

// One use of an open content file, given back on every way out.
struct FileUse {
  // open is set only after Open has returned, so a failed open gives back no use.
  MessageFile& file;
  bool open = false;
  ~FileUse() {
    if (open) file.ReleaseUse();
  }
};

// Reads the item's headers through the field receiver; the body is never read.
void ReadHeaders(AdviceItem& item, RelevanceResult& result) {
  MessageFile& file = *item.file;
  RelevantMessageFields fields(AdviceListHooks::Instance().EvaluationContext(), result);
  MessageMaker maker(fields);
  LineMaker lines(maker);
  FileUse use{file};
  try {
    file.Open();
    use.open = true;
    lines.Begin();
    std::vector<char> window(4096);
    std::uint64_t offset = item.rangeStart;
    // The field receiver clears continueReading where the body begins, so reading stops after the
    // window that holds the end of the headers. An item of 10000 bytes without such an end is read
    // as 4096, 4096 and 1808 bytes.
    while (offset < item.rangeEnd && result.continueReading) {
      const std::uint64_t count = std::min<std::uint64_t>(window.size(), item.rangeEnd - offset);
      ReadFileRange(file.Path(), offset, window.data(), count);
      lines.Receive(UText(window.data(), static_cast<std::size_t>(count)));
      offset += count;
    }
    lines.End();
  } catch (const ControlAction&) {
    // An interrupted evaluation is passed on unchanged instead of becoming a file error. It is
    // logged only when the agent is not stopping, as a stop interrupts evaluations too.
    if (!ControlManager::Instance().IsStopping() && file.site)
      LogSiteStatus(*file.site, UText("RelevantMessage: expression taking too long, file '" + file.fileName +
                                      "', tarnel id " + std::to_string(item.itemId)));
    throw;
  } catch (...) {
    TurnIntoMessageFileError(file, "EvaluateRelevantMessage");
  }
}


}  // namespace

void InitialiseRelevanceResult(RelevanceResult& result, std::uint32_t index, AdviceItem& item) {
  // The whole result is reset first, so nothing from an earlier item survives when the caller uses
  // one result again.
  result = RelevanceResult{};
  result.relevant = (item.flags & NotationFlags::Relevant) != 0;
  result.actionPath = (item.flags & 0x1000) != 0;
  result.failed = (item.flags & 0x800) != 0;
  result.expired = (item.flags & 0x400) != 0;
  result.item = &item;
  result.itemIndex = index;
}

// Evaluates the item, then walks up its containers until one is not relevant or the outermost is
// reached. An item that is not relevant or not enabled ends the work before the walk.
void EvaluateRelevantMessage(RelevanceResult& result, std::uint32_t index, AdviceItem& item) {
  AdviceList& list = AdviceList::Instance();
  InitialiseRelevanceResult(result, index, item);
  {
    // The inner block ends the scope here, so the position is restored before any container is
    // evaluated under its own.
    PositionScope scope{list, {}};
    list.SaveEvaluationPosition(scope.saved, item.file->site ? item.file->site->Record() : nullptr, index, 1);
    ReadHeaders(item, result);
  }
  if (!result.relevant || !list.IsItemEnabled(item, index)) return;
  // Every container must hold too.
  for (std::uint32_t at = index; list.At(at).parentDistance != 0 && list.At(at).parentDistance <= at;) {
    // parentDistance counts back to the container: from index 10 a distance of 3 leads to 7. A
    // distance of 0 ends the walk, and so does one larger than the index, which would otherwise
    // wrap below zero.
    at -= list.At(at).parentDistance;
    AdviceItem& container = list.At(at);
    RelevanceResult outer;
    InitialiseRelevanceResult(outer, at, container);
    {
      PositionScope scope{list, {}};
      list.SaveEvaluationPosition(scope.saved, container.file->site ? container.file->site->Record() : nullptr, at,
                                  1);
      ReadHeaders(container, outer);
    }
    if (!outer.relevant) {
      // Only relevance, reuse and stamp are withdrawn; the other fields still describe the item's
      // own evaluation.
      result.relevant = result.reused = false;
      DropStamp(result);
      return;
    }
  }
}
