// The end of actions: log lines, stopping, resuming, removing and group ends.
#include "actions/action_lifecycle.h"


#include <climits>

#include "actions/action_commands.h"
#include "actions/action_entry_list.h"
#include "actions/action_group_headers.h"
#include "actions/action_housekeeping.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/ssa_offer_manager.h"
#include "actions/script/action_shell_parser.h"
#include "actions/script/action_syntax_error.h"
#include "actions/downloads/download_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/peers/ombrel.h"
#include "inspectors/misc/app_usage_summary.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/message_file.h"
#include "sites/site.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

namespace AN = ActionNotation;

ActionKey KeyOf(std::uint32_t index, std::uint64_t id) {
  AdviceList* list = AdviceList::Existing();
  if (list && index < list->Count()) {
    try {
      return ActionIdAndGroupLeader(index);
    } catch (const std::exception&) {
      // A member whose leader is gone is named by its own id.
    }
  }
  return ActionKey{id, 0};
}

bool IsSubActionItem(std::uint32_t index) {
  AdviceList* list = AdviceList::Existing();
  return list && index < list->Count() && (list->At(index).flags & AN::ItemBits::Group);
}

std::uint32_t ParseDelay(UText argument) {
  const std::string_view text = argument.View();
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return negative && value != 0 ? INT_MAX : static_cast<std::uint32_t>(value);
}

void PostRemoveAll(std::uint64_t id) {
  UIDataHolder message = std::make_unique<UIRemoveAllData>(id);
  PostUIMessage(message);
}

}  // namespace

std::string ActionLogText(const ActionKey& key, UText text) {
  std::string line = "ActionLogMessage: ";
  if (key.actionId != 0 && key.groupLeaderId == 0) {
    line += "(action:" + std::to_string(key.actionId) + ") ";
  } else if (key.actionId == 0 && key.groupLeaderId != 0) {
    line += "(group:" + std::to_string(key.groupLeaderId) + ") ";
  } else if (key.actionId != 0) {
    line += "(group:" + std::to_string(key.groupLeaderId) + ",action" + std::to_string(key.actionId) + ") ";
  } else {
    return std::string();
  }
  line.append(text.View());
  return line;
}

void ActionLogMessage(const ActionKey& key, UText text) {
  const std::string line = ActionLogText(key, text);
  if (!line.empty()) LogMessage(UText(line));
}

ScriptRestartCommand FindRestartCommand(UText script) {
  ScriptRestartCommand found;
  if (script.Length() == 0) return found;
  ActionShellParser parser(ActionCommands::Table());
  UText rest = script;
  try {
    while (rest.Length() != 0 && parser.ParseCommand(rest)) {
      const ActionCommandId id = parser.CommandId();
      if (id != ActionCommandId::Restart && id != ActionCommandId::Shutdown) continue;
      found.found = true;
      found.commandId = static_cast<std::int32_t>(id);
      if (parser.ArgumentText().Length() != 0) {
        found.hasDelay = true;
        found.delaySeconds = ParseDelay(parser.ArgumentText());
      }
      return found;
    }
  } catch (const ActionSyntaxError&) {
    // A script the parser cannot read has no restart command for this purpose.
  }
  return found;
}

