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
// A stored value its reader cannot take: one line naming the setting, the value, what it is not
// and what is done instead ("300 is kept"), once for each name and value in the process's life.
void SayUnusable(UText name, UText value, const std::string& wanted, const std::string& outcome);
// The outcome of a value passed over for `kept`.
std::string Kept(const std::string& kept);

}  // namespace SettingsNotices
