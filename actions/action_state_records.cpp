#include "actions/action_state_records.h"

#include <algorithm>

#include "actions/action_entry_list.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/script/action_parameter_table.h"
#include "agent/context/vantor_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "sites/content/advice_list.h"
#include "sites/content/content_fillers.h"
#include "xml/mime/media_type.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/site.h"

namespace {

using namespace ActionNotation;

// The action flag word.
constexpr std::uint16_t kContentKinds = 0x00F8;
constexpr std::uint16_t kOldStyleAnalysisKind = 0x0008;
constexpr std::uint16_t kActionKind = 0x0010;
constexpr std::uint16_t kNewStyleAnalysisKind = 0x0040;
constexpr std::uint16_t kAnalysisTemplateKind = 0x0080;
constexpr std::uint16_t kOfferAccepted = 0x0100;
// The second flag word (the notation's item flags).
constexpr std::uint32_t kPending = 0x08;
constexpr std::uint32_t kDeferred = 0x800;
constexpr std::uint32_t kOffer = 0x2000;
constexpr std::uint32_t kBit14 = 0x4000;
constexpr std::uint32_t kBit18 = 0x40000;
// Item flags.
constexpr std::uint32_t kItemNewStyleAnalysis = 0x04;
constexpr std::uint32_t kItemSubAction = 0x10;
constexpr std::uint32_t kItemAtLine = 0x100;
constexpr std::uint8_t kOfferWaiting = 230, kOfferWaitingInDialog = 229;
constexpr std::uint32_t kCompanionBit = 0x80000000u;

void FillLineDetails(ActionSnapshot& record, const NotationRecord& notation) {
  record.activeLineNumber = CurrentLine(notation);
  record.lastActiveLineNumber = FinalLine(notation);
  record.waitingForDownload = ActionEntryList::Instance().HasEntryFor(notation.itemId) ? 1 : 0;
}

bool FindParameter(const void*, UText name, UText& value) { return ActionParameterCallback(name, value); }

// The running action's view completes a record: it is active, from its own origin.
void CompleteAsRunning(ActionSnapshot& record, const ActiveAction& running) {
  record.active = 1;
  record.originTarnelId = running.Tag();
  record.exitCode = running.ExitCode();
  record.hasExitCode = running.ExitCodeValid() ? 1 : 0;
  record.localEncoding = running.SubstitutingFileText() ? 1 : 0;
}

// Callback 2's and 3's completion of a record that is not a group's.
void CompleteAsNotRunning(ActionSnapshot& record) {
  record.active = 0;
  record.originTarnelId = ActionManager::State().currentOriginId;
  if (record.constrained && record.constraintCode == kWaitingForRestart) record.active = 1;
}

bool FillFor(ActionSnapshot& record, std::uint32_t index) {
  AdviceItem& item = AdviceList::Instance().At(index);
  const NotationHandle handle(item);
  FillActionStateRecord(record, handle.Get(), index);
  return true;
}

// Completes a record of a non-group action against the running action.
void Complete(ActionSnapshot& record) {
  if (record.groupLeader) return;
  const ActiveAction* running = ActionManager::State().running;
  if (running && running->ActionId() == record.contentItem.id)
    CompleteAsRunning(record, *running);
  else
    CompleteAsNotRunning(record);
}

struct LastFound {
  std::uint64_t id = 0;
  std::uint32_t index = 0;
  bool valid = false;
} lastFound;
std::uint32_t examined = 0;

}  // namespace

namespace MessageItemTable {

std::uint32_t NextValid(std::uint32_t leader, std::uint32_t n) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t count = list.Count();
  if (leader >= count) return count;
  const AdviceItem& head = list.At(leader);
  std::uint32_t found = 0;
  for (std::uint32_t index = leader + 1; index < count; ++index) {
    AdviceItem& item = list.At(index);
    if (item.rangeStart < head.rangeStart || item.rangeStart >= head.rangeEnd || item.rangeEnd >= head.rangeEnd)
      return count;
    if (!(item.flags & kItemSubAction)) continue;
    NotationHandle handle(item);
    if (!(Flags(handle.Get()) & kContentKinds)) FillActionContent(item, handle);
    if (Flags(handle.Get()) & kActionKind) {
      if (found == n) return index;
      ++found;
    }
  }
  return count;
}

}  // namespace MessageItemTable

