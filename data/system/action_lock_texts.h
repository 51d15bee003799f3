// The names and values under which the agent's settings keep the action lock: who controls
// it and its state (locked with no end, not locked, or locked until a time), with the older
// settings it replaced and the texts of the initial lock that a masthead gives.
#pragma once

#include <string_view>

#include "platform/text_range.h"

namespace ActionLockTexts {

// Who controls the lock: one of the three values below (codes 0, 1 and 2).
inline constexpr UText ControllerSetting{std::string_view("ActionLockController")};
inline constexpr UText ClientController{std::string_view("client")};
inline constexpr UText ConsoleController{std::string_view("console")};
inline constexpr UText NobodyController{std::string_view("nobody")};
// The lock state: "true" (state 0, locked with no end), "false" (state 1) or a date-time.
inline constexpr UText StateSetting{std::string_view("__LockState")};
inline constexpr UText LockedValue{std::string_view("true")};
inline constexpr UText UnlockedValue{std::string_view("false")};
// The older settings: the state as a number, and the time from which it holds.
inline constexpr UText ExpireSetting{std::string_view("ActionLockExpire")};
inline constexpr UText EffectiveSetting{std::string_view("ActionLockEffective")};
// The initial lock texts: locked with no end, not locked.
inline constexpr UText InitialOn{std::string_view("on")};
inline constexpr UText InitialOff{std::string_view("off")};
inline constexpr UText Indefinite{std::string_view("indefinite")};

}  // namespace ActionLockTexts
