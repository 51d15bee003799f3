// The holder of the agent's evaluation context and of the values the action manager and the
// start-up code share with it (the current site, the connection-changed byte, the power
// history, the completion-dialog settings), and the notices the evaluation context gives
// when one of a set of agent settings changes: each goes to the power history first, then
// to the user-interface client as one message.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

class EvaluationContext;
class PowerHistory;
class Site;

class ClientEvaluationContextHolder {
 public:
  Site* Owner() const { return owner_; }
  void SetOwner(Site* site) { owner_ = site; }
  EvaluationContext* Slot() const { return context_; }
  void SetSlot(EvaluationContext* context) { context_ = context; }
  PowerHistory* PowerHistoryLogger() const { return powerHistory_; }
  void SetPowerHistoryLogger(PowerHistory* logger) { powerHistory_ = logger; }

  // The action the taking steps last started, for the context's action inspectors.
  std::uint64_t EvaluatedActionId() const { return evaluatedActionId_; }
  void SetEvaluatedActionId(std::uint64_t id) { evaluatedActionId_ = id; }

  bool ConnectionChanged() const { return connectionChanged_; }
  void SetConnectionChanged(bool changed) { connectionChanged_ = changed; }

  std::uint32_t SuppressCompletionDialog() const { return suppressCompletionDialog_; }
  void SetSuppressCompletionDialog(bool suppress) { suppressCompletionDialog_ = suppress ? 1 : 0; }
  std::uint32_t CompletionDialogTimeout() const { return completionDialogTimeout_; }
  void SetCompletionDialogTimeout(std::uint32_t seconds) { completionDialogTimeout_ = seconds; }

 private:
  Site* owner_ = nullptr;
  EvaluationContext* context_ = nullptr;
  PowerHistory* powerHistory_ = nullptr;
  std::uint64_t evaluatedActionId_ = 0;
  bool connectionChanged_ = false;
  std::uint32_t suppressCompletionDialog_ = 0;
  std::uint32_t completionDialogTimeout_ = 0;
};

// Made on first use, from any thread.
ClientEvaluationContextHolder& TheClientEvaluationContext();

// The notices; the power-history events go out only while a logger is set.
namespace SettingNotices {
void IdleThreshold(std::int64_t microseconds);
void TrackingWindow(std::int64_t microseconds);
void MonitorPollPeriod(std::int64_t microseconds);
void ForcedCleanupPeriod(std::int64_t microseconds);
void MaximumNumberOfEvents(std::uint32_t count);
void PowerHistoryEnabled(bool enabled);
void TrayMode(UText setting);
void BalloonMode(UText setting);
// The main-dialog flag is set also while a self-service application is named.
void HasMainDialog(bool value, UText selfServiceApp);
void ActionRunningTray(bool value);
void ActionRunningTopmost(bool value);
}  // namespace SettingNotices