namespace ActionManager {

void StopActiveAction(bool keepForResume) {
  ActiveAction* action = State().running;
  if (!action) return;
  try {
    const std::uint64_t id = action->ActionId();
    EmitActionDebugMessage(static_cast<std::int64_t>(id), UText("StopActiveAction: deleting action."));
    if (keepForResume) {
      if (action->CurrentCommandId() == ActionCommandId::ClientRestart) action->SetState(ActiveActionState::Ready);
      ClientSettings::SetLastActiveActionComplete(action->IsComplete());
      ClientSettings::SetLastActiveAction(static_cast<std::int64_t>(id), kInterruptedByShutdown);
      ClientSettings::SetLastActiveActionFailedState(true);
      ClientSettings::SetLastActiveActionLastWaitExitCode(static_cast<std::uint32_t>(action->ExitCode()),
                                                          action->ExitCodeValid());
      RelaySelectionTriggers::SaveChangedSites();
    } else {
      ClientSettings::SetLastActiveAction(0, 0);
      ActionLogMessage(KeyOf(action->ItemIndex(), id),
                       UText(IsSubActionItem(action->ItemIndex()) ? "ending sub action (aborted)"
                                                                  : "ending action (aborted)"));
    }
  } catch (const std::exception&) {
    // The action goes all the same.
  }
  // Destroying the action cannot fail: each of its steps catches its own errors.
  const std::uint64_t id = action->ActionId();
  State().running = nullptr;
  delete action;
  ClientDownloadManager::Instance().ActionEnded(id);
}

AdviceItem& FindActionItem(std::uint64_t actionId, std::uint32_t& index) {
  try {
    ActionEntry& entry = ActionList::Instance().FindActionEntry(actionId);
    index = entry.itemIndex;
  } catch (const RelevantActionNotFound&) {
    index = FindActionItemById(actionId);
  }
  return AdviceList::Instance().At(index);
}

void CancelActionDownloads(ActionList::Entries::iterator entry) {
  ActionList& list = ActionList::Instance();
  AdviceList* items = AdviceList::Existing();
  if (items && entry->itemIndex < items->Count()) {
    AdviceItem& item = items->At(entry->itemIndex);
    if (!(item.flagsByte & AdviceItem::kListedMark)) {
      auto cancel = [](const AdviceItem& one) {
        const Site* site = one.file ? one.file->site : nullptr;
        ClientDownloadManager::Instance().ForgetActionDownloads(one.itemId, UText(site ? site->Name() : std::string()));
      };
      cancel(item);
      for (std::uint32_t i = entry->itemIndex + 1; i < items->Count(); ++i) {
        const AdviceItem& member = items->At(i);
        if (member.rangeStart < item.rangeStart || member.rangeEnd > item.rangeEnd) break;
        if (items->IsGroupMember(i)) cancel(member);
      }
    }
  }
  if (list.Cursor() == entry) ++list.Cursor();
  if (list.SavedCursor() == entry) ++list.SavedCursor();
  list.All().erase(entry);
}

void LogUIError(const ActionKey& key, std::int32_t errorNumber) {
  ActionLogMessage(key, UText("user interface error number: " + std::to_string(errorNumber)));
}

void DropUndecodableAction(ActionStepRecord* stepRecord, std::uint64_t actionId, std::uint32_t itemIndex,
                           std::uint16_t& statusWord) {
  ActionEntryList::Instance().RemoveById(actionId);
  statusWord = static_cast<std::uint16_t>(kUndecodableAction << 8 | 1);
  if (stepRecord) {
    stepRecord->Reset();
    stepRecord->statusCode = kUndecodableAction;
    stepRecord->actionId = actionId;
  }
  ActionLogMessage(KeyOf(itemIndex, actionId), UText("Action bytes did not transcode to UTF8."));
}

void RemoveAction(std::uint32_t first, std::uint32_t end) {
  try {
    ActiveAction* action = State().running;
    if (action && action->AdjustIndexAfterRemoval(first, end)) StopActiveAction(false);
    ActionList& list = ActionList::Instance();
    ActionList::Entries& entries = list.All();
    const std::uint32_t removed = end - first;
    // An action that ran and left the list keeps its progress in the user interface until its
    // item goes too; whether it is gone for good is known once its file is read again or not.
    if (AdviceList* items = AdviceList::Existing()) {
      for (std::uint32_t index = first; index < end && index < items->Count(); ++index) {
        const AdviceItem& item = items->At(index);
        if (item.flags & AN::ItemBits::Action) State().leftActions.insert(item.itemId);
      }
    }
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->itemIndex < first) {
        ++it;
        continue;
      }
      if (it->itemIndex >= end) {
        it->itemIndex -= removed;
        ++it;
        continue;
      }
      const auto next = std::next(it);
      if (list.Cursor() == it) list.Cursor() = next;
      if (list.SavedCursor() == it) list.SavedCursor() = next;
      PostRemoveAll(it->actionId);
      State().leftActions.erase(it->actionId);
      ActionEntryList::Instance().RemoveById(it->actionId);
      TheOmbrel().RemoveAction(it->actionId);
      entries.erase(it);
      it = next;
    }
    TheSSAOfferManager().RemoveItems(first, end);
  } catch (const std::exception&) {
    // What was removed stays removed; the rest is as it was.
  }
}

void ForgetActionsThatLeft() {
  std::set<std::uint64_t>& left = State().leftActions;
  if (left.empty()) return;
  if (const BackgroundEvaluation* background = BackgroundEvaluation::Existing(); background && background->IsMerging())
    return;
  if (AdviceList* items = AdviceList::Existing()) {
    for (std::uint32_t index = 0; index < items->Count() && !left.empty(); ++index) {
      const AdviceItem& item = items->At(index);
      if (item.flags & AN::ItemBits::Action) left.erase(item.itemId);
    }
  }
  for (const std::uint64_t id : left) PostRemoveAll(id);
  left.clear();
}

