// The relevant-action list: the actions that are relevant now, in the order the work step
// scans them, each entry naming its content item by index, and the look-ups that turn an
// action id into its content item. Main thread only; walks stop at a stop request.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_constraint_status.h"
#include "actions/downloads/download_item.h"
#include "crypto/symmetric_cipher.h"
#include "platform/exceptions/debuggable_exception.h"

class AdviceItem;

struct RelevantActionNotFound : DebuggableException {};
struct NoSuchAction : DebuggableException {};

struct ActionEntry {
  std::uint32_t itemIndex = 0;
  std::uint64_t actionId = 0;
  // The scan passes over the entry.
  bool skip = false;
  // To be evaluated at the next scan.
  std::uint8_t flagged = 0;
  ActionStepRecord stepRecord;
  // What holds the waiting action back; the scan checks it again before evaluating the action.
  ActionConstraintStatus constraintStatus;
  // Cleared for every entry after each registration.
  std::uint8_t stateByte = 0;
  // Set once the action's signature verified, for its display and its execution alike.
  std::uint8_t signatureVerified = 0;
  // The action's message for the user-interface client, decoded.
  std::string title;
  std::string message;
  // The download step's flags: the list must be parsed again, the script downloads, it has a
  // prefetch block, the signature was verified for downloads, the relay is too old.
  bool rebuildDownloads = true;
  bool hasDownloads = false;
  bool hasPrefetchList = false;
  bool signatureVerifiedForDownloads = false;
  bool downloadsPendingOnOldServers = false;
  // A block item named through a substitution is known only by the prefetch-list flag until the
  // second walk: either flag means the action's files must be present before it runs.
  bool HasDownloadCommands() const { return hasDownloads || hasPrefetchList; }
  // The job state (and whether the files were available or due) that the step last logged for
  // a waiting action: a pass that finds the same writes no new line. -1: none yet.
  std::int32_t loggedDownloadState = -1;
  // The user took the action as an offer.
  bool offerTaken = false;
  // A group's pre-cache stage: its members' files were fetched ahead (the group may go on), and
  // the members whose files were still coming when it last looked, each once.
  bool subActionsPrepared = false;
  std::vector<std::uint64_t> subActionsWaiting;
  // The downloads the step found for the action.
  std::unique_ptr<DownloadList> downloadItems;
  // Never skipped while a child user interface drives the agent.
  bool exempt = false;
  // When the user said the group filter is satisfied.
  std::int64_t groupFilterTime = 0;
  bool groupFilterMark = false;
  // The key of the action's secure parameters, looked for once (SecureParameterKey).
  SymmetricCipherSpec secureParameterKey;
  bool secureParameterKeyKnown = false;
};

// Whether the item's site is one whose masthead allows actions.
bool SiteAllowsActions(const AdviceItem& item);
// An action item whose site's masthead allows actions and that the content-item list enables.
bool IsUsableActionItem(std::uint32_t index);

class ActionList {
 public:
  using Entries = std::list<ActionEntry>;

  static ActionList& Instance();

  Entries& All() { return entries_; }
  // Entries stay in ascending order of action id and item index; an action listed already keeps
  // its entry (`added`, when given, tells which).
  ActionEntry& Add(std::uint32_t itemIndex, std::uint64_t actionId, bool* added = nullptr);
  // Every entry goes; both cursors move to the end (the content-item list is torn down).
  void Clear();

  // The scan starts over at the first entry and must run through the whole list again.
  void ResetIterator();
  Entries::iterator& Cursor() { return cursor_; }
  Entries::iterator& SavedCursor() { return savedCursor_; }
  bool FirstScanPending() const { return firstScanPending_; }
  void SetFirstScanPending(bool pending) { firstScanPending_ = pending; }

  void ClearStateWordAll();
  // A flagged entry whose action is not constrained.
  bool AnyFlaggedActionPending();
  void ResetStepRecordOf(std::uint32_t itemIndex);

  // RelevantActionNotFound when there is none, or at a stop request.
  ActionEntry& FindActionEntry(std::uint64_t id);
  ActionEntry& FindActionEntryAt(std::uint32_t itemIndex, std::uint64_t id);
  // False (outputs untouched) when the id is neither listed nor, with `mayScan`, found in the
  // item table.
  bool GetRelevantActionItem(std::uint64_t id, bool clearSkip, std::uint8_t stepValue, bool mayScan, AdviceItem*& item,
                             std::uint32_t& index);
  bool IsActionOrGroupInList(std::uint64_t id);
  bool IsRelevantActionOrSubAction(std::uint64_t id);

 private:
  Entries entries_;
  Entries::iterator cursor_ = entries_.end();
  Entries::iterator savedCursor_ = entries_.end();
  bool firstScanPending_ = true;
};

// The index of a usable action item with this id, from the start of the table; NoSuchAction
// at the end or at a stop request.
std::uint32_t FindActionItemById(std::uint64_t id);
// The same, `otherwise` when there is no such item.
std::uint32_t FindActionItemByIdOr(std::uint64_t id, std::uint32_t otherwise);
// Whether such an item is loaded now (false at a stop request).
bool IsActionPresent(std::uint64_t id);
// Whether an item inside the group leader at `index` is an action with this id.
bool IsSubActionOf(std::uint32_t index, std::uint64_t id);

// The pair that names an action in log lines, the download step and download jobs.
struct ActionKey {
  std::uint64_t actionId = 0;
  // 0 for an action outside a group.
  std::uint64_t groupLeaderId = 0;
};
ActionKey ActionIdAndGroupLeader(std::uint32_t index);

// The companion item of an action (its id with bit 31 of the low word set, within the next
// four items) has its evaluation guards reset.
void ResetCompanionGuards(std::uint32_t index, std::uint64_t id);
