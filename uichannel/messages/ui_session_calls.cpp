/*
 * Links the agent's lower parts with the UI session through tables of function pointers, so
 * neither side calls the other directly. Questions to the session go through UISessionCalls, which
 * reads an atomic hook and falls back to a neutral answer while it is null. In the other
 * direction, InstallUIChannelHooks fills the control manager's and power save's tables with
 * functions over the message queues and with IsConnected.
 */
#include "uichannel/messages/ui_session_calls.h"

#include "agent/core/control_manager.h"
#include "agent/core/power_save.h"
#include "platform/slot_census.h"
#include "uichannel/messages/ui_message_queue.h"

UISessionHooks& TheUISessionHooks() {
  static UISessionHooks hooks;
  return hooks;
}

namespace {

// Loads the hook once and tests and calls that same copy, so a change by another thread in between
// cannot turn a passed null check into a call through null.
template <class R, class F>
R Ask(const std::atomic<F>& hook, R neutral) {
  const F installed = hook.load();
  return installed ? installed() : neutral;
}

// A value outside the three cases leaves the holder null, which Push ignores, so nothing is
// posted.
void PostPowerSaveNotice(PowerSaveNotice notice) {
  UIDataHolder message;
  switch (notice) {
    case PowerSaveNotice::Deep:
      message = std::make_unique<UIStartDeepPowerSaveModeData>();
      break;
    case PowerSaveNotice::Light:
      message = std::make_unique<UIStartLightPowerSaveModeData>();
      break;
    case PowerSaveNotice::Normal:
      message = std::make_unique<UIStartNormalPowerSaveModeData>();
      break;
  }
  PostUIMessage(message);
}

// Takes from the process-wide UI message queue and writes the log lines met on the way to the
// agent's logs.
bool TakeMailboxCommand(ControlCommand& command) { return TakeNextCommand(command); }
bool UserActiveWithinMinute() { return ChildUIActivityWindow(); }

}  // namespace

bool UISessionCalls::IsConnected() { return Ask(TheUISessionHooks().isConnected, false); }
bool UISessionCalls::IsReady() { return Ask(TheUISessionHooks().isReady, false); }
bool UISessionCalls::IsAnyClientVisible() { return Ask(TheUISessionHooks().isAnyClientVisible, false); }
bool UISessionCalls::LocaleEnabled() { return Ask(TheUISessionHooks().localeEnabled, false); }
// Has no answer to fall back on, so it does without Ask but keeps the single load.
void UISessionCalls::Log(UText line) {
  if (const auto log = TheUISessionHooks().log.load()) log(line);
}
UIPowerSaveLevel UISessionCalls::PowerSaveLevel() {
  return Ask(TheUISessionHooks().powerSaveLevel, UIPowerSaveLevel::Normal);
}
std::uint32_t UISessionCalls::PendingRestart() { return Ask(TheUISessionHooks().pendingRestart, std::uint32_t{0}); }

// Of the session's own table this fills pendingRestart alone; the other six hooks stay as they
// are. PendingRestart then answers 1 from the moment the UI message queue's interrupt flag is set
// until it is cleared.
void InstallUIChannelHooks() {
  // A restart the user accepted stands until the action engine takes the answers: the report
  // steps stop for it meanwhile.
  TheUISessionHooks().pendingRestart = [] { return MainUIQueue::InterruptFlag() ? 1u : 0u; };
  ControlHooks& control = TheControlHooks();
  control.mailboxHasMessage = &MainUIQueue::HasPending;
  control.mailboxTakeCommand = &TakeMailboxCommand;
  control.uiActionPending = &UIActionQueue::HasPending;
  control.queryMessagePending = &QueryMessageQueue::HasPending;
  control.userActiveWithinMinute = &UserActiveWithinMinute;
  // Hands out the event that SetSignal sets and resets. Queued does not set it; it wakes the
  // service loop instead.
  control.wakeEvent = &MainUIQueue::SignalEvent;
  PowerSaveHooks& power = ThePowerSaveHooks();
  power.uiSessionOpen = &UISessionCalls::IsConnected;
  power.post = &PostPowerSaveNotice;
}

// Each member of the table, by name, and whether it is filled.
void CensusOfUISessionHooks(SlotCensus& census) {
  // Seven is the number of Member calls below. A hook added to the struct stops the build here
  // until the count is raised, which is the moment to add its line too.
  static_assert(HoldsOnly<UISessionHooks, void*>(7), "a new member of UISessionHooks belongs in its census");
  const UISessionHooks& hooks = TheUISessionHooks();
  census.Member("UISessionHooks", "isConnected", hooks.isConnected);
  census.Member("UISessionHooks", "isReady", hooks.isReady);
  census.Member("UISessionHooks", "isAnyClientVisible", hooks.isAnyClientVisible);
  census.Member("UISessionHooks", "localeEnabled", hooks.localeEnabled);
  census.Member("UISessionHooks", "log", hooks.log);
  census.Member("UISessionHooks", "powerSaveLevel", hooks.powerSaveLevel);
  census.Member("UISessionHooks", "pendingRestart", hooks.pendingRestart);
}