namespace {

// The retry limit of the header record of the group a member belongs to (0 when the headers name
// none); nothing for an item outside a group or a group whose headers cannot be read.
std::optional<std::uint32_t> GroupRetryLimit(AdviceList& list, std::uint32_t index) {
  if (index >= list.Count() || !(list.At(index).flags & AN::ItemBits::Group)) return std::nullopt;
  ActionGroupHeaders headers;
  try {
    if (!ReadItemHeaderBlock(list.At(list.GroupLeader(index)), headers)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return headers.hasRetryLimit ? headers.retryLimit : 0;
}

}  // namespace

void EndGroupAction(std::uint32_t itemIndex, bool flagValue, bool flagCondition, bool updateFlag,
                    std::optional<std::uint32_t> retryLimit, bool skipRetryRule, bool reportRelevanceChange) {
  try {
    AdviceList* list = AdviceList::Existing();
    if (!list || itemIndex >= list->Count()) return;
    AdviceItem& item = list->At(itemIndex);
    if ((item.flags & AN::ItemBits::Group) && !skipRetryRule) {
      const std::uint32_t leaderIndex = list->GroupLeader(itemIndex);
      AdviceItem& leaderItem = list->At(leaderIndex);
      NotationHandle leader(leaderItem);
      NotationHandle member(item);
      const std::uint16_t tries = AN::ActiveCount(member.Get());
      const bool ending = flagValue && !flagCondition;
      NotationRecord& record = leader.GetForChange();
      if (!ending) {
        ++AN::CurrentLine(record);
      } else if (retryLimit && *retryLimit >= tries) {
        const std::uint8_t code = AN::ConstraintCode(record);
        if ((AN::Flags(record) & AN::StateBits::Constrained) && code != 226 && code != 213 && code != 215 &&
            code != kGroupEndedWithoutRetries) {
          AN::ConstraintCode(record) = 0;
          AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~AN::StateBits::Constrained);
        }
        AN::FinalLine(record) = 0;
        AN::ScheduledStartTime(record) = 0;
        record.changeTime = NotationNow();
        ActionLogMessage(KeyOf(itemIndex, item.itemId), UText("ending group action (retriable)"));
      } else {
        AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) | AN::StateBits::Constrained);
        AN::ConstraintCode(record) = kGroupEndedWithoutRetries;
        AN::FinalLine(record) = 0;
        AN::ScheduledStartTime(record) = 0;
        record.changeTime = NotationNow();
        ActionLogMessage(ActionKey{0, leaderItem.itemId}, UText("ending group action (aborted)"));
        NotifyUIMessage(leaderItem.itemId);
      }
    }
    if (updateFlag && flagValue != ((item.flags & AN::ItemBits::Failed) != 0)) item.SetNotationFlag(11, flagValue);
    if (reportRelevanceChange) {
      ReportActionRelevanceChange(itemIndex);
      if (item.flags & AN::ItemBits::Group) {
        const std::uint32_t leaderIndex = list->GroupLeader(itemIndex);
        if (leaderIndex != itemIndex) ReportActionRelevanceChange(leaderIndex);
      }
    }
  } catch (const std::exception&) {
    // The group stays as it was.
  }
}

