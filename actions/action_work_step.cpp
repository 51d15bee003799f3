// The action phase of the service loop: the restart-only step, the running action's slice and
// its completion, the logout delay, and the budgeted scan of the relevant-action list.
#include "actions/action_work_step.h"

#include <thread>

#include "actions/action_constraint_codes.h"
#include "actions/action_download_step.h"
#include "actions/action_housekeeping.h"
#include "actions/action_wait_host.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/action_entry_list.h"
#include "actions/computer_restart.h"
#include "actions/content_action_evaluation.h"
#include "actions/setting_notices.h"
#include "actions/action_ui_state.h"
#include "actions/downloads/download_manager.h"
#include "agent/context/power_history.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/self_imposed_restart.h"
#include "agent/core/service_run_state.h"
#include "crypto/crypto_module.h"
#include "crypto/openssl/crypto_module_state.h"
#include "data/url/url_info.h"
#include "relevance/engine/inspector_caches.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/stopwatch.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/site.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

namespace AN = ActionNotation;

constexpr std::uint32_t kRetryHashMismatchOption = 46;
constexpr std::uint32_t kScanFlagBit7 = 0x80;
constexpr std::uint32_t kScanFlagBit20 = 0x100000;
constexpr std::uint16_t kContentKindBits = 0x00F8;
constexpr std::uint16_t kActionKindBit = 0x0010;
constexpr std::uint16_t kHeldKindBits = 0x0008 | 0x0040;
constexpr std::uint16_t kAccepted = 0x0100;
constexpr std::uint8_t kCancelledByUser = 219;
constexpr std::uint8_t kHashMismatch = 236;

ActionPhaseServices& NeutralServices() {
  static ActionPhaseServices services;
  return services;
}
ActionPhaseServices* installedServices = nullptr;

void ClearListedMark(AdviceItem& item) { item.flagsByte &= static_cast<std::uint8_t>(~AdviceItem::kListedMark); }

void Post(UIDataHolder message) { PostUIMessage(message); }

// The restart command a notation's pending-restart flags stand for.
std::int32_t PendingRestartCommand(std::uint16_t flags) {
  if (!(flags & AN::StateBits::Bit12)) return 0;
  return (flags & AN::StateBits::Bit13) ? 28 : 29;
}

// The item of a group member's leader, or the item itself.
std::uint32_t TopItemIndex(AdviceList& list, std::uint32_t index) {
  return (list.At(index).flags & AN::ItemBits::Group) ? list.GroupLeader(index) : index;
}

void MarkPendingRestart(AdviceList& list, std::uint32_t index, std::int32_t command) {
  NotationHandle handle(list.At(TopItemIndex(list, index)));
  NotationRecord& record = handle.GetForChange();
  std::uint16_t flags = static_cast<std::uint16_t>(AN::Flags(record) | AN::StateBits::Bit12);
  if (command == 28)
    flags = static_cast<std::uint16_t>(flags | AN::StateBits::Bit13);
  else
    flags = static_cast<std::uint16_t>(flags & ~AN::StateBits::Bit13);
  AN::Flags(record) = flags;
  AN::ScheduledStartTime(record) = 0;
}

