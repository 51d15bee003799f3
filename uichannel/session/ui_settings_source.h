// Where the UI settings record comes from: the client options with their defaults and the
// agent's persistent state, read on the main thread when the clients' files are prepared.
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "uichannel/transport/ui_client_records.h"

namespace HistoryMode {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kUI = 1;
inline constexpr std::uint32_t kNonTrivial = 2;
inline constexpr std::uint32_t kAll = 3;
}  // namespace HistoryMode

// Ignoring case; an empty or unknown text gives UI.
std::uint32_t ParseHistoryMode(UText text);

// Main thread only.
UISettings ReadUISettings();
