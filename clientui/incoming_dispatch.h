// What the client does with the agent's messages: each document's request elements change the
// pending action requests and the switches, and open, refresh or close windows; the first
// InitializationInfo writes the support files, chooses the locale and its text overrides and
// takes the UI settings over. Messages that come before it wait for the X application.
#pragma once

#include <cstdint>

#include "clientui/agent_messages.h"

// Every message received so far; never raises. A message that fails is dropped alone.
void ProcessIncomingMessages();
// The first pending request with this ID; nothing when there is none. No refresh.
void RemoveActionRequest(std::uint64_t id);
// The initialisation steps; a support-file name that is not one plain name, a file that
// cannot be written or an override file that cannot be read propagates, and
// InitializationReceived stays clear.
void InitializeFrom(const InitializationInfoRecord& info);
// Forgets the messages kept for later (tests start over with it).
void DiscardKeptMessages();
