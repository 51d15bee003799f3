#include "agent/core/self_imposed_restart.h"

#include <chrono>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "platform/slot_census.h"
#include "settings/settings_roots.h"

namespace {

// Destroys the action however the restart ends.
class RestartAction {
 public:
  RestartAction() : action_(TheRestartActionHooks().make ? TheRestartActionHooks().make() : nullptr) {}
  ~RestartAction() {
    if (action_ && TheRestartActionHooks().destroy) TheRestartActionHooks().destroy(action_);
  }
  RestartAction(const RestartAction&) = delete;
  RestartAction& operator=(const RestartAction&) = delete;

  void Step(std::int64_t budget) {
    if (action_ && TheRestartActionHooks().step) TheRestartActionHooks().step(action_, budget);
  }

 private:
  void* action_;
};

}  // namespace

RestartActionHooks& TheRestartActionHooks() {
  static RestartActionHooks hooks;
  return hooks;
}

bool StartSelfImposedClientRestart(std::int64_t limitMicroseconds) {
  LogMessage(UText("Starting self imposed client restart."));
  ClientSettingsSection().Flush();
  ControlManager& control = ControlManager::Instance();
  RestartAction action;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (control.IsStopping()) {
      ClientSettingsSection().Flush();
      return true;
    }
    action.Step(1'000'000);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > limitMicroseconds) return false;
    control.WaitForWork(1000, 250, 1);
  }
}

// Each member of the table, by name, and whether it is filled.
void CensusOfRestartActionHooks(SlotCensus& census) {
  static_assert(HoldsOnly<RestartActionHooks, void*>(3), "a new member of RestartActionHooks belongs in its census");
  const RestartActionHooks& hooks = TheRestartActionHooks();
  census.Member("RestartActionHooks", "make", hooks.make);
  census.Member("RestartActionHooks", "step", hooks.step);
  census.Member("RestartActionHooks", "destroy", hooks.destroy);
}
