// Asking the relay for pending commands where its command messages cannot reach the agent:
// one GET of the registration address, whose body holds header-style command lines, recorded
// in PolledCommands unless they repeat what is already recorded. Main thread only.
#pragma once

#include <cstdint>

#include "http/client/http_connection_settings.h"
#include "platform/text_range.h"

// The commands the answer held (a register command is not counted).
std::uint32_t PollForCommands(HttpConnectionSettings& settings, bool acceptForceRefresh);
// The same with the URL given (the registration URL of the client settings otherwise).
std::uint32_t PollForCommands(UText registrationUrl, HttpConnectionSettings& settings, bool acceptForceRefresh);

// Records what a header-style answer asks for; exposed for the parsing of saved answers.
std::uint32_t RecordPolledCommands(UText answer, bool acceptForceRefresh);

// An unsigned decimal number of 32 bits and nothing else.
bool ParseUnsignedDecimal(UText text, std::uint32_t& value);
