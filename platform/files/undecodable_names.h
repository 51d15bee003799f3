// Names the locale cannot read as text: the location a folder's child of such a name gets, and,
// where a walk of the agent's own folders passes them over, the one line each gets, naming the
// folder and the name's bytes escaped. Each is told once a process, so that a folder walked
// every minute does not fill the log.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

namespace UndecodableNames {

// The most of distinct lines told in a process; past it, one line says that later ones are not.
inline constexpr std::size_t kMostTold = 256;

// The child of `folder` whose name has these bytes, as the folder lists it: a text location when
// the name converts to UTF-8 text (and the folder is text), else the byte form.
FileLocation ChildOf(const FileLocation& folder, UText name);

// "The entry <name> of <folder> is passed over: its name is not text in the locale's
// character set.", both with their bytes escaped.
std::string PassedOverText(const FileLocation& folder, UText name);
// Tells PassedOverText once for the folder and the name.
void TellPassedOver(const FileLocation& folder, UText name);
// Writes `line` through the failure log unless a line of the same `key` was told already.
void TellOnce(const std::string& key, UText line);

}  // namespace UndecodableNames
