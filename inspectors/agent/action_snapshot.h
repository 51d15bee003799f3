// The agent's record of one action as the evaluation context hands it out, its status word and its
// one-line state text, which the server reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/streams/data_receiver.h"

// The action as a content item of its site.
struct TarnelRecord {
  std::uint8_t relevant = 0;  // the action's pending flag
  std::uint64_t id = 0;
  std::uint32_t position = 0;  // the index in the host's list
  std::string siteName;        // copied, so the snapshot outlives the host's lists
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
};

// "Running", "Executed", "Not Relevant", "Waiting", "Not Executed" or "Failed".
UText ActionStatusText(const ActionSnapshot& action);

// Begin, the fields as one range each, End; writes nothing of its own to the heap.
void WriteActionStateText(DataReceiver& receiver, const ActionSnapshot& action);
