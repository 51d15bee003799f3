// The setting notices and the evaluation context holder.
#include "actions/setting_notices.h"

#include <memory>

#include "actions/action_manager_state.h"
#include "agent/context/power_history.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/transport/ui_client_records.h"

namespace {

PowerHistory* History() { return TheClientEvaluationContext().PowerHistoryLogger(); }

template <class Message, class Value>
void PostToUI(Value value) {
  UIDataHolder message = std::make_unique<Message>(value);
  PostUIMessage(message);
}

}  // namespace

ClientEvaluationContextHolder& TheClientEvaluationContext() {
  static ClientEvaluationContextHolder holder;
  return holder;
}

namespace SettingNotices {

void IdleThreshold(std::int64_t microseconds) {
  if (PowerHistory* history = History()) history->PostTimeIntervalSettingEvent407(microseconds);
  PostToUI<UIUpdatePowerHistoryIdleThreshold>(microseconds);
}

void TrackingWindow(std::int64_t microseconds) {
  if (PowerHistory* history = History()) history->PostTimeIntervalSettingEvent403(microseconds);
}

void MonitorPollPeriod(std::int64_t microseconds) {
  if (PowerHistory* history = History()) history->PostTimeIntervalSettingEvent404(microseconds);
}

void ForcedCleanupPeriod(std::int64_t microseconds) {
  if (PowerHistory* history = History()) history->PostTimeIntervalSettingEvent405(microseconds);
}

void MaximumNumberOfEvents(std::uint32_t count) {
  if (PowerHistory* history = History()) history->PostUIntSettingEvent406(count);
}

void PowerHistoryEnabled(bool enabled) {
  if (PowerHistory* history = History()) {
    if (enabled) {
      history->PostEnabledEvent();
    } else {
      history->PostEvent402();
    }
  }
  PostToUI<UIPowerHistoryEnable>(enabled);
}

void TrayMode(UText setting) { PostToUI<UITrayModeMessage>(ParseTrayMode(setting)); }
void BalloonMode(UText setting) { PostToUI<UIBalloonModeMessage>(ParseBalloonMode(setting)); }

void HasMainDialog(bool value, UText selfServiceApp) {
  ActionManager::SetMainDialogEnabledFlag(value || selfServiceApp.Length() != 0);
  PostToUI<UIMainDialogEnable>(value);
}

void ActionRunningTray(bool value) { PostToUI<UIActionRunningTray>(value); }
void ActionRunningTopmost(bool value) { PostToUI<UIActionRunningTopmost>(value); }

}  // namespace SettingNotices
