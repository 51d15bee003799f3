#include "agent/service_loop_routines.h"

#include <atomic>

#include "agent/core/option_groups.h"
#include "agent/core/power_save.h"
#include "inspectors/misc/app_usage_summary.h"
#include "platform/files/storage_locations.h"

namespace {

std::atomic<bool> appUsageSwitch{false};
ControlCommand pendingCommand;

}  // namespace

void InitializeAppUsageSummary() {
  AppUsageSummary::Instance().Initialize(
      FileLocation(StorageLocations::RequireStorageLocation(), UText("UsageData")));
  ThePowerSaveHooks().refreshAppUsage = [] { AppUsageRefreshIfEnabled(false); };
}

void AppUsageRefreshIfEnabled(bool enable) {
  if (enable) appUsageSwitch = true;
  if (appUsageSwitch) AppUsageSummary::Instance().Refresh(AgentCpuBudget::Instance());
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
