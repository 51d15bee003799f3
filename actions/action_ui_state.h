// What the UI side says about the agent's actions: the busy state for one action, the end of
// child UI acceleration, the self-service UI mode setting, and the small records the UI
// message reader fills from a client's requests.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "agent/core/child_ui_acceleration.h"
#include "platform/text_range.h"
#include "text/strings/copied_ustring.h"

// Copies share the state text; setting it on one copy leaves the others' text alone.
struct ClientBusyState {
  // 0 no action runs, 2 this action runs, anything else another one does.
  ClientBusyState(std::int64_t identifier, int stateCode);
  void SetState(int stateCode);
  std::int64_t identifier;
  CopiedUString<UTF8> state;  // "Ready", "RunningThisAction" or "Busy"
};

// One activation of an action as a request names it: the action and a count.
struct UIActivationKey {
  UIActivationKey() = default;
  void Clear() { *this = UIActivationKey(); }
  std::uint64_t id = 0;
  std::uint32_t count = 0;
};

// An activation with a 64-bit value that comes as two 32-bit halves, and two more numbers.
struct UIActivationValues {
  UIActivationValues(std::uint64_t id, std::uint32_t count, std::uint32_t valueHigh, std::uint32_t valueLow,
                     std::uint32_t first, std::uint32_t second)
      : id(id), count(count), value(std::uint64_t{valueHigh} << 32 | valueLow), first(first), second(second) {}
  std::uint64_t id;
  std::uint32_t count;
  std::uint64_t value;
  std::uint32_t first;
  std::uint32_t second;
};

// The agent's debug output when its level is above 9.
void EmitAccelerationDebugMessage(UText message);

// Ends every active entry (null entries skipped) and says so through `emit`; the list is kept.
void LogChildUIAccelerationEnded(const std::vector<ChildUIAccelerationRecord*>& entries,
                                 const std::function<void(UText)>& emit = EmitAccelerationDebugMessage);
// Has the control manager end every limiter's acceleration when it switches acceleration off.
void InstallAccelerationEndedHook();

enum class SSAv2UIMode { None = 0, All = 1, Dashboard = 2 };
SSAv2UIMode ParseSSAv2UIMode(const std::string& text);
