// Locating an action inside its site's content file: an action is a multipart/related message
// with exactly one part of the action type, whose body is the script. Also the walk over a
// group's members that names their ids. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"

class ActionFieldServices;
class ActionGroupHeaders;
struct ActionHeaderFields;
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

// The bytes at `location` of the item's site file. A range of 4 GiB or more raises
// RequiredValueWouldOverflow; a read failure becomes MessageFileError (logged with `routine`).
std::string ReadActionBytes(AdviceItem& item, const ActionLocation& location, const char* routine);

// Whether the item's bytes lie inside its site file as the file now is (a file whose length
// cannot be told counts as holding them). An unreadable file raises MessageFileError (logged
// with `routine`).
bool ItemBytesInsideFile(AdviceItem& item, const char* routine);

// Where the body of the entity in `text` begins (after the blank line that ends its headers, in
// CR LF or LF form); npos when the headers do not end.
std::size_t EntityBodyStart(const std::string& text);
// Where the signed content of a signed message in `body` (read from `at`) lies: its first part.
// Anything else is the script entity itself (`at`).
ActionLocation SignedContentOf(const std::string& body, const ActionLocation& at);

// The "action issue date" parameter of the headers; `found` tells whether there was one.
std::int64_t HeaderIssueDate(const ActionHeaderFields& headers, bool& found);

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

// The action-history row of the headers: issuer and name decoded from the content character
// set, the issue date, the trivial flag and the script type.
ActionHistory::ActionRow HistoryRowFromHeaders(const ActionHeaderFields& headers, std::int32_t scriptType);
// The row of the item at `itemIndex`, its headers read from its site file; a group's carries
// its members' ids (and their first issue date when it has none of its own).
ActionHistory::ActionRow ItemHistoryRow(std::uint32_t itemIndex, ActionGroupHeaders* groupHeaders,
                                        ActionFieldServices& services);

// What the walk over a group's members reads of their headers and scripts.
struct GroupMembers {
  std::uint32_t count = 0;
  // Their ids in decimal, joined by ",".
  std::string idList;
  // The command id (28 restart, 29 shutdown) of the first member's restart command; 0 while
  // none is known. Given in: a known one is kept and no script is read for it.
  std::int32_t restartKind = 0;
  // Asked for with `wantIssueDate`: the first member's "action issue date".
  bool issueDateFound = false;
  std::int64_t issueDate = 0;
};
// Walks the sub-actions of the group at `groupIndex`. Members are read only while the issue
// date is still wanted or no restart kind is known; those that do not parse are passed over.
void CollectGroupMembers(std::uint32_t groupIndex, GroupMembers& members, bool wantIssueDate,
                         ActionFieldServices& services);
// The restart command of the group's own script: the scripts of its "Group StartAction" and
// "Group EndAction" parts, the first command in their order. Its members' commands are their
// own, registered as each member ends.
ScriptRestartCommand GroupRestartCommand(std::uint32_t groupIndex, ActionFieldServices& services);

}  // namespace ActionManager
