// The answers of the user-interface client: offers and action requests answered, reminders, the
// user's logins and logouts, page requests, activity, and changes of an action's constraint.
// Each message is handled on its own; a failure or an action not found ends that message only.
#include <string>

#include "actions/action_history_db.h"
#include "actions/action_housekeeping.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_work_step.h"
#include "actions/dashboard_hooks.h"
#include "actions/ssa_offer_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "settings/debug_messages.h"
#include "sites/content/advice_list.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

namespace AN = ActionNotation;

constexpr std::uint8_t kUIError = 225;
constexpr std::uint8_t kRestartCancelled = 221;
constexpr std::uint8_t kCancelled = 219;
constexpr std::uint16_t kAccepted = 0x0100;
constexpr std::uint16_t kAnsweredOk = 0x0200;
constexpr std::uint16_t kRetry = 0x8000;
constexpr std::uint8_t kRanBefore = 6;
constexpr std::uint32_t kMarkBit21 = 21;

// An action the message names that is not there ends the handling without a log line.
struct ActionNotFound {};

AdviceItem& ItemAt(std::uint32_t index) {
  AdviceList* list = AdviceList::Existing();
  if (!list || index >= list->Count()) throw ActionNotFound();
  return list->At(index);
}

ActionEntry& ListedEntry(std::uint64_t id) {
  try {
    return ActionList::Instance().FindActionEntry(id);
  } catch (const RelevantActionNotFound&) {
    throw ActionNotFound();
  }
}

// The item of a relevant action (`mayScan`: also one missing from the list).
std::uint32_t RelevantItem(std::uint64_t id, bool clearSkip, std::uint8_t flagged, bool mayScan) {
  AdviceItem* item = nullptr;
  std::uint32_t index = 0;
  if (!ActionList::Instance().GetRelevantActionItem(id, clearSkip, flagged, mayScan, item, index)) throw ActionNotFound();
  return index;
}

void SetConstrained(NotationRecord& record, std::uint8_t code) {
  AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) | AN::StateBits::Constrained);
  AN::ConstraintCode(record) = code;
}

void ClearConstrained(NotationRecord& record) {
  AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~AN::StateBits::Constrained);
  AN::ConstraintCode(record) = 0;
}

void SetFlags(NotationRecord& record, std::uint16_t set, std::uint16_t clear = 0) {
  AN::Flags(record) = static_cast<std::uint16_t>((AN::Flags(record) | set) & ~clear);
}

// The failure a client reported: logged, and the action constrained with 225 and the error.
void RecordUIError(std::uint32_t index, std::uint64_t id, std::int32_t error, ActionStepRecord* stepRecord) {
  ActionManager::LogUIError(ActionIdAndGroupLeader(index), error);
  NotationHandle handle(ItemAt(index));
  SetConstrained(handle.GetForChange(), kUIError);
  if (stepRecord) {
    stepRecord->reasonCode = kUIError;
    stepRecord->detail = std::to_string(error);
    stepRecord->actionId = id;
  }
}

void RecordUserResponse(std::uint64_t id, const NotationRecord& record, std::int32_t response, UText user) {
  ActionHistoryDB* db = SharedActionHistoryForWriting();
  if (!db) return;
  const std::uint32_t total = AN::ActiveCount(record) + (AN::FinalLine(record) == 0 ? 1u : 0u);
  try {
    db->RecordUserResponse(static_cast<std::int64_t>(id), total, response, user.ToStdString());
    SharedActionHistoryWritten();
  } catch (const std::exception& failure) {
    // The history is a convenience: the answer counts without it.
    GoOnWithoutSharedActionHistory(failure);
  }
}

void HandleOffer(UIOfferData& offer) {
  ActionEntry& entry = ListedEntry(offer.id);
  entry.skip = false;
  entry.exempt = offer.fromChildUI;
  const std::uint32_t index = entry.itemIndex;
  AdviceItem& item = ItemAt(index);
  if (offer.deliveryFailed != 0) {
    RecordUIError(index, offer.id, static_cast<std::int32_t>(offer.deliveryFailed), &entry.stepRecord);
  } else if (offer.accepted) {
    EmitDebugMessage(UText("Offer accepted by user"));
    // Its download step verifies the files at the pace of a user who waits for them.
    entry.offerTaken = true;
    {
      NotationHandle handle(item);
      NotationRecord& record = handle.GetForChange();
      SetFlags(record, kAccepted);
      if (!(item.flags & (1u << kMarkBit21))) item.SetNotationFlag(kMarkBit21, true);
      ClearConstrained(record);
      SetFlags(record, AN::StateBits::Running);
      TheSSAOfferManager().OfferAccepted(nullptr, index);
      RecordUserResponse(offer.id, record, 0, offer.respondingUser.AsUText());
    }
    TheActionPhaseServices().EndActionAfterUserResponse(offer.id, index);
  }
  ResetCompanionGuards(index, offer.id);
  RelaySelectionTriggers::SaveChangedSites();
}