// The running action's slice; when it has finished, its end.
void StepActiveAction(InspectorContext* /*context*/, std::int64_t /*budget*/, ServiceRunState& record) {
  ActionManager::SharedState& shared = ActionManager::State();
  ActiveAction* action = shared.running;
  action->Step();
  ClientCpuBudget::Check();
  // Finished is the action's ended flag: an action made in its ended form (a script that failed
  // before it ran) is never complete in the stopping sense, yet ends at its first step.
  if (!action->Ended()) return;

  ActionPhaseServices& services = TheActionPhaseServices();
  services.NoteActionCompleted();
  const std::uint64_t id = action->ActionId();
  const std::uint32_t index = action->ItemIndex();
  EmitActionDebugMessage(static_cast<std::int64_t>(id), UText("DoWork: Action completed."));
  const std::int32_t command = action->RestartCommand();
  const bool delayGiven = command != 0 && action->RestartDelayGiven();
  const std::uint32_t delay = delayGiven ? action->RestartDelaySeconds() : 0;
  const bool skipRestart = action->SkipRestart();
  const std::uint8_t handedOn = action->HandOn();
  TheRestartRequest().restartDelayGiven = delayGiven;
  TheRestartRequest().restartDelaySeconds = delay;

  if (std::this_thread::get_id() != ActionManager::WorkStep().mainThread) throw ActionStepOffMainThread();
  {
    ReentrantMutexGuard guard(record.lock);
    record.quietMode = 0;
    record.actionBusy = 0;
    record.actionIdKnown = 0;
    record.actionId = 0;
  }
  ActionManager::ResumeActiveAction(false, id);
  ClientCpuBudget::Check();

  AdviceList* list = AdviceList::Existing();
  if (command != 0 && !skipRestart && list && index < list->Count()) {
    MarkPendingRestart(*list, index, command);
    RecordRestartMarker();
    ActionEvaluationRequest request;
    request.itemIndex = index;
    request.actionId = id;
    request.restartCommand = command;
    request.forced = delayGiven;
    request.delaySeconds = delay;
    request.completedFlag = handedOn == 0 ? 1 : 0;
    bool removeEntry = false;
    services.EvaluateActionState(request, removeEntry);
  }

  if (!services.FipsModeRequired() && services.FipsModeFlag() != ActionManager::WorkStep().fipsModeAtActionStart &&
      !services.StartSelfImposedRestart()) {
    ControlManager::Instance().RequestStop(28);
  }
  if (services.TakeMastheadEncodingChanged() && !services.StartSelfImposedRestart()) {
    LogMessage(UText("Unable to restart to accept new masthead transcoder settings - continuing with existing settings"));
  }
}

// A group item whose leader is not itself a member of a group: the listed entry of a group is
// its leader's (the outermost group item, which is its own leader).
bool IsSecondKind(AdviceList& list, std::uint32_t index) {
  const AdviceItem& item = list.At(index);
  if (!(item.flags & AN::ItemBits::Group)) return false;
  try {
    return !list.IsGroupMember(list.GroupLeader(index));
  } catch (const NoGroupLeader&) {
    return false;
  }
}

// A group that lost its relevance while a sub-action ran ends; the client forgets both kinds.
void WithdrawIrrelevant(AdviceList& list, std::uint32_t index, bool secondKind) {
  AdviceItem& item = list.At(index);
  NotationHandle handle(item);
  if (secondKind && AN::FinalLine(handle.Get()) != 0) {
    ActionLogMessage(ActionIdAndGroupLeader(index), UText("ending group action (no longer relevant)"));
    NotationRecord& record = handle.GetForChange();
    const std::uint8_t code = AN::ConstraintCode(record);
    if (!IsLastingFailureCode(code)) {
      AN::ConstraintCode(record) = 0;
      AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~AN::StateBits::Constrained);
    }
    AN::FinalLine(record) = 0;
    AN::ScheduledStartTime(record) = 0;
    ActionManager::NotifyUIMessage(item.itemId);
  }
  if (item.flags & NotationFlags::Offer) Post(std::make_unique<UIRemoveOfferData>(item.itemId));
  if (AN::ActiveCount(handle.Get()) == 0) Post(std::make_unique<UIRemoveActionData>(item.itemId));
}

// An entry the user answered OK (notation flag 0x0200) that is not constrained is still to run.
bool AnsweredActionUnfinished() {
  AdviceList* list = AdviceList::Existing();
  if (!list) return false;
  for (const ActionEntry& entry : ActionList::Instance().All()) {
    if (entry.itemIndex >= list->Count()) continue;
    NotationHandle handle(list->At(entry.itemIndex));
    const std::uint16_t flags = AN::Flags(handle.Get());
    if ((flags & 0x0200) && !(flags & AN::StateBits::Constrained)) return true;
  }
  return false;
}

