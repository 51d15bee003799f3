// The client's own state on its X thread: the pending action requests, the snooze reminder,
// the switches the agent's messages set, the support-file folder, and the calls into the
// windows and the command executor, which do nothing until those are installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clientui/agent_messages.h"
#include "platform/files/file_location.h"
#include "relevance/datetime/date_time.h"

struct ClientUIState {
  std::vector<ActionRequestRecord> pendingRequests;
  // Microseconds; a next reminder time of 0 has always passed.
  std::int64_t remindInterval = 0;
  std::int64_t nextReminderTime = 0;
  bool localeInUse = false;
  bool quietMode = false;
  bool allowSnooze = true;
  bool persistRunningMessage = false;
  bool topmostRunningMessage = false;
  bool hiddenWindowPending = true;
  FileLocation supportFolder;
  // UTF-8; empty unless the locale is in use.
  std::string localeName, language;
};
ClientUIState& TheClientUIState();

// Microseconds since 1970 (UTC); tests put a clock of their own in place, null the real one.
std::int64_t ClientNow();
void SetClientClock(std::int64_t (*clock)());

// The windows and the executor as the timer and the dispatch see them.
class ClientWindows {
 public:
  virtual ~ClientWindows() = default;
  virtual void ShowActionRequests(std::int64_t /*remindInterval*/, std::int64_t /*nextReminderTime*/,
                                  bool /*allowSnooze*/) {}
  virtual void RefreshActionRequests() {}
  virtual bool ActionRequestsOpen() { return false; }
  virtual void DisableActionRequests() {}
  virtual void EnableActionRequests() {}
  virtual void ShowMessage(const MessageRequestRecord& /*record*/, bool /*hideDismiss*/, bool /*topmost*/) {}
  virtual void CloseMessage(std::uint64_t /*id*/) {}
  virtual void CloseExpiredMessages() {}
  virtual void ShowQuietMode(const DateTime& /*start*/, const DateTime& /*end*/) {}
  virtual void DestroyQuietMode() {}
  virtual void ExecuteUICommands() {}
};
ClientWindows& TheClientWindows();
// Not owned; null puts the do-nothing windows back.
void SetClientWindows(ClientWindows* windows);
// False while the do-nothing windows answer.
bool ClientWindowsInstalled();
