// How actions leave the agent: the action log lines that record every step, stopping the
// running action (kept for resumption at shutdown), ending it after it completed or after the
// agent restarted, removing the actions of content items that go away, ending group members
// with the group's retry rule, setting aside actions whose bytes cannot be decoded, and
// finding an action's restart command. Main thread only; each operation catches its own
// failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "actions/action_list.h"
#include "platform/text_range.h"

// "ActionLogMessage: (action:{a}) {m}", "(group:{g}) {m}" or "(group:{g},action{a}) {m}"; empty
// for the key (0, 0).
std::string ActionLogText(const ActionKey& key, UText text);
// The line in the client log; nothing for (0, 0).
void ActionLogMessage(const ActionKey& key, UText text);

// Reason stored for an action that the agent's shutdown interrupted.
inline constexpr std::uint32_t kInterruptedByShutdown = 233;
// Constraint code of a group that ended without retries left.
inline constexpr std::uint8_t kGroupEndedWithoutRetries = 228;
// Status of an action whose bytes did not transcode.
inline constexpr std::uint8_t kUndecodableAction = 237;

// A restart or shutdown command of a script: its id (28 or 29) and its delay (2147483647 for
// a negative or overflowing one).
struct ScriptRestartCommand {
  bool found = false;
  std::int32_t commandId = 0;
  std::uint32_t delaySeconds = 0;
  bool hasDelay = false;
};
ScriptRestartCommand FindRestartCommand(UText script);

namespace ActionManager {

// Deletes the running action. With `keepForResume` (shutdown) the settings keep its id, whether
// it was complete, its failure and its last exit code, and the changed sites are saved;
// otherwise it is logged as aborted.
void StopActiveAction(bool keepForResume);
// Ends the running action after it completed, or, `afterRestart`, the action `actionId` that
// was running when the agent stopped.
void ResumeActiveAction(bool afterRestart, std::uint64_t actionId);
// Once the notation of an action that ended without it kept has been written, its record as
// the active action goes (each work step asks).
void ClearKeptEndRecord();
// The content items [first, end) are gone: their actions leave the lists (the running one is
// stopped), the UI forgets them, later indices move down.
void RemoveAction(std::uint32_t first, std::uint32_t end);
// The user interface forgets the actions that left the content-item list and are not back,
// once no content file is being merged anew (a file read again brings its actions back).
void ForgetActionsThatLeft();
void DropUndecodableAction(ActionStepRecord* stepRecord, std::uint64_t actionId, std::uint32_t itemIndex,
                           std::uint16_t& statusWord);
// Ends a member of a group. `retryLimit` is the group header's limit (none: no header). With
// `reportRelevanceChange` the report side answers the item's analysis (and its leader's) again.
void EndGroupAction(std::uint32_t itemIndex, bool flagValue, bool flagCondition, bool updateFlag,
                    std::optional<std::uint32_t> retryLimit, bool skipRetryRule, bool reportRelevanceChange = false);
// The listed entry's item, else the table's; NoSuchAction when neither has it.
AdviceItem& FindActionItem(std::uint64_t actionId, std::uint32_t& index);
void LogUIError(const ActionKey& key, std::int32_t errorNumber);
// Takes the entry out of the list; unless its item carries the listed mark, the download jobs
// of the action (and of a group's members) are cancelled first.
void CancelActionDownloads(ActionList::Entries::iterator entry);

}  // namespace ActionManager
