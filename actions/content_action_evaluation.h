// The action manager's evaluation of one listed action over the real content-item list: the
// ports of EvaluateActionState and of the taking steps read the action's item, its notation, its
// message in the site file, its group's members and its downloads, and post to the
// user-interface client. EvaluateListedAction is what the work step calls for one entry.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_group_headers.h"
#include "actions/action_parsing.h"
#include "actions/action_working_record.h"
#include "actions/content_action_port.h"
#include "settings/guard_receiver.h"
#include "sites/content/notation_cache.h"

class ActionCommandContext;
class AdviceItem;
struct ActionEntry;
struct ActionEvaluationRequest;
struct ServiceRunState;

// Reads an action's fields with constraints evaluated by the relevance engine of the content
// list's evaluation context, and text transcoded with the action callbacks.
class ContentActionFieldServices : public ActionFieldServices {
 public:
  bool EvaluateConstraint(UText relevance, std::uint64_t tarnelId, UText siteURL) override;
  bool TranscodeQvfToUTF8(UText text, std::string& utf8, UText context) override;
};

// What the evaluation of one action holds while it runs: its item, its notation (acquired for
// the whole evaluation), its parsed locations and its working record.
struct ListedActionState {
  ListedActionState(std::uint32_t index, AdviceItem& item, ActionEntry* entry);

  std::uint32_t index;
  AdviceItem& item;
  ActionEntry* entry;
  NotationHandle notation;
  ActionKey key;
  // The action part's body (the signed text), and the script entity inside it: the signed
  // content when the body is a signed message, else the body itself.
  ActionLocation script;
  ActionLocation content;
  ActionLocation second;
  std::string text;
  ActionWorkingRecord record;
  ActionGroupHeaders* headers = nullptr;
  // The signature byte of an evaluation without a listed entry.
  std::uint8_t signatureVerified = 0;
};

class ContentActionTakingPort : public RecordActionTakingPort {
 public:
  // `group` is the leader whose member `action` is, with the member's line.
  ContentActionTakingPort(ListedActionState& action, ServiceRunState* passRecord, ListedActionState* group = nullptr,
                          std::uint16_t line = 0);

  bool IsActionScriptWithDownloadsComplete() override;
  bool MoveDownloadedFiles() override;
  void ReadIssueDate() override;
  std::string RawTitle() override;
  std::string RawMessage() override;
  bool RecordInHistory() override;
  void ForgetRecordedStart() override;
  void PostStartProgress(std::uint64_t actionId, const std::string& title, const std::string& progress) override;
  std::optional<std::string> SavedStateUserName() override;
  void AddParameterLine(const std::string& line) override;
  void SetEvaluatedActionId(std::uint64_t actionId) override;
  bool FipsMode() override;
  void SetFipsModeAtActionStart(bool on) override;
  std::unique_ptr<ActiveAction> CreateActiveAction() override;
  void StoreActiveAction(std::unique_ptr<ActiveAction> action) override;
  ServiceRunState* PassRecord() override { return passRecord_; }
  void UseFastWorkTiming() override;
  void MarkActionStarted(bool groupStarting) override;
  void SaveChangedSites() override;
  bool UiClientReady() override;
  bool IsOffer() override;
  void SetActionMessageTexts(const std::string& title, const std::string& message) override;
  void PostUiMessage(const std::string& title, const std::string& message) override;
  void StoreOfferTexts() override;
  void LogToSiteStatus(const std::string& line) override;
  void ReevaluateSiteItems() override;

 private:
  // The rows this start wrote to the history (the action's, a group leader's).
  std::vector<std::uint64_t> recordedRows_;
  ListedActionState& action_;
  ServiceRunState* passRecord_;
  ListedActionState* group_;
  std::uint16_t line_;
  std::uint64_t evaluatedId_ = 0;
  std::int64_t issueDate_ = 0;
};