void FillActionContent(AdviceItem& item, NotationHandle& handle) {
  try {
    if (!item.file) return;
    AnalysisSet set;
    const ActionContentFiller filler(set, *item.file, item.rangeStart, item.rangeEnd);
    std::uint16_t kind = 0;
    if (filler.foundNewStyleAnalysis)
      kind = kNewStyleAnalysisKind;
    else if (filler.foundAnalysisTemplate)
      kind = kAnalysisTemplateKind;
    else if (set.kind == ContentCodes::kAnalysis)
      kind = kOldStyleAnalysisKind;
    else if (set.kind == MediaType::kMultipartRelated && set.parts.size() == 1 &&
             set.parts[0].code == ContentCodes::kAction)
      kind = kActionKind;
    if (kind == 0) return;
    if (!(Flags(handle.Get()) & kind)) Flags(handle.GetForChange()) |= kind;
    if (kind == kNewStyleAnalysisKind && !(item.flags & kItemNewStyleAnalysis)) item.SetNotationFlag(2, true);
  } catch (const std::exception&) {
    // Classified again the next time the item is looked at.
  }
}

void FillActionStateRecord(ActionSnapshot& record, const NotationRecord& notation, std::uint32_t index) {
  AdviceList& list = AdviceList::Instance();
  const AdviceItem& item = list.At(index);
  const std::uint16_t flags = Flags(notation);
  const std::uint32_t second = notation.flags;

  bool constrained = (flags & StateBits::Constrained) != 0;
  std::uint8_t code = notation.actionByte1;
  if (constrained && code == 0 && (second & kPending) && (second & kOffer) && !(flags & kOfferAccepted))
    code = ActionManager::State().mainDialogEnabled ? kOfferWaitingInDialog : kOfferWaiting;

  record.contentItem.relevant = (second & kPending) ? 1 : 0;
  record.contentItem.id = notation.itemId;
  record.contentItem.position = index;
  record.contentItem.siteName = item.file && item.file->site ? item.file->site->Name() : std::string();
  record.pendingTime = notation.relevantSince;
  // Stamped when the action stopped being relevant; 0 while it never has.
  record.completeTime = notation.hiddenSince;
  record.offer = (second & kOffer) ? 1 : 0;
  bool pendingRestart = (flags & StateBits::PendingRestart) != 0;
  bool pendingLogin = (flags & StateBits::PendingLogin) != 0;
  std::int64_t lastChange = notation.changeTime;
  std::uint16_t activeCount = ActiveCount(notation);
  record.activeSubActionId = 0;
  record.activeSubActionOrdinal = -1;
  record.groupFailed = 0;

  const bool leader = list.IsGroupLeader(index);
  if (leader) {
    const std::uint16_t currentLine = CurrentLine(notation);
    const bool ran = FinalLine(notation) != 0 || (constrained && code == kWaitingForRestart);
    bool matched = false, anySubPending = false, subBit18 = false;
    std::uint32_t subActions = 0;
    for (std::uint32_t n = 0;; ++n) {
      const std::uint32_t at = MessageItemTable::NextValid(index, n);
      if (at >= list.Count()) break;
      ++subActions;
      AdviceItem& subItem = list.At(at);
      const NotationHandle handle(subItem);
      const NotationRecord& sub = handle.Get();
      lastChange = std::max(lastChange, sub.changeTime);
      pendingRestart |= (Flags(sub) & StateBits::PendingRestart) != 0;
      pendingLogin |= (Flags(sub) & StateBits::PendingLogin) != 0;
      if (sub.flags & kDeferred) subBit18 |= (sub.flags & kBit18) != 0;
      if (sub.flags & kPending) anySubPending = true;
      if (static_cast<std::uint32_t>(currentLine) == n + 1 && (subItem.flags & kItemAtLine)) {
        matched = true;
        record.activeSubActionId = sub.itemId;
        record.activeSubActionOrdinal = static_cast<std::int32_t>(n);
        FillLineDetails(record, sub);
      }
    }
    if (!matched && ran) {
      record.activeLineNumber = static_cast<std::uint16_t>(std::max<std::uint32_t>(subActions, 1));
      record.lastActiveLineNumber = FinalLine(notation);
      record.waitingForDownload = 0;
      record.activeSubActionId = notation.itemId;
      record.active = 1;
      record.originTarnelId = 0;
      activeCount = activeCount > 0 ? static_cast<std::uint16_t>(activeCount - 1) : 0;
      constrained = true;
      if (code != kWaitingForRestart) code = 0;
    } else {
      if (!matched) {
        FillLineDetails(record, notation);
        record.activeSubActionId = notation.itemId;
      }
      if (!matched || !ran) {
        record.groupFailed = (second & kDeferred) ? 1 : ((second & kBit14) && subBit18 ? 1 : 0);
        if ((second & kBit14) && record.contentItem.relevant && !anySubPending) record.contentItem.relevant = 0;
      }
      record.originTarnelId = 0;
      record.active = ran ? 1 : 0;
    }
  } else {
    FillLineDetails(record, notation);
  }

  record.lastChangeTime = lastChange;
  record.groupLeader = leader ? 1 : 0;
  record.pendingRestart = pendingRestart ? 1 : 0;
  record.pendingLogin = pendingLogin ? 1 : 0;
  record.activeCount = activeCount;
  record.firstActiveCount = RunCount(notation);
  record.activeStartTime = notation.actionTimes[0];
  record.lastActiveTime = notation.actionTimes[1];
  record.constrained = constrained ? 1 : 0;
  record.constraintCode = code;
  record.offerAccepted = (flags & kOfferAccepted) ? 1 : 0;
  record.persistentConstraint = notation.actionByte2;
  record.parameters = ActionParameterLookup{&FindParameter, nullptr};
  record.exitCode = static_cast<std::int32_t>(ExitCode(notation));
  record.hasExitCode = (flags & StateBits::ExitCodeValid) ? 1 : 0;
}