// The last enabled item with the id, in a site whose actions are enabled, asks for a restart.
bool RestartActionIdValid(std::uint64_t id) {
  AdviceList* list = AdviceList::Existing();
  if (!list) return false;
  bool valid = false;
  for (std::uint32_t i = 0; i < list->Count(); ++i) {
    AdviceItem& item = list->At(i);
    if (item.itemId != id || !SiteAllowsActions(item) || !list->IsItemEnabled(item, i)) continue;
    valid = (item.flags & (0x100u | 0x1000u)) == (0x100u | 0x1000u);
  }
  return valid;
}

// The user is asked anew about the restart the action asked for.
void AskAgainAboutRestart(std::uint64_t id, std::int32_t command) {
  std::uint32_t index = 0;
  try {
    index = FindActionItemById(id);
  } catch (const NoSuchAction&) {
    return;
  }
  ActionEvaluationRequest request;
  request.itemIndex = index;
  request.actionId = id;
  request.restartCommand = command;
  request.askAgain = true;
  bool removeEntry = false;
  TheActionPhaseServices().EvaluateActionState(request, removeEntry);
}

// A forced restart given up: the action's item (its group leader's, where the request was put)
// no longer asks for the command, and stays constrained waiting for a restart, as an attempt
// that left the computer up is at the next start.
void DropPendingRestartCommand(std::uint64_t id) {
  std::uint32_t index = 0;
  try {
    index = FindActionItemById(id);
  } catch (const NoSuchAction&) {
    return;
  }
  NotationHandle handle(AdviceList::Instance().At(index));
  NotationRecord& record = handle.GetForChange();
  AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~(AN::StateBits::Bit12 | AN::StateBits::Bit13));
}

// The re-check of a waiting entry as the work step can answer it. What it cannot tell frees
// the action: the evaluation then decides afresh.
class WorkStepWaitHost : public ActionWaitHost {
 public:
  InspectorContext* SiteContext(Site&, std::uint64_t) override { return ActionManager::WorkStep().context; }
  std::int64_t ApparentServerTime() override { return ClockShiftTracker::Instance().ApparentServerTime(); }
  bool CurrentRelayMatchesSeekList() override { return RelaySelectionTriggers::Instance().CurrentRelayMatchesSeekList(); }
  bool HasPendingRestart() override { return TheRestartRequest().restartRequested; }
  // A site carries one name here, which serves as its second name too; it is ready while it is
  // evaluated.
  bool ReadySiteWithSecondaryName(UText name) override {
    for (Site* site = SiteList::Head(); site; site = site->Next())
      if (UTextEqualsIgnoringCase(UText(site->Name()), name)) return site->EvaluationMarked();
    return false;
  }
  bool SiteGathersFromSupportSite(UText siteName) override {
    const Site* site = SiteList::FindByName(siteName);
    return site && URLInfo::Compare(UText(site->URL()), UText(ClientSettings::GetSupportSiteGatherUrl()));
  }
  bool SupportSiteSettingFlag() override { return false; }
  bool DownloadsPending(std::uint64_t actionId) override {
    AdviceList* list = AdviceList::Existing();
    std::uint32_t index = 0;
    try {
      index = FindActionItemById(actionId);
    } catch (const NoSuchAction&) {
      return false;
    }
    const Site* site = list->At(index).file ? list->At(index).file->site : nullptr;
    std::uint32_t interval = 0, count = 0;
    const DownloadStatus status = ClientDownloadManager::Instance().CheckDownloadStatus(
        actionId, UText(site ? site->Name() : std::string()), interval, count, false);
    return status == DownloadStatus::Downloading || status == DownloadStatus::Waiting;
  }
  std::uint32_t ContentFlags(std::uint64_t actionId) override {
    try {
      NotationHandle handle(AdviceList::Instance().At(FindActionItemById(actionId)));
      return AN::Flags(handle.Get());
    } catch (const NoSuchAction&) {
      return 0;
    }
  }
  bool ManagerKeepsWaiting(std::int32_t, UText, std::uint64_t) override { return false; }
  bool InsideWorkStep() override { return inside; }
  void BeginIdleWork() override {}
  bool DoWork(std::int64_t) override { return false; }
  void EndIdleWork() override {}