bool IsRestartRequest(const UIActionData& action) {
  return action.actionKind == static_cast<std::uint32_t>(PostActionCommand::kRestart) ||
         action.actionKind == static_cast<std::uint32_t>(PostActionCommand::kShutdown);
}

void HandleAction(UIActionData& action) {
  const bool restart = IsRestartRequest(action);
  const std::uint32_t index = RelevantItem(action.id, true, action.redeliver ? 1 : 0, restart);
  AdviceItem& item = ItemAt(index);
  ActionEntry* entry = nullptr;
  try {
    entry = &ActionList::Instance().FindActionEntryAt(index, action.id);
  } catch (const RelevantActionNotFound&) {
    // A restart request found in the item table has no entry.
  }
  if (action.failure != 0) {
    RecordUIError(index, action.id, action.failure, entry ? &entry->stepRecord : nullptr);
    return;
  }
  if (action.cancelled || action.declined) {
    ActionManager::MarkActionStateDirty();
    EmitDebugMessage(UText("Action cancelled by user"));
    {
      NotationHandle handle(item);
      NotationRecord& record = handle.GetForChange();
      SetFlags(record, AN::StateBits::Running);
      if (restart) {
        SetConstrained(record, kRestartCancelled);
        SetFlags(record, 0, AN::StateBits::Bit12 | AN::StateBits::Bit13);
      } else {
        if (item.flags & NotationFlags::Offer) SetFlags(record, 0, kAccepted);
        SetConstrained(record, kCancelled);
        RecordUserResponse(action.id, record, 1, action.respondingUser.AsUText());
      }
    }
    ResetCompanionGuards(index, action.id);
    return;
  }
  if (!action.accepted) return;
  {
    NotationHandle handle(item);
    SetFlags(handle.GetForChange(), AN::StateBits::Running);
  }
  if (restart) {
    TheActionPhaseServices().RegisterAnsweredRestart(static_cast<std::int32_t>(action.actionKind), action.id,
                                                     action.forceRun);
    return;
  }
  if (action.groupFilterSatisfied) {
    if (entry) {
      entry->groupFilterTime = TheActionPhaseServices().Now();
      entry->groupFilterMark = true;
    }
    EmitDebugMessage(UText("Action group filter satisfied"));
    return;
  }
  EmitDebugMessage(UText("Action OK with user"));
  {
    NotationHandle handle(item);
    NotationRecord& record = handle.GetForChange();
    SetFlags(record, kAnsweredOk);
    if (!(action.respondingUser.IsEmpty() && action.noUserInterface))
      RecordUserResponse(action.id, record, 0, action.respondingUser.AsUText());
  }
  TheActionPhaseServices().EndActionAfterUserResponse(action.id, index);
}

void HandleSetRunAt(UISetRunAtTimeData& message) {
  const std::uint32_t index = RelevantItem(message.actionId, false, 0, false);
  NotationHandle handle(ItemAt(index));
  AN::ScheduledStartTime(handle.GetForChange()) = message.runAt;
}

void HandleChangeConstraint(UIChangeActionConstraintData& message) {
  if (message.actionKind != 0) return;
  const std::uint32_t index = RelevantItem(message.actionId, false, 0, false);
  {
    NotationHandle handle(ItemAt(index));
    NotationRecord& record = handle.GetForChange();
    SetConstrained(record, message.constraint);
    SetFlags(record, AN::StateBits::Running);
  }
  ActionManager::MarkActionStateDirty();
}

void HandleRetry(UIActionRetryData& message) {
  if (!TheSSAOfferManager().IsEnabled()) return;
  ActionEntry& entry = ListedEntry(message.actionId);
  NotationHandle handle(ItemAt(entry.itemIndex));
  const NotationRecord& current = handle.Get();
  if (!(AN::Flags(current) & AN::StateBits::Constrained) || current.actionByte1 != kRanBefore) return;
  entry.skip = false;
  entry.exempt = true;
  SetFlags(handle.GetForChange(), kRetry);
}