bool ActiveActionStateCallback(InspectorActionContext&, ActionSnapshot& record) {
  const ActiveAction* running = ActionManager::State().running;
  AdviceList* list = AdviceList::Existing();
  if (!running || !list || running->ItemIndex() >= list->Count()) return false;
  try {
    FillFor(record, running->ItemIndex());
  } catch (const std::exception&) {
    return false;
  }
  CompleteAsRunning(record, *running);
  return true;
}

bool CurrentActionStateCallback(InspectorActionContext&, ActionSnapshot& record) {
  AdviceList* list = AdviceList::Existing();
  if (!list) return false;
  std::uint32_t index = list->Position().index;
  if (index >= list->Count()) return false;
  try {
    const AdviceItem& item = list->At(index);
    // A companion item answers for the action it belongs to.
    if (static_cast<std::uint32_t>(item.itemId) & kCompanionBit)
      index = FindActionItemById((item.itemId & ~static_cast<std::uint64_t>(kCompanionBit)));
    FillFor(record, index);
  } catch (const std::exception&) {
    return false;
  }
  Complete(record);
  return true;
}

bool ActionStateByIdCallback(InspectorActionContext&, std::uint32_t idHigh, std::uint32_t idLow, ActionSnapshot& record,
                             bool (*mayContinue)()) {
  AdviceList* list = AdviceList::Existing();
  if (!list) return false;
  const std::uint64_t id = (static_cast<std::uint64_t>(idHigh) << 32) | idLow;
  const auto usable = [&](std::uint32_t index) {
    return index < list->Count() && list->At(index).itemId == id && IsUsableActionItem(index);
  };
  // The inspector may be interrupted after every twelfth item examined: a spent slice abandons
  // the evaluation (to be run again), it never makes the action unknown.
  const auto progress = [&] {
    if (++examined < 12 || !mayContinue) return true;
    examined = 0;
    if (!mayContinue()) InspectorInterrupter::Current().RestartTiming();
    return true;
  };
  try {
    std::uint32_t found = list->Count();
    if (lastFound.valid && lastFound.id == id && usable(lastFound.index)) found = lastFound.index;
    const std::uint32_t from = std::min(list->Position().index, list->Count());
    for (std::uint32_t index = from; found == list->Count() && index-- > 0;) {
      if (usable(index)) found = index;
      else if (!progress()) return false;
    }
    for (std::uint32_t index = from; found == list->Count() && index < list->Count(); ++index) {
      if (usable(index)) found = index;
      else if (!progress()) return false;
    }
    if (found == list->Count()) return false;
    lastFound = LastFound{id, found, true};
    FillFor(record, found);
  } catch (const InspectorInterruption&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  if (!record.groupLeader) Complete(record);
  return true;
}

bool ActionParameterCallback(UText name, UText& value) {
  bool secure = false;
  const ActiveAction* running = ActionManager::State().running;
  if (running && running->Parameters()) return running->Parameters()->Lookup(name, value, secure);
  const ActionParameterTable* evaluated = ActionManager::State().evaluatedParameters;
  return evaluated && evaluated->Lookup(name, value, secure);
}

void FillActionFacet(InspectorActionContext& facet) {
  facet.GetActiveAction = &ActiveActionStateCallback;
  facet.GetCurrentAction = &CurrentActionStateCallback;
  facet.FindActionById = &ActionStateByIdCallback;
}

void InstallAgentActionFacet() { VantorContext::InstallActionFacetFiller(&FillActionFacet); }
