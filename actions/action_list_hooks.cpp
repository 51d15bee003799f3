// The action manager's side of the content-item list.
#include "actions/action_list_hooks.h"

#include "actions/action_entry_list.h"
#include "actions/action_housekeeping.h"
#include "actions/action_lifecycle.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/ssa_offer_manager.h"
#include "sites/content/background_evaluation.h"

void ActionManagerListHooks::RemoveAction(std::uint32_t first, std::uint32_t end) {
  ActionManager::RemoveAction(first, end);
}

void ActionManagerListHooks::RestartBackgroundEvaluation() {
  BackgroundEvaluation::StopExisting();
  BackgroundEvaluation::ResetExisting();
}

bool ActionManagerListHooks::OffersDisabled() { return !TheSSAOfferManager().IsEnabled(); }

std::uint32_t ActionManagerListHooks::ActiveActionIndex() {
  std::uint32_t index = 0xFFFFFFFFu;
  return GetActiveActionIndex(index) ? index : 0xFFFFFFFFu;
}

void ActionManagerListHooks::QueueActionDownloads(AdviceItem& item, std::uint32_t index, bool reset) {
  ActionManager::QueueActionDownloads(item, index, reset);
}

void ActionManagerListHooks::UpdateItemOffer(AdviceItem& item, std::uint32_t index, bool justEvaluated) {
  TheSSAOfferManager().NoteOffer(&item, index, justEvaluated);
}

void ActionManagerListHooks::ResetItemStepRecord(std::uint32_t index) { ActionList::Instance().ResetStepRecordOf(index); }

// An action that stops being relevant no longer waits for its downloads; either way a report
// is due.
void ActionManagerListHooks::ItemRelevanceChanged(AdviceItem&, std::uint32_t index, bool relevant) {
  if (relevant)
    ActionManager::MarkActionStateDirty();
  else
    ActionManager::RemoveFromPendingList(index, false);
}

void ActionManagerListHooks::ListDestroyed() {
  ActionEntryList::Instance().Clear();
  ActionList::Instance().Clear();
}

void InstallActionListHooks() {
  static ActionManagerListHooks hooks;
  AdviceListHooks::Install(&hooks);
}