  bool inside = false;
};

enum class EntryOutcome { Next, EndStep, Evaluated };

EntryOutcome ScanEntry(ActionList::Entries::iterator it, std::uint64_t actionId) {
  ActionEntry& entry = *it;
  AdviceList* list = AdviceList::Existing();
  if (!list || entry.itemIndex >= list->Count()) {
    ActionManager::RemoveListEntry(it);
    return EntryOutcome::Next;
  }
  const std::uint32_t index = entry.itemIndex;
  AdviceItem& item = list->At(index);
  if (!(item.flags & AN::ItemBits::Action) || !SiteAllowsActions(item)) {
    ClearListedMark(item);
    ActionManager::RemoveListEntry(it);
    return EntryOutcome::Next;
  }
  const bool firstKind = (item.flags & AN::ItemBits::Leaf) != 0;
  const bool secondKind = !firstKind && IsSecondKind(*list, index);
  if (!firstKind && !secondKind) {
    ActionManager::RemoveListEntry(it);
    return EntryOutcome::Next;
  }
  if (ActionEntryList::Instance().HasEntryFor(entry.actionId) && (!item.file || item.file->ItemsReadable())) {
    RelevanceResult result;
    EvaluateRelevantMessage(result, index, item);
    list->UpdateItemRelevance(item, index, result, false);
  }

  std::uint16_t flags = 0;
  std::uint8_t code = 0;
  bool ran = false;
  bool groupRunning = false;
  {
    NotationHandle handle(item);
    NotationRecord& record = const_cast<NotationRecord&>(handle.Get());
    flags = AN::Flags(record);
    code = AN::ConstraintCode(record);
    ran = AN::HasHadItsRuns(flags, item.flags);
    // A running group is left as it is until its members are through.
    groupRunning = secondKind && AN::FinalLine(record) != 0;
  }
  const bool relevant = (item.flags & NotationFlags::Relevant) != 0;
  if (relevant && ran && !groupRunning && !(flags & AN::StateBits::Bit12)) {
    ActionManager::RemoveListEntry(it);
    return EntryOutcome::Next;
  }
  if (!relevant && !(flags & AN::StateBits::Bit12)) {
    WithdrawIrrelevant(*list, index, secondKind);
    ClearListedMark(item);
    ActionManager::RemoveListEntry(it);
    return EntryOutcome::Next;
  }

  const bool constrained = (flags & AN::StateBits::Constrained) != 0;
  ActionPhaseServices& services = TheActionPhaseServices();
  if (entry.skip) return EntryOutcome::Next;
  if (services.RestartRequested() && secondKind && constrained && code == AN::kWaitingForRestart)
    return EntryOutcome::Next;
  if (actionId != 0 && entry.actionId != actionId) return EntryOutcome::Next;
  if (!(item.flags & kScanFlagBit20)) return EntryOutcome::Next;
  if (ActionList::Instance().FirstScanPending() && !(item.flags & kScanFlagBit7)) return EntryOutcome::Next;
  std::uint8_t flagged = 0;
  if (actionId != 0) {
    flagged = entry.flagged;
    entry.flagged = 0;
  }
  if (firstKind && (flags & kContentKindBits) && !(flags & kActionKindBit)) {
    ActionManager::RemoveListEntry(it);
    return EntryOutcome::Evaluated;
  }

  if (flags & kHeldKindBits) return EntryOutcome::Evaluated;
  if (constrained && IsFinalConstraintCode(code)) return EntryOutcome::Evaluated;
  if (constrained && code == kHashMismatch && !GetBoolClientOption(kRetryHashMismatchOption))
    return EntryOutcome::Evaluated;
  const bool isOffer = (item.flags & NotationFlags::Offer) != 0;
  if (constrained && code == kCancelledByUser && !(isOffer && !(flags & kAccepted))) return EntryOutcome::Evaluated;
  if (services.HeldBackByStepRecord(entry)) return EntryOutcome::Evaluated;

  const bool offerWaiting = isOffer && constrained && code == 0;
  ActionManager::WorkStepState& step = ActionManager::WorkStep();
  if (ControlManager::Instance().IsChildUIAccelerated() && !offerWaiting && !entry.exempt &&
      step.childUiLimiter->ShouldSkip()) {
    if (GetDebugMessageLevel() > 9999)
      EmitVerboseMessage(UText("Skipping action " + std::to_string(entry.actionId) + " for child UI acceleration."));
    return EntryOutcome::Evaluated;
  }
  ActionEvaluationRequest request;
  request.itemIndex = index;
  request.actionId = entry.actionId;
  request.restartCommand = PendingRestartCommand(flags);
  request.flagged = flagged;
  request.entry = &entry;
  bool removeEntry = false;
  const bool ended = services.EvaluateActionState(request, removeEntry);
  if (removeEntry) {
    ClearListedMark(item);
    ActionManager::RemoveListEntry(it);
  }
  return ended ? EntryOutcome::EndStep : EntryOutcome::Evaluated;
}

