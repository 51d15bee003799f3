// What the action-lock texts mean as values: the controller's code for a setting text and
// back, and the lock state that an initial lock text of a masthead gives.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

enum class ActionLockController : std::int32_t { Client = 0, Console = 1, Nobody = 2 };

// The lock state: 0 locked with no end, 1 not locked, any other value the time (microseconds
// since 1970) at which the lock ends.
inline constexpr std::int64_t kLockedIndefinitely = 0;
inline constexpr std::int64_t kNotLocked = 1;

// "client", "console" or "nobody" exactly; any other text, the empty one included, is nobody.
ActionLockController ActionLockControllerFromText(UText text);
UText ActionLockControllerText(ActionLockController controller);

// "on" locks with no end, "off" unlocks (either in any case); any other text is a count of
// seconds (0 when it is not a numeral) after `now` at which the lock ends.
std::int64_t InitialActionLockState(UText text, std::int64_t now);
