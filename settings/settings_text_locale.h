// The character set the client's settings files hold their names and values in. The agent
// writes them in its own process locale, which its start-up chooses whatever its environment
// says; a query tool, whose character classification follows whoever runs it, keeps the
// locale the agent's start-up would take and reads stored text in that one.
#pragma once

#include <string>

namespace SettingsTextLocale {

// Keeps the character-type locale `name` (the process's current one when empty) as the one
// stored text is read in; false, keeping nothing new, when the system has no such locale.
// Called during start-up only.
bool Keep(const std::string& name);

// The name of the character set stored text is read in: the kept locale's, or the process's
// current one when none is kept.
std::string CharacterSetName();

// Stored bytes as UTF-8. Bytes with no character in that character set raise
// UnrepresentableBinaryStringU8 when it is UTF-8, UnrepresentableBinaryStringEncoding otherwise.
std::string ToUTF8(const std::string& stored);

}  // namespace SettingsTextLocale
