// What the UI side says about the agent's actions: the busy state for one action, the end of
// child UI acceleration, and the self-service UI mode setting.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/text_range.h"

struct ClientBusyState {
  // 0 no action runs, 2 this action runs, anything else another one does.
  ClientBusyState(std::int64_t identifier, int stateCode);
  std::int64_t identifier;
  std::string state;  // "Ready", "RunningThisAction" or "Busy"
};

// One kind of processing sped up while a UI client is served; the agent's client state owns it.
struct ChildUIAccelerationRecord {
  static constexpr std::int64_t kNotSet = std::numeric_limits<std::int64_t>::min();
  std::int64_t time = kNotSet;
  std::uint32_t activeCount = 0;
  std::uint8_t flag = 0;
  std::string name;
};

// The agent's debug output when its level is above 9.
void EmitAccelerationDebugMessage(UText message);

// Ends every active entry (null entries skipped) and says so through `emit`; the list is kept.
void LogChildUIAccelerationEnded(const std::vector<ChildUIAccelerationRecord*>& entries,
                                 const std::function<void(UText)>& emit = EmitAccelerationDebugMessage);

enum class SSAv2UIMode { None = 0, All = 1, Dashboard = 2 };
SSAv2UIMode ParseSSAv2UIMode(const std::string& text);
