// The messages the client sends to the agent: each one XML document, queued on the outgoing
// queue as one frame. Building fails before anything is queued.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clientui/agent_message_queue.h"

struct ReadyForDataRecord {
  std::uint32_t protocolVersionMin = 0, protocolVersionMax = 0, newProtocolVersionMin = 0, newProtocolVersionMax = 0;
  std::int64_t clientUIPid = 0;
};

struct ClientUIErrorRecord {
  std::string debugString;
  std::uint32_t errorCode = 0;
};

struct ActionTakenRecord {
  bool isCancel = false, isOffer = false;
  std::uint64_t id = 0;
  std::optional<std::string> originator;
};

// The reminder time is written with zone offset 0.
struct RemindTimeRecord {
  std::int64_t time = 0;  // microseconds since 1 January 1970
  std::optional<std::string> originator;
};

struct RemindIntervalRecord {
  std::int64_t interval = 0;  // microseconds
  std::optional<std::string> originator;
};

AgentMessageText BuildReadyForData(const ReadyForDataRecord& record);
AgentMessageText BuildClientUIErrorMessage(const ClientUIErrorRecord& record);
AgentMessageText BuildActionTaken(const ActionTakenRecord& record);
AgentMessageText BuildRemindTime(const RemindTimeRecord& record);
AgentMessageText BuildRemindInterval(const RemindIntervalRecord& record);

// Copies the bytes into a message with tag 0 at the end of `queue`.
void PostAgentMessage(AgentMessageQueue& queue, const AgentMessageText& bytes);