void Scan(std::uint64_t actionId, std::int64_t budget) {
  ActionManager::WorkStepState& step = ActionManager::WorkStep();
  if (!step.childUiLimiter)
    step.childUiLimiter = std::make_unique<ChildUIAcceleration>("action", 100, 5, step.limiterClock);
  Stopwatch watch;
  watch.Start();
  ControlManager& control = ControlManager::Instance();
  if (!control.IsChildUIAccelerated() && step.childUiLimiter->SkipCount() != 0) {
    step.childUiLimiter->Reset();
    EmitAccelerationDebugMessage(UText("Resuming normal action processing (child UI acceleration ended)."));
  }

  ActionList& list = ActionList::Instance();
  ActionList::Entries::iterator& cursor = list.Cursor();
  if (actionId != 0) cursor = list.All().begin();
  // The actions' constraints are judged against the computer as it is now.
  if (cursor != list.All().end()) ExpireInspectorCaches(AdviceListHooks::Instance().EvaluationContext(), 0);
  while (cursor != list.All().end()) {
    if (control.IsStopping()) return;
    const ActionList::Entries::iterator it = cursor++;
    step.currentActionIndex = it->itemIndex;
    const bool target = actionId != 0 && it->actionId == actionId;
    const EntryOutcome outcome = ScanEntry(it, actionId);
    if (outcome == EntryOutcome::EndStep) return;
    // An evaluation that registered a restart (a group's own, or one taken up again) leaves the
    // rest of the list until the restart-only state ends: an action taken now would sit there
    // unstepped, with the computer going down under it. The scan then goes on from here.
    if (ActionManager::State().restartOnly) return;
    if (target) {
      cursor = list.All().begin();
      return;
    }
    if (actionId == 0 && watch.Elapsed() > budget) return;
  }
  cursor = list.All().begin();
  list.SetFirstScanPending(false);
  if (TheActionPhaseServices().RestartRequested()) TheActionPhaseServices().EnterRestartOnlyAtScanEnd();
}

}  // namespace