// The numbers a failure is logged with are the channel's code and the system's error number;
// the attempt count only tells whether this was the last try.
UILaunchStatus LaunchOf(const UIUserLoginData& login) {
  UILaunchStatus launch;
  launch.status = static_cast<std::int32_t>(login.status);
  launch.code = static_cast<std::int32_t>(login.status);
  launch.detail = static_cast<std::int32_t>(login.systemError);
  launch.finalAttempt = login.attempts >= 2;
  launch.retrying = login.preStartFailure != 0;
  return launch;
}

// The last page request of the pass.
struct PageRequest {
  bool present = false;
  std::string href;
  std::string tabId;
  std::uint32_t clientId = 0;
};

void Handle(UIData& message, PageRequest& page) {
  ActionPhaseServices& services = TheActionPhaseServices();
  switch (static_cast<UIKind>(message.kind)) {
    case UIKind::Offer:
      return HandleOffer(UIDataCast<UIOfferData>(message));
    case UIKind::Action:
      return HandleAction(UIDataCast<UIActionData>(message));
    case UIKind::RemindTime:
      return ClientSettings::SetPostponedActionRemindTime(UIDataCast<UIRemindTimeData>(message).remindTime.ToMicroseconds());
    case UIKind::RemindInterval:
      return ClientSettings::SetPostponedActionRemindIntervalSeconds(
          static_cast<std::uint32_t>(UIDataCast<UIRemindIntervalData>(message).remindInterval / 1000000));
    case UIKind::SetRunAtTime:
      return HandleSetRunAt(UIDataCast<UISetRunAtTimeData>(message));
    case UIKind::LoadRequest: {
      UILoadRequestData& load = UIDataCast<UILoadRequestData>(message);
      page.present = true;
      page.href = load.href.AsUText().ToStdString();
      page.tabId = load.tabId.AsUText().ToStdString();
      page.clientId = load.clientId;
      return;
    }
    case UIKind::UserLogout:
      UIDataCast<UIUserLogoutData>(message);
      return ActionManager::StartLogoutDelay(services.Now());
    case UIKind::UserLogin: {
      UIUserLoginData& login = UIDataCast<UIUserLoginData>(message);
      return LogMessage(UText(ActionManager::FormatUILaunchStatus(LaunchOf(login), login.userName.AsUText(), true)));
    }
    case UIKind::SessionError: {
      UISessionErrorData& login = UIDataCast<UISessionErrorData>(message);
      return LogMessage(UText(ActionManager::FormatUILaunchStatus(LaunchOf(login), login.userName.AsUText(), false)));
    }
    case UIKind::ErrorMessage: {
      UIErrorMessageData& error = UIDataCast<UIErrorMessageData>(message);
      const std::string text = error.debugString.AsUText().ToStdString();
      if (error.errorCode == 1) LogMessage(UText("UI FontError -- " + text));
      if (error.errorCode == 2) LogMessage(UText("TranscodeError -- " + text));
      return;
    }
    case UIKind::ActivityTracking: {
      UIActivityTracking& activity = UIDataCast<UIActivityTracking>(message);
      if (activity.eventType == 101 || activity.eventType == 102)
        services.PostPowerEvent(activity.eventType, activity.eventTime, activity.channelTag);
      return;
    }
    case UIKind::ActivityTrackingLogOff:
      return services.PostPowerEvent(104, services.Now(), UIDataCast<UIActivityTrackingLogOff>(message).channelTag);
    case UIKind::ActivityTrackingLogOn:
      return services.PostPowerEvent(103, services.Now(), UIDataCast<UIActivityTrackingLogOn>(message).channelTag);
    case UIKind::ChangeActionConstraint:
      return HandleChangeConstraint(UIDataCast<UIChangeActionConstraintData>(message));
    case UIKind::ActionRetry:
      return HandleRetry(UIDataCast<UIActionRetryData>(message));
    default:
      throw DynamicCastFailed();
  }
}

}  // namespace

namespace ActionManager {

void HandleUIAnswers() {
  UIDataList messages;
  UIActionQueue::TakeAll(messages);
  PageRequest page;
  for (UIDataHolder& message : messages) {
    try {
      Handle(*message, page);
    } catch (const DynamicCastFailed&) {
      EmitDebugMessage(UText("Unexpected UI message"));
    } catch (const ActionNotFound&) {
      // An answer about an action no longer here.
    } catch (const std::exception& failure) {
      LogMessage(UText(std::string("UI answer failed: ") + failure.what()));
    }
    message.reset();
  }
  if (page.present) EvaluateDashboardPages(UText(page.href), UText(page.tabId), page.clientId);
}

}  // namespace ActionManager
