// What the lower parts of the agent ask of the UI session, and the answers while there is none
// (no client connected or ready or visible, no locale, the log line dropped, normal power, no
// restart pending). The UI session installs its own answers when it starts.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/text_range.h"

class SlotCensus;

enum class UIPowerSaveLevel : std::uint8_t { Normal = 0, Light = 1, Deep = 2 };

// Installed by the session's thread when it opens, read by the workers already running: each
// hook is atomic.
struct UISessionHooks {
  std::atomic<bool (*)()> isConnected{nullptr};
  std::atomic<bool (*)()> isReady{nullptr};
  std::atomic<bool (*)()> isAnyClientVisible{nullptr};
  std::atomic<bool (*)()> localeEnabled{nullptr};
  std::atomic<void (*)(UText line)> log{nullptr};
  std::atomic<UIPowerSaveLevel (*)()> powerSaveLevel{nullptr};
  std::atomic<std::uint32_t (*)()> pendingRestart{nullptr};
};
UISessionHooks& TheUISessionHooks();
// The table's members, each by name with whether it is filled.
void CensusOfUISessionHooks(SlotCensus& census);

namespace UISessionCalls {
bool IsConnected();
bool IsReady();
bool IsAnyClientVisible();
bool LocaleEnabled();
void Log(UText line);
UIPowerSaveLevel PowerSaveLevel();
std::uint32_t PendingRestart();
}  // namespace UISessionCalls

// Fills the control manager's mailbox, activity and wake hooks and power save's UI calls with
// the UI message queues and the session calls above.
void InstallUIChannelHooks();
