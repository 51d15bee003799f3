// The action manager's answers to the gather pass.
#include "actions/action_gather_hooks.h"

#include "actions/action_entry_list.h"
#include "actions/action_housekeeping.h"
#include "actions/action_lifecycle.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/active_action.h"
#include "actions/downloads/download_manager.h"
#include "actions/history_held_state.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/gather/gather_hooks.h"
#include "sites/site.h"

namespace {

bool RunningActionOf(RunningAction& out) {
  const ActiveAction* action = ActionManager::State().running;
  if (!action || action->Internal()) return false;
  out.id = action->ActionId();
  out.site = action->ItemSite();
  AdviceList* list = AdviceList::Existing();
  if (list && action->ItemIndex() < list->Count()) {
    const MessageFile* file = list->At(action->ItemIndex()).file;
    if (file) {
      out.fileName = file->fileName;
      out.file = file->location;
      if (!out.site) out.site = file->site;
    }
  }
  return true;
}

}  // namespace

void ReplaceGoneActionDownloadRecord(std::uint64_t itemId, Site& site) {
  ClientDownloadManager& downloads = ClientDownloadManager::Instance();
  downloads.RemoveActionDownloads(itemId, UText(site.Name()));
  ActionEntryList::Instance().RemoveById(itemId);
  const ActiveAction* running = ActionManager::State().running;
  downloads.ActionLeftContent(itemId, running && running->ActionId() == itemId);
}

void ForgetGoneActionDownloadProgress(std::uint64_t itemId) {
  ClientDownloadManager::Instance().RemoveDownloadProgress(itemId);
  ForgetHistoryAsked(itemId);
}

void InstallActionGatherHooks() {
  GatherHooks& hooks = TheGatherHooks();
  hooks.runningAction = RunningActionOf;
  // The gather stops an action whose file went away or no longer holds it: it is not resumed.
  hooks.stopActiveAction = [] { ActionManager::StopActiveAction(false); };
  hooks.runningActionOfSite = IsVuzazuVede;
  hooks.setActionResumeFlag = SetActionResumeFlag;
  hooks.resetActionIterator = [] { ActionList::Instance().ResetIterator(); };
  hooks.notifyUISiteTags = [](Site& site) { NotifyUISiteTarnelTags(site.SiteFolder()); };
}