namespace {

void SaveSitesOfEndedAction() {
  try {
    RelaySelectionTriggers::SaveChangedSites();
  } catch (const std::exception&) {
    // Saved again with the next change.
  }
}

// Whether the notation of the action `id` holds what it last changed on disk.
bool EndKept(std::uint64_t id) {
  AdviceList* list = AdviceList::Existing();
  if (!list) return true;
  for (std::uint32_t i = 0; i < list->Count(); ++i) {
    AdviceItem& item = list->At(i);
    if (!(item.flags & AN::ItemBits::Action) || item.itemId != id) continue;
    try {
      // A notation file the disk refused keeps the end in memory until a site save stores it.
      return NotationCache::Instance().WriteItem(item) && !item.file->GetNotationFile().HoldsUnsaved();
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ClearKeptEndRecord() {
  const std::uint64_t id = State().endUnkept;
  if (id == 0 || State().running || !EndKept(id)) return;
  State().endUnkept = 0;
  // A later action's start has its own record by now.
  if (ClientSettings::GetLastActiveActionId() == static_cast<std::int64_t>(id)) ClientSettings::SetLastActiveAction(0, 0);
}

void ResumeActiveAction(bool afterRestart, std::uint64_t actionId) {
  std::uint32_t index = kNoContentItem;
  std::uint64_t id = actionId;
  Site* site = nullptr;
  std::uint32_t exitCode = 0;
  bool exitCodeValid = false;
  bool failed = false;
  AdviceList* list = AdviceList::Existing();
  if (afterRestart) {
    // The record stays until the end is saved: a kill before then ends the action once more at
    // the next start, where clearing it first would let the action run again.
    const std::uint32_t count = list ? list->Count() : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const AdviceItem& item = list->At(i);
      if ((item.flags & AN::ItemBits::Action) && item.itemId == id && list->IsItemEnabled(item, i)) {
        index = i;
        break;
      }
      if ((i + 1) % 4 == 0) ClientCpuBudget::Check();
    }
    if (index != kNoContentItem && list->At(index).file) site = list->At(index).file->site;
    if (!site) {
      ClientSettings::SetLastActiveAction(0, 0);
      return;
    }
    exitCode = ClientSettings::GetLastActiveActionLastWaitExitCode();
    exitCodeValid = ClientSettings::GetLastActiveActionLastWaitExitCodeValid();
    failed = !ClientSettings::GetLastActiveActionComplete();
  } else {
    ActiveAction* action = State().running;
    if (!action) return;
    id = action->ActionId();
    index = action->ItemIndex();
    site = action->ItemSite();
    exitCode = static_cast<std::uint32_t>(action->ExitCode());
    exitCodeValid = action->ExitCodeValid();
    failed = action->Failed();
    // What the action downloaded and did not move stays at hand for later actions.
    if (const DownloadList* downloads = action->Downloads()) {
      try {
        ClientDownloadManager::Instance().KeepActionDownloadsInCache(id, UText(action->DownloadFolderName()),
                                                                     *downloads);
      } catch (const std::exception& error) {
        ActionLogMessage(KeyOf(index, id), UText(std::string("download cache not updated: ") + error.what()));
      }
    }
  }
  try {
    ClientSettings::SetLastActiveActionFailedState(failed);
    MarkActionStateDirty();
    ResetCompanionGuards(index, id);
    // What the action started or ended may change what the usage inspectors answer.
    AppUsageSummary::Instance().MarkDirty();
    const bool sub = IsSubActionItem(index);
    std::string text = sub ? "ending sub action" : "ending action";
    if (afterRestart) text += " (client restarted)";
    ActionLogMessage(KeyOf(index, id), UText(text));
    if (exitCodeValid && list && index < list->Count()) {
      NotationHandle handle(list->At(index));
      NotationRecord& record = handle.GetForChange();
      AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) | AN::StateBits::ExitCodeValid);
      AN::ExitCode(record) = exitCode;
    }
  } catch (const std::exception&) {
    // The action still ends.
  }
  if (!afterRestart) {
    ActiveAction* action = State().running;
    State().running = nullptr;
    delete action;
    ClientDownloadManager::Instance().ActionEnded(id);
  }
  try {
    if (list && index < list->Count()) {
      const bool failedState = failed;
      bool done = false, result = false, condition = false;
      if (site) list->EvaluateTarnelRelevanceById(site, id, done, result, condition);
      AdviceItem& item = list->At(index);
      // Version-7 content is judged by its state after the run: evaluated once more, an item
      // that applied and ran to its end without failing gives up its applicable mark and its
      // relevance until its next evaluation finds it applies again.
      if (item.flags & AN::ItemBits::Bit14) {
        if (site) list->EvaluateTarnelRelevanceById(site, id, done, result, condition);
        if ((item.flags & NotationFlags::Relevant) && done && result && !failedState &&
            (item.flags & AN::ItemBits::Bit16)) {
          item.SetNotationFlag(16, false);
          item.SetRelevant(false, index, 0);
        }
      }
      // Unless its success is judged by completion alone, an action that still answers its
      // question after its run did not mend what it was for: its bit 11 stays, and the work
      // step drops it until it is relevant anew. A group's member is judged by its run alone:
      // its relevance only says whether it is to run, the group's says whether it succeeded.
      if (!done && (item.flags & NotationFlags::Relevant) && !IsSubActionItem(index)) failed = true;
      bool value = failed;
      if (!result) {
        NotationHandle handle(item);
        const std::uint16_t flags = AN::Flags(handle.Get());
        if (!(item.flags & AN::ItemBits::Failed) || (flags & AN::StateBits::PendingRestart))
          value = false;
        else
          value = !(flags & AN::StateBits::PendingLogin);
      }
      EndGroupAction(index, value, condition, result, GroupRetryLimit(*list, index), false);
      if (!(item.flags & AN::ItemBits::Group)) NotifyUIMessage(id);
    }
  } catch (const std::exception&) {
    // The group stays as it was.
  }
  // The record of the active action goes only once the notations that say the action ran are
  // saved: a kill at any instant leaves one of them to keep it from running again.
  SaveSitesOfEndedAction();
  // Every item's relevance is evaluated afresh: the run may have changed what any of them asks.
  if (list) list->ResetItemStamps();
  if (EndKept(id)) {
    ClientSettings::SetLastActiveAction(0, 0);
    State().endUnkept = 0;
  } else {
    // Ended at the next start as the record says, should the agent stop before a write works.
    ClientSettings::SetLastActiveActionComplete(!failed);
    ClientSettings::SetLastActiveActionLastWaitExitCode(exitCode, exitCodeValid);
    State().endUnkept = id;
  }
  ++State().counter;
  if (State().resumeFlag) {
    State().resumeFlag = false;
    if (site) site->StampSchedule();
  }
}

}  // namespace ActionManager
