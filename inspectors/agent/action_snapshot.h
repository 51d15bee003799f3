// The agent's record of one action as the evaluation context hands it out, its status word and its
// one-line state text, which the server reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "inspectors/agent/tarnel_context.h"
#include "platform/streams/data_receiver.h"

// Answers a parameter of the action: true with `value` set (in storage of the host that stays
// valid until the caller has copied it) when the action has a parameter of that name.
struct ActionParameterLookup {
  bool (*find)(const void* source, UText name, UText& value) = nullptr;
  const void* source = nullptr;
};

struct ActionSnapshot {
  TarnelRecord contentItem;
  std::int64_t pendingTime = 0;  // microseconds since 1970, 0 when none
  std::int64_t completeTime = 0;
  std::uint8_t groupLeader = 0;
  std::uint8_t offer = 0;
  std::uint8_t pendingRestart = 0;
  std::uint8_t pendingLogin = 0;
  std::uint8_t constrained = 0;
  std::uint8_t offerAccepted = 0;
  // 0-200 ordinary; above 200 system constraint code - 200; 213-215 download failures code - 213.
  std::uint8_t constraintCode = 0;
  std::uint8_t persistentConstraint = 0;
  std::uint16_t firstActiveCount = 0;
  std::uint16_t activeCount = 0;
  std::uint16_t activeLineNumber = 0;
  std::int64_t activeStartTime = 0;
  std::uint16_t lastActiveLineNumber = 0;
  std::int64_t lastActiveTime = 0;
  std::int64_t lastChangeTime = 0;
  std::uint8_t waitingForDownload = 0;
  std::uint64_t activeSubActionId = 0;
  std::int32_t activeSubActionOrdinal = -1;
  std::uint8_t active = 0;
  std::uint64_t originTarnelId = 0;
  std::int32_t exitCode = 0;
  std::uint8_t hasExitCode = 0;
  std::uint8_t groupFailed = 0;
  // Set by the host while the running action substitutes a text it writes to a file: a plain
  // concatenation then leaves out what the local encoding cannot hold.
  std::uint8_t localEncoding = 0;
  ActionParameterLookup parameters;  // none when the host leaves it empty
};

// "Running", "Executed", "Not Relevant", "Waiting", "Not Executed" or "Failed".
UText ActionStatusText(const ActionSnapshot& action);

// Begin, the fields as one range each, End; writes nothing of its own to the heap.
void WriteActionStateText(DataReceiver& receiver, const ActionSnapshot& action);

// The value of the field `key` (":fac=" is key "fac") of a state text as WriteActionStateText
// writes it, with whatever an analysis appends in the same form ("relevant=True:"); none when
// the text has no such field.
std::optional<std::string_view> ActionStateTextField(std::string_view text, std::string_view key);
