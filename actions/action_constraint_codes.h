// The constraint codes an action's notation carries while it is constrained: why it waits (1 to
// 11), why it is held (203, 211, 212, 220, 235), how it ended (the final codes) and what the user
// answered. Codes up to 200 are reported as the action's constraint, larger ones (less 200) as
// its system constraint.
#pragma once

#include <cstdint>

#include "actions/action_constraints.h"
#include "sites/content/notation_record.h"

enum class ActionConstraintCode : std::uint8_t {
  OfferAwaitingAcceptance = 0,
  Activation = static_cast<std::uint8_t>(ActionConstraint::Activation),
  DayAndTimeWindow = static_cast<std::uint8_t>(ActionConstraint::TimeWindow),
  StartEndTime = static_cast<std::uint8_t>(ActionConstraint::StartTime),
  UserPresence = static_cast<std::uint8_t>(ActionConstraint::UserRequirement),
  ReapplicationLimit = static_cast<std::uint8_t>(ActionConstraint::RetryLimit),
  ReapplicationInterval = static_cast<std::uint8_t>(ActionConstraint::ReapplyDelay),
  StartsFromBeginning = static_cast<std::uint8_t>(ActionConstraint::TryLimit),
  SubActionDownloads = 8,
  ActionLock = static_cast<std::uint8_t>(ActionConstraint::NotLocked),
  ClientVersion = static_cast<std::uint8_t>(ActionConstraint::ClientVersion),
  HeldByActionLock = 203,
  WaitingForRestart = 211,
  WaitingForLogin = 212,
  RestartPending = 220,
  SignatureFailed = 222,
  BadlyFormed = 226,
  TargetSiteMissing = 235,
  Undecodable = 237,
};

// How an action ended (its id was no number, it failed its downloads, its signature or its
// form, its plug-in was interrupted), an error the user interface reported for it, and the end
// of a group without retries: an action with one of these codes is never evaluated again.
// 236 (a download's hash mismatch) is not among them: it is tried again while the client
// option asks for it.
constexpr bool IsFinalConstraintCode(std::uint8_t code) {
  switch (code) {
    case 201:
    case 204:
    case 205:
    case 213:
    case 215:
    case 222:
    case 223:
    case 225:
    case 226:
    case 228:
    case 240:
      return true;
    default:
      return false;
  }
}

// The notation flags this evaluation reads and sets.
namespace ActionNotationFlag {
inline constexpr std::uint32_t kConstrained = 0x0001;
inline constexpr std::uint32_t kWaitingForRestart = 0x0002;
inline constexpr std::uint32_t kWaitingForLogin = 0x0004;
inline constexpr std::uint32_t kOfferAccepted = 0x0100;
inline constexpr std::uint32_t kAnsweredOk = 0x0200;
inline constexpr std::uint32_t kRestartCommandPending = 0x1000;
inline constexpr std::uint32_t kRestartNotShutdown = 0x2000;
inline constexpr std::uint32_t kRetryOffer = 0x8000;
}  // namespace ActionNotationFlag
