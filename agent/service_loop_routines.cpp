#include "agent/service_loop_routines.h"

#include <atomic>

#include "agent/core/client_log.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/option_groups.h"
#include "agent/core/power_save.h"
#include "data/system/agent_names.h"
#include "inspectors/misc/app_usage_stat_folder.h"
#include "inspectors/misc/app_usage_summary.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"

namespace {

std::atomic<bool> appUsageSwitch{false};
ControlCommand pendingCommand;

// The summary's times are the server's, as the agent's other records are.
class ApparentServerClock : public AppUsageClock {
 public:
  std::int64_t Now() const override { return ClockShiftTracker::Instance().ApparentServerTime(); }
};

}  // namespace

void InitializeAppUsageSummary() {
  static const ApparentServerClock clock;
  AppUsageSummary& summary = AppUsageSummary::Instance();
  summary.SetClock(clock);
  summary.SetBudget(AgentCpuBudget::Instance());
  // Where the query tool and the summary inspectors look for the statistics files.
  summary.Initialize(FileLocation(StorageLocations::NamedFolder(), AgentNames::UsageDataFolder));
  ThePowerSaveHooks().refreshAppUsage = [] { AppUsageRefreshIfEnabled(false); };
}

void AppUsageRefreshIfEnabled(bool enable) {
  if (enable) appUsageSwitch = true;
  if (!appUsageSwitch) return;
  AppUsageSummary& summary = AppUsageSummary::Instance();
  // The walk of the process table costs in proportion to the processes, and every cycle's end
  // asks for one. Without an observer of starts and stops or tracked statistics, the only
  // readers are the process-table inspectors, which refresh a marked summary before they read:
  // the walk waits for them. The first refresh, when the switch is turned on, is made.
  if (enable || summary.HasObserver() || summary.SummaryEnabled()) {
    try {
      summary.Refresh(AgentCpuBudget::Instance());
    } catch (const FileIOError& error) {
      // The summary stays as it was and is refreshed again on the next call.
      LogMessage(UText(std::string("Application usage refresh failed: ") + error.what()));
    } catch (const InvalidStatFile&) {
      // A statistics file that fails its header check came into the folder after the start-up's
      // upgrade. The upgrade removes it now, as it would at the next start; the statistics whose
      // save it failed wait in the summary and are saved at the application's next change.
      try {
        AppUsageStatFolder::UpgradeStatFiles(summary.UsageFolder(), [](const FileLocation& file) {
          LogMessage(UText(file.Text() + " is no application usage statistics file: removed."));
        });
      } catch (const FileIOError& error) {
        LogMessage(UText(std::string("Application usage statistics upgrade failed: ") + error.what()));
      }
    }
  } else {
    summary.MarkDirty();
  }
}

void* AppUsageMarkDirty(void* argument) {
  if (appUsageSwitch) AppUsageSummary::Instance().MarkDirty();
  return argument;
}

bool SettingScopeCallback(int* out) {
  if (!out) return false;
  *out = static_cast<int>(ClientSettings::GetActionLockController());
  return true;
}

void SetPendingCommand(std::uint32_t code, std::uint32_t value, std::uint32_t highWord) {
  pendingCommand = ControlCommand();
  pendingCommand.code = code;
  pendingCommand.first = value;
  pendingCommand.second = 0;
  pendingCommand.third = highWord;
}

ControlCommand TakePendingCommand() {
  ControlCommand command = pendingCommand;
  pendingCommand = ControlCommand();
  return command;
}
