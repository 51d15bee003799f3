#include "clientui/ui_command_executor.h"

#include <set>

#include "clientui/action_details_dialog.h"
#include "clientui/action_request_dialog.h"
#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/confirmation_dialog.h"
#include "clientui/deadline_texts.h"
#include "clientui/ui_commands.h"

namespace {

constexpr std::int64_t kMinute = 60'000'000;

// A take-all waiting for confirmations: the IDs whose confirmation was answered. The next
// question goes to the first pending request with a PreActionMessage not among them, so
// requests that come or go meanwhile neither break it nor get taken unconfirmed.
struct TakeAllSequence {
  bool running = false;
  std::set<std::uint64_t> confirmed;
};
TakeAllSequence& Sequence() {
  static TakeAllSequence sequence;
  return sequence;
}

std::uint64_t IdOf(const UICommand& command) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(command.a)) << 32) |
         static_cast<std::uint32_t>(command.b);
}

// The position of the first pending request with the ID; the count when there is none.
std::size_t Find(std::uint64_t id) {
  const auto& pending = TheClientUIState().pendingRequests;
  for (std::size_t i = 0; i < pending.size(); ++i)
    if (pending[i].id == id) return i;
  return pending.size();
}

void ContinueTakeAll() {
  TakeAllSequence& sequence = Sequence();
  for (const ActionRequestRecord& request : TheClientUIState().pendingRequests) {
    if (!request.preActionMessage || sequence.confirmed.contains(request.id)) continue;
    ConfirmationDialog::Show(request.id);
    sequence.running = true;
    return;
  }
  TakeAllActionRequests();
  sequence.running = false;
  sequence.confirmed.clear();
  ActionRequestDialog::Enable();
}

void Snooze(std::int32_t minutes, std::uint32_t deadlineSeconds) {
  ClientUIState& state = TheClientUIState();
  if (state.pendingRequests.empty()) return;
  const std::int64_t time = minutes > 0 ? CurrentLocalDateTime() + minutes * kMinute
                                        : static_cast<std::int64_t>(deadlineSeconds) * 1'000'000 + minutes * kMinute;
  SetNextReminderTime(time);
  state.remindInterval = minutes * kMinute;
  RemindIntervalRecord interval;
  interval.interval = state.remindInterval;
  SendRemindInterval(interval);
}

void Run(const UICommand& command) {
  namespace T = UICommandTypes;
  ClientUIState& state = TheClientUIState();
  switch (command.type) {
    case T::kTakeAll:
      Sequence() = TakeAllSequence{};
      ContinueTakeAll();
      break;
    case T::kShowDetails:
      ActionDetailsDialog::Show(IdOf(command));
      break;
    case T::kDetailsClosed:
    case T::kQuietNoticeClosed:
      ActionRequestDialog::Enable();
      break;
    case T::kCancel: {
      const std::size_t at = Find(IdOf(command));
      if (at < state.pendingRequests.size()) TakeActionRequest(at, true);
      ActionRequestDialog::Enable();
      break;
    }
    case T::kTake: {
      const std::size_t at = Find(IdOf(command));
      if (at < state.pendingRequests.size() && state.pendingRequests[at].preActionMessage) {
        ConfirmationDialog::Show(IdOf(command));
        break;
      }
      if (at < state.pendingRequests.size()) TakeActionRequest(at, false);
      ActionRequestDialog::Enable();
      break;
    }
    case T::kSnooze:
      Snooze(command.c, static_cast<std::uint32_t>(command.d));
      break;
    case T::kConfirmed: {
      if (Sequence().running) {
        Sequence().confirmed.insert(IdOf(command));
        ContinueTakeAll();
        break;
      }
      const std::size_t at = Find(IdOf(command));
      if (at < state.pendingRequests.size()) TakeActionRequest(at, false);
      ActionRequestDialog::Enable();
      break;
    }
    case T::kRefused:
      Sequence() = TakeAllSequence{};
      ActionRequestDialog::Enable();
      break;
    case T::kOpenRequests:
      ActionRequestDialog::Show(state.remindInterval, state.allowSnooze);
      break;
    default:
      break;
  }
}

void SendTaken(std::uint64_t id, bool isCancel) {
  ActionTakenRecord taken;
  taken.id = id;
  taken.isCancel = isCancel;
  taken.isOffer = false;
  taken.originator = "ClientUI";
  SendActionTaken(taken);
}

}  // namespace

void ExecuteUICommands() {
  UICommandList commands;
  UICommandQueue().TakeAll(commands);
  for (const auto& command : commands) {
    try {
      Run(*command);
    } catch (const std::exception&) {
      // The next command still runs.
    }
  }
}

void TakeActionRequest(std::size_t position, bool isCancel) {
  auto& pending = TheClientUIState().pendingRequests;
  SendTaken(pending[position].id, isCancel);
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(position));
  ActionRequestDialog::Refresh();
}

void TakeAllActionRequests() {
  auto& pending = TheClientUIState().pendingRequests;
  for (const ActionRequestRecord& request : pending) SendTaken(request.id, false);
  pending.clear();
  ActionRequestDialog::Refresh();
  ActionRequestDialog::Enable();
}

void SetNextReminderTime(std::int64_t time) {
  TheClientUIState().nextReminderTime = time;
  RemindTimeRecord record;
  record.time = time;
  SendRemindTime(record);
}

void ResetTakeAll() { Sequence() = TakeAllSequence{}; }
