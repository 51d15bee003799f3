// What the settings layer tells the agent's log of its files: a file it refused, a line too long
// for its file, the agent's own file found emptied or damaged. The files are read before the log
// opens, so lines are held until the agent installs its writer (a few at most); the query tools
// install none and their lines are dropped.
#pragma once

#include <string>

#include "platform/text_range.h"

namespace SettingsNotices {

using Writer = void (*)(UText line);

// Writes the lines held so far, then every later line as it comes. Null holds them again.
void Install(Writer writer);
// From any thread; the writer is called with no lock of this layer held.
void Say(const std::string& line);

}  // namespace SettingsNotices