class ContentActionEvaluationPort : public NotationActionEvaluationPort {
 public:
  // `passRecord` is the service loop's pass record (may be null).
  ContentActionEvaluationPort(ListedActionState& action, const ActionEvaluationRequest& request,
                              ServiceRunState* passRecord);
  ~ContentActionEvaluationPort() override;

  bool TextFound() override;
  bool TargetSiteMissing() override;
  ActionRelevance EvaluateRelevance() override;
  bool HasHadItsRuns() override;
  void SetEntryReason(std::uint8_t code) override;
  void RecordConstraintFailure(ActionConstraintCode code, const std::string& clause) override;
  void WriteNotation(std::uint8_t code, bool constrained) override;
  bool ReadAction(ActionGroupHeaders& headers) override;
  bool TakeStateFromHistory() override;
  bool AwaitsUserAnswer() override;
  void PostActionRequest(std::int32_t restartCommand, bool forced) override;
  ScriptRestartCommand GroupRestartCommand() override;
  void MarkPendingRestart(bool restart) override;
  bool IsGroupLeader() override;
  SubActionSequence& SubActions() override;
  std::uint16_t RunningSubActions() override;
  std::uint16_t CurrentLine() override;
  bool ClientActionsLocked() override;
  GuardReceiverBase& Guard() override;
  ConstraintChainFacts ChainFacts() override;
  bool PresentOfferAfterAllConstraints() override;
  void PostOffer() override;
  void TakeAction(bool subActionChosen, std::uint16_t line) override;
  void MarkStateChanged() override;
  void CountTakenAction() override;
  void SignatureFailed() override;
  bool SubActionDownloadsPending() override { return subActionDownloadsPending_; }
  bool PrepareSubActionDownloads(std::uint8_t& code) override;
  bool DownloadsAvailable() override;
  bool RoomToRecordStart() override;
  void CompleteGroup() override;
  std::uint8_t& SignatureVerifiedByte() override;
  std::unique_ptr<EvaluationTrace> Trace(const char* name) override;

 protected:
  ActionTakingPort& Taking() override;
  std::string SignedActionText() override;
  ActionKey TakenKey() override { return chosen_ ? chosen_->key : key_; }

 private:
  class Members;
  // Whether the group fetches its members' files before it starts, and whether it goes on while
  // disk space is short (its members' downloads then skip the disk limit).
  struct PreCacheStage {
    bool on = false;
    bool continueWhenDiskLimited = false;
  };
  PreCacheStage PreCache();
  // The restart (28) or shutdown (29) command the action's request names, else 0.
  std::int32_t IncludedRestartCommand();
  // The scan passes over the action (a member's group) until the user's answer clears the byte.
  void SkipUntilAnswered();

  ListedActionState& action_;
  const ActionEvaluationRequest& request_;
  ServiceRunState* passRecord_;
  std::unique_ptr<GuardReceiver> guard_;
  std::unique_ptr<Members> members_;
  std::unique_ptr<ListedActionState> chosen_;
  std::unique_ptr<ContentActionTakingPort> taking_;
  std::uint16_t chosenLine_ = 0;
  bool subActionDownloadsPending_ = false;
  std::optional<PreCacheStage> preCache_;
  // What the stage traces show; they point at it.
  TracedItem traced_;
};

namespace ActionManager {

// The evaluation of one listed action (EvaluateActionState with the manager's port over the
// content list); true when an action is now active. `removeEntry` is set when the entry is to
// leave the list. A failure ends the action with its final code where it has one (the taking
// steps store the ended action) and is not passed on.
bool EvaluateListedAction(const ActionEvaluationRequest& request, bool& removeEntry);

}  // namespace ActionManager

// The command context the agent's evaluation context gives actions that run commands; null
// until start-up installs it (an action script then ends at once as unsupported).
void InstallActionCommandContext(ActionCommandContext* context);
ActionCommandContext* InstalledActionCommandContext();