bool ActionPhaseServices::EvaluateActionState(const ActionEvaluationRequest& request, bool& removeEntry) {
  return ActionManager::EvaluateListedAction(request, removeEntry);
}
bool ActionPhaseServices::RestartRequested() { return TheRestartRequest().restartRequested; }
void ActionPhaseServices::RunRestartOnlyStep(ServiceRunState& record) { ::RunRestartOnlyStep(record); }
void ActionPhaseServices::EnterRestartOnlyAtScanEnd() { ::EnterRestartOnlyAtScanEnd(AnsweredActionUnfinished()); }
void ActionPhaseServices::RegisterAnsweredRestart(std::int32_t command, std::uint64_t actionId, bool forced) {
  ::RegisterAnsweredRestart(command, actionId, forced);
}
void ActionPhaseServices::EndActionAfterUserResponse(std::uint64_t, std::uint32_t itemIndex) {
  ContentActionFieldServices fields;
  ActionManager::EndActionAfterUserResponse(ActionManager::UserResponseRecord{itemIndex, nullptr}, fields);
}
bool ActionPhaseServices::HeldBackByStepRecord(ActionEntry& entry) {
  ActionConstraintStatus& status = entry.constraintStatus;
  // The evaluation held the action for a restart or a login: it waits on its notation's flag.
  const std::int32_t reason = entry.stepRecord.reasonCode;
  if (status.waitCode == 0 && (reason == static_cast<std::int32_t>(ActionWaitCode::ContentFlag2) ||
                               reason == static_cast<std::int32_t>(ActionWaitCode::ContentFlag4))) {
    status.waitCode = reason;
    status.actionId = entry.actionId;
  }
  // A download over the size limit waits until the limit changes: its step record names the
  // limit it was over. Its hold lasts as long as that record.
  constexpr auto kSizeLimited = static_cast<std::int32_t>(ActionWaitCode::RelayAffiliation);
  const bool sizeLimited = entry.stepRecord.statusCode == DownloadStepStatus::SizeLimited;
  if (sizeLimited && (status.waitCode == 0 || status.waitCode == kSizeLimited)) {
    status.waitCode = kSizeLimited;
    status.actionId = entry.actionId;
    status.siteName = entry.stepRecord.command;
  } else if (!sizeLimited && status.waitCode == kSizeLimited) {
    status.Reset();
  }
  WorkStepWaitHost host;
  host.inside = true;
  if (status.IsStillBlocked(host)) return true;
  // Freed: the next evaluation judges the action under the limit as it is now.
  if (sizeLimited) entry.stepRecord.Reset();
  // A download step that asked to be tried again later (a disk limit, a hash mismatch) waits
  // until its retry relevance holds.
  ActionStepRecord& record = entry.stepRecord;
  if (record.retry && !record.detail.empty()) {
    ContentActionFieldServices fields;
    if (!fields.EvaluateConstraint(UText(record.detail), entry.actionId, UText())) return true;
    record.retry = false;
  }
  if (reason == static_cast<std::int32_t>(ActionWaitCode::ContentFlag2) ||
      reason == static_cast<std::int32_t>(ActionWaitCode::ContentFlag4))
    entry.stepRecord.reasonCode = 0;
  return false;
}
void ActionPhaseServices::NoteActionCompleted() { EvaluationManager::NoteActionCompleted(); }
bool ActionPhaseServices::StartSelfImposedRestart() { return StartSelfImposedClientRestart(); }
bool ActionPhaseServices::FipsModeRequired() {
  return ReadFipsModeSetting(false) == ConfiguredFipsMode::EnabledBySetting && IsFIPSModeEnabled();
}
bool ActionPhaseServices::FipsModeFlag() { return CryptoModuleStatus::FipsModeFlag(); }
bool ActionPhaseServices::TakeMastheadEncodingChanged() {
  bool& changed = ClientSettings::GetSharedValues().mastheadEncodingChanged;
  const bool was = changed;
  changed = false;
  return was;
}
// The user's activity goes to the tracker the evaluation context was given, while there is one.
void ActionPhaseServices::PostPowerEvent(std::uint32_t event, std::int64_t time, std::uint32_t value) {
  PowerHistory* history = TheClientEvaluationContext().PowerHistoryLogger();
  if (!history) return;
  const auto session = static_cast<std::int32_t>(value);
  switch (event) {
    case PowerEventCode::UserActive:
      return history->PostActivityEvent101(time, session);
    case PowerEventCode::UserIdle:
      return history->PostActivityEvent102(time, session);
    case PowerEventCode::LogOn:
      return history->PostActivityEvent103(time, session);
    case PowerEventCode::LogOff:
      return history->PostActivityEvent104(time, session);
    default:
      return;
  }
}
std::int64_t ActionPhaseServices::Now() { return LocalMicrosecondsNow(); }

