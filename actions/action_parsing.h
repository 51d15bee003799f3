// Locating an action inside its site's content file: an action is a multipart/related message
// with exactly one part of the action type, whose body is the script. Also the walk over a
// group's members that names their ids. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class AdviceItem;

// Absolute byte offsets in the site file; both 0 when absent.
struct ActionLocation {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool Present() const { return begin != end; }
};

// True when the item's content has the action's form; the locations stay zero otherwise. An
// unreadable site file raises MessageFileError.
bool ParseAction(AdviceItem& item, ActionLocation& script, ActionLocation& second, std::string& text);

namespace ActionManager {

// The members of the group at `groupIndex`: their count, and their ids in decimal joined by ",".
std::uint32_t CollectGroupMembers(std::uint32_t groupIndex, std::string& idList);

}  // namespace ActionManager
