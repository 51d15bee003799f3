#include "actions/action_ui_state.h"

#include <strings.h>

#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "settings/debug_messages.h"

ClientBusyState::ClientBusyState(std::int64_t identifier, int stateCode) : identifier(identifier) {
  SetState(stateCode);
}

void ClientBusyState::SetState(int stateCode) {
  state = UText(stateCode == 0 ? "Ready" : stateCode == 2 ? "RunningThisAction" : "Busy");
}

void EmitAccelerationDebugMessage(UText message) {
  if (GetDebugMessageLevel() > 9) EmitDebugMessage(message);
}

void LogChildUIAccelerationEnded(const std::vector<ChildUIAccelerationRecord*>& entries,
                                 const std::function<void(UText)>& emit) {
  for (ChildUIAccelerationRecord* entry : entries) {
    if (entry == nullptr || entry->activeCount == 0) continue;
    entry->time = ChildUIAccelerationRecord::kNotSet;
    entry->activeCount = 0;
    entry->flag = 0;
    const std::string message = "Resuming normal " + entry->name + " processing (child UI acceleration ended).";
    emit(UText(message));
  }
}

void InstallAccelerationEndedHook() {
  TheControlHooks().logAccelerationEnded = [] { LogChildUIAccelerationEnded(ChildUIAcceleration::Entries()); };
}

SSAv2UIMode ParseSSAv2UIMode(const std::string& text) {
  const char* t = text.c_str();
  if (::strcasecmp(t, "SSAV2UIAll") == 0) return SSAv2UIMode::All;
  if (::strcasecmp(t, "SSAV2UIDashboard") == 0) return SSAv2UIMode::Dashboard;
  return SSAv2UIMode::None;
}
