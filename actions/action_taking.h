// Taking an action: once an action is relevant, its constraints are met, its downloads are in
// place and (where asked) the user agreed, its files move into place, the start is announced in
// the action log and to the user-interface client, and the ActiveAction the work step runs is
// created. Every failure of the evaluation of one action ends here too: each becomes a final
// code carried by an ActiveAction that only ends, so that the end of the action reports it in
// the usual way. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

class ActiveAction;
struct ServiceRunState;

// What taking an action needs of the action manager, the downloads, the UI session, the
// history database and the evaluation context.
class ActionTakingPort {
 public:
  virtual ~ActionTakingPort() = default;

  // Whether the script holds a "restart" or "shutdown" command.
  virtual bool ScriptHasRestartCommand() = 0;
  // An action-script action with its downloads complete has them moved into its working
  // folder; false when moving failed (the download state is then recorded as failed).
  virtual bool IsActionScriptWithDownloadsComplete() = 0;
  virtual bool MoveDownloadedFiles() = 0;
  virtual void Log(const std::string& line) = 0;
  // The issue date is read and the raw (percent-coded) title and message returned.
  virtual void ReadIssueDate() = 0;
  virtual std::string RawTitle() = 0;
  virtual std::string RawMessage() = 0;
  // The action's row in the action history, unless the history holds it already (an action
  // the user answered has its row from the answer); a group's row first for its member. False
  // when the disk had no room for it: the notation, on the same disk, would not keep the start
  // either, and the action waits for room (told once) instead of starting.
  virtual bool RecordInHistory() = 0;
  // The row RecordInHistory wrote for this start, taken back: the start failed before the
  // action began, and a row left would say it started, so that it never ran.
  virtual void ForgetRecordedStart() = 0;
  virtual void PostStartProgress(std::uint64_t actionId, const std::string& title, const std::string& progress) = 0;
  // The user name of the action's saved state in the history database, when it is open and has one.
  virtual std::optional<std::string> SavedStateUserName() = 0;
  virtual void AddParameterLine(const std::string& line) = 0;
  virtual void SetEvaluatedActionId(std::uint64_t actionId) = 0;
  virtual bool FipsMode() = 0;
  virtual void SetFipsModeAtActionStart(bool on) = 0;
  virtual std::unique_ptr<ActiveAction> CreateActiveAction() = 0;
  // An ActiveAction that carries only a final code (and the syntax error's number).
  virtual std::unique_ptr<ActiveAction> CreateEndedAction(std::uint8_t finalCode, std::uint16_t errorNumber) = 0;
  virtual void StoreActiveAction(std::unique_ptr<ActiveAction> action) = 0;
  virtual ServiceRunState* PassRecord() = 0;
  virtual void UseFastWorkTiming() = 0;
  virtual void MarkActionStarted(bool groupStarting) = 0;
  virtual void SaveChangedSites() = 0;
  virtual bool UiClientReady() = 0;
  virtual bool IsOffer() = 0;
  virtual void SetActionMessageTexts(const std::string& title, const std::string& message) = 0;
  virtual void PostUiMessage(const std::string& title, const std::string& message) = 0;
  virtual void StoreOfferTexts() = 0;
  // The damaged content file's line goes to the site's status log, and the site's items are
  // evaluated again.
  virtual void LogToSiteStatus(const std::string& line) = 0;
  virtual void ReevaluateSiteItems() = 0;
};

struct ActionTakingInput {
  std::uint64_t actionId = 0;
  std::uint64_t topActionId = 0;
  // The first member of a group is starting (the group's run begins with it).
  bool groupStarting = false;
  // The multi-action evaluation chose this sub-action.
  bool subActionChosen = false;
};

// What a failure while an action is evaluated or taken comes to: the line logged and the final
// code (0: the action is not ended by it).
struct ActionFailureOutcome {
  // Empty when the failure was told where it arose.
  std::string logLine;
  std::uint8_t finalCode = 0;
  std::uint16_t errorNumber = 0;
  // A damaged content file: the site is evaluated again and the action taken up later.
  bool damagedContentFile = false;
};

inline constexpr std::uint8_t kDownloadJobFailedCode = 213;
inline constexpr std::uint8_t kDownloadConfigurationErrorCode = 215;
inline constexpr std::uint8_t kDownloadJobHashMismatchCode = 236;
inline constexpr std::uint8_t kPrefetchInterruptedCode = 240;
inline constexpr std::uint8_t kBadlyFormedActionCode = 226;

ActionFailureOutcome ClassifyActionFailure(const std::exception_ptr& failure, std::uint64_t actionId);

// The steps after the execution signature check. Raises DownloadJobFailed when the files could
// not be moved.
void TakeActionSteps(ActionTakingPort& port, const ActionTakingInput& input);

// A failure of the action the port takes: logged under the action; an ending failure stores an
// ActiveAction with its final code; a damaged content file goes to the site's status log and the
// site is evaluated again. True when the failure is handled (the damaged file), false when the
// caller passes it on.
bool HandleActionFailure(ActionTakingPort& port, const std::exception_ptr& failure, std::uint64_t actionId);

// TakeActionSteps with every failure handled as HandleActionFailure handles it; what it does not
// take is passed on.
void TakeActionHandled(ActionTakingPort& port, const ActionTakingInput& input);
