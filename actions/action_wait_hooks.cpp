#include "actions/action_wait_hooks.h"

#include "actions/action_entry_list.h"
#include "actions/action_list.h"
#include "actions/downloads/download_manager.h"
#include "agent/core/control_manager.h"
#include "agent/core/power_save.h"
#include "agent/registration/listener_configuration.h"
#include "relevance/datetime/date_time.h"

void InstallActionWaitHooks() {
  ControlHooks& control = TheControlHooks();
  control.retryDownloadsWithId = [](std::uint64_t id) { ActionEntryList::Instance().MarkById(id, CurrentTimeValue()); };
  control.retryDownloadsWithChecksum = [](std::uint32_t checksum) {
    ActionEntryList::Instance().MarkByChecksum(checksum, CurrentTimeValue());
  };
  TheListenerHooks().flagActionEntriesForRetry = [] { ActionEntryList::Instance().FlagAll(); };
  PowerSaveHooks& power = ThePowerSaveHooks();
  power.actionPending = [] { return ActionList::Instance().AnyFlaggedActionPending(); };
  power.downloadsBusy = [] { return ClientDownloadManager::Instance().IsBusy(); };
  power.downloadRetryFlagged = [] { return ActionEntryList::Instance().AnyFlagged(); };
}
