// The line the agent's log gets when its own settings file, read again, lost what the agent
// had read from it: emptied, cut short, overwritten with what holds no settings, removed or
// unreadable. Without its computer id an agent started again registers as a new computer, and
// this line is what tells an administrator why. A reading that holds no setting at all is most
// often an in-place writer caught between truncating the file and writing it: the agent keeps
// its own GlobalOptions through it.
#pragma once

#include <string>

#include "platform/files/file_location.h"
#include "settings/ini_dictionary.h"

// "" when nothing is to be said: nothing was read before, or an edit kept the computer id and
// left some setting. `after` is null for a file that is gone or unreadable (`openError`, the
// system's error code of the attempt to open it). `ownOptionsKept`: the agent keeps the
// GlobalOptions it read (see KeepOwnOptions).
std::string OwnFileLossNotice(const FileLocation& path, const IniDictionary* before, const IniDictionary* after,
                              int openError, bool ownOptionsKept = false);

// Whether `after` holds no setting at all while `before` held some: the file was emptied, or
// holds nothing the parser takes.
bool EmptiedOfSettings(const IniDictionary* before, const IniDictionary* after);

// The number of settings (entries with a value) the dictionary holds.
int SettingCount(const IniDictionary* dictionary);

// Puts into `after` each GlobalOptions setting of `before` that `after` has no value for; the
// number put back.
int KeepOwnOptions(const IniDictionary* before, IniDictionary* after);

// What the agent's own file holds when it holds lines and not one setting the reader takes (a form
// it does not read, a file of another kind), as its line begins: "The settings file ... holds N
// lines and not one setting the agent can read"; "" when it holds a setting, or nothing but blank
// lines, comments and headers. Taken as it stands, it would have the agent register as a new
// computer and write over the file.
std::string UnreadableOwnFile(const FileLocation& path, const IniDictionary* read);
