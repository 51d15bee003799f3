// The constraint codes an action's notation carries while it is constrained: why it waits (1 to
// 11), why it is held (203, 211, 212, 220, 235), how it ended (the final codes) and what the user
// answered. Codes up to 200 are reported as the action's constraint, larger ones (less 200) as
// its system constraint.
#pragma once

#include <cstdint>

enum class ActionConstraintCode : std::uint8_t {
  OfferAwaitingAcceptance = 0,
  Activation = 1,
  DayAndTimeWindow = 2,
  StartEndTime = 3,
  UserPresence = 4,
  ReapplicationLimit = 5,
  ReapplicationInterval = 6,
  StartsFromBeginning = 7,
  SubActionDownloads = 8,
  ActionLock = 9,
  ClientVersion = 11,
  HeldByActionLock = 203,
  WaitingForRestart = 211,
  WaitingForLogin = 212,
  RestartPending = 220,
  TargetSiteMissing = 235,
  Undecodable = 237,
};

// The notation flags this evaluation reads and sets.
namespace ActionNotationFlag {
inline constexpr std::uint32_t kConstrained = 0x0001;
inline constexpr std::uint32_t kWaitingForRestart = 0x0002;
inline constexpr std::uint32_t kWaitingForLogin = 0x0004;
inline constexpr std::uint32_t kAnsweredOk = 0x0200;
inline constexpr std::uint32_t kRestartCommandPending = 0x1000;
inline constexpr std::uint32_t kRestartNotShutdown = 0x2000;
inline constexpr std::uint32_t kRetryOffer = 0x8000;
}  // namespace ActionNotationFlag

// The order in which the constraint chain checks an action's constraints; the first that does
// not hold sets its code.
inline constexpr ActionConstraintCode kConstraintChainOrder[] = {
    ActionConstraintCode::Activation,         ActionConstraintCode::DayAndTimeWindow,
    ActionConstraintCode::StartEndTime,       ActionConstraintCode::UserPresence,
    ActionConstraintCode::ReapplicationLimit, ActionConstraintCode::ReapplicationInterval,
    ActionConstraintCode::StartsFromBeginning, ActionConstraintCode::ActionLock,
    ActionConstraintCode::ClientVersion,
};
