// Locating an action inside its site's content file: an action is a multipart/related message
// with exactly one part of the action type, whose body is the script. Also the walk over a
// group's members that names their ids. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class ActionFieldServices;
class ActionGroupHeaders;
class AdviceItem;
struct ActionEntry;
struct SymmetricCipherSpec;
struct ActionWorkingRecord;

// Absolute byte offsets in the site file; both 0 when absent.
struct ActionLocation {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool Present() const { return begin != end; }
};

// True when the item's content has the action's form; the locations stay zero otherwise. An
// unreadable site file raises MessageFileError.
bool ParseAction(AdviceItem& item, ActionLocation& script, ActionLocation& second, std::string& text);

// Reads the headers of the action part's message at `script` into the record's header fields
// (its script type too), from the item's site file. An unreadable file raises MessageFileError.
void ReadActionHeaders(AdviceItem& item, const ActionLocation& script, ActionWorkingRecord& record,
                       ActionFieldServices& services, bool allConstraints = true, bool parametersOnly = false);

namespace ActionManager {

// The user's answer to an offer or request, once the history holds it.
struct UserResponseRecord {
  std::uint32_t itemIndex = 0;
  // The group's header record, when the answer carries one.
  ActionGroupHeaders* groupHeaders = nullptr;
};

// Records the action in the history, evaluates its relevance once more, sets it constrained
// with code 0 and ends the item, without taking the action.
// The key of the action's secure parameters, from the entry of its content file in the site's
// stored file list, decrypted with the client's private key; looked for once per entry, later
// calls return what the first found. ActionParameterDecryptionFailure when the first fails.
const SymmetricCipherSpec& SecureParameterKey(ActionEntry& entry, AdviceItem& item);

void EndActionAfterUserResponse(const UserResponseRecord& response, ActionFieldServices& services);

// The members of the group at `groupIndex`: their count, and their ids in decimal joined by ",".
std::uint32_t CollectGroupMembers(std::uint32_t groupIndex, std::string& idList);

}  // namespace ActionManager