ActionPhaseServices& TheActionPhaseServices() { return installedServices ? *installedServices : NeutralServices(); }
void InstallActionPhaseServices(ActionPhaseServices* services) { installedServices = services; }

void InstallWorkStepRestartHooks() {
  TheRestartHooks().actionIdValid = RestartActionIdValid;
  TheRestartHooks().askAgain = AskAgainAboutRestart;
  TheRestartHooks().abandoned = DropPendingRestartCommand;
}

namespace ActionManager {

WorkStepState& WorkStep() {
  static WorkStepState state;
  return state;
}

ActionList::Entries::iterator RemoveListEntry(ActionList::Entries::iterator entry) {
  const ActionList::Entries::iterator next = std::next(entry);
  CancelActionDownloads(entry);
  return next;
}

void DoWork(InspectorContext* context, std::uint64_t actionId, std::int64_t budget, ServiceRunState& record) {
  ClearKeptEndRecord();
  SharedState& shared = State();
  ActionPhaseServices& services = TheActionPhaseServices();
  struct Inside {
    bool& flag;
    const bool was;
    explicit Inside(bool& f) : flag(f), was(f) { flag = true; }
    ~Inside() { flag = was; }
  } inside(WorkStep().inside);
  WorkStep().loopRecord = &record;
  WorkStep().context = context;
  if (shared.logoutDelayActive) {
    ReentrantMutexGuard guard(record.lock);
    record.moreWork = 1;
  }
  if (shared.restartOnly) {
    services.RunRestartOnlyStep(record);
    return;
  }
  if (shared.running) {
    StepActiveAction(context, budget, record);
    return;
  }
  HandleUIAnswers();
  ForgetActionsThatLeft();
  if (shared.logoutDelayActive && services.Now() >= shared.logoutDelayEnd) {
    shared.logoutDelayActive = false;
    ReentrantMutexGuard guard(record.lock);
    record.moreWork = 0;
  }
  Scan(actionId, budget);
}

std::uint64_t ReapFinishedDownload() {
  if (State().running) return 0;
  std::uint64_t actionId = 0;
  bool reaped = false;
  ClientDownloadManager::Instance().ServiceJobs(actionId, reaped);
  if (!reaped) return 0;
  ActionEntryList& pending = ActionEntryList::Instance();
  if (actionId != 0) {
    EmitActionDebugMessage(static_cast<std::int64_t>(actionId), UText("Download manager finished with this download."));
    pending.RemoveById(actionId);
  }
  pending.RemoveUnmarked();
  return actionId;
}

namespace {

// The work step as report building runs it: from the head of the list, the scan position put
// back afterwards.
class IdleStepHost final : public WorkStepWaitHost {
 public:
  explicit IdleStepHost(InspectorContext* context) : context_(context) {}
  // A report built from within the work step (the restart-only step's) must not scan again;
  // nor one built before the service loop's first call.
  bool InsideWorkStep() override { return State().restartOnly || !WorkStep().loopRecord || WorkStep().inside; }
  void BeginIdleWork() override {
    ActionList& list = ActionList::Instance();
    const ActionList::Entries::iterator saved = list.Cursor();
    list.Cursor() = list.All().begin();
    list.SavedCursor() = saved;
  }
  // A running action asks for a follow-up.
  bool DoWork(std::int64_t budget) override {
    ActionManager::DoWork(context_, 0, budget, *WorkStep().loopRecord);
    return State().running != nullptr;
  }
  void EndIdleWork() override { ActionList::Instance().Cursor() = ActionList::Instance().SavedCursor(); }

 private:
  InspectorContext* context_;
};

}  // namespace

void DoWorkIfIdle(InspectorContext* context) {
  IdleStepHost host(context);
  ::DoWorkIfIdle(host);
}

}  // namespace ActionManager
