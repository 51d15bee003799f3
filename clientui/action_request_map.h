// The pending action requests of the action request window: copies of their records by ID,
// in ascending order of ID.
#pragma once

#include <cstdint>
#include <map>

#include "clientui/agent_messages.h"
#include "platform/exceptions/debuggable_exception.h"

// An action request ID that the window does not hold.
struct NoSuchActionRequestID : DebuggableException {};

using ActionRequestMap = std::map<std::uint64_t, ActionRequestRecord>;

// Raises NoSuchActionRequestID for an ID the map does not hold.
inline const ActionRequestRecord& FindActionRequest(const ActionRequestMap& requests, std::uint64_t id) {
  const auto found = requests.find(id);
  if (found == requests.end()) throw NoSuchActionRequestID();
  return found->second;
}
