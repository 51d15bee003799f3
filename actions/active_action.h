// ActiveAction: the one action the agent is carrying out. The work step calls Step once per
// pass of the service loop until the action has ended. A shell or octet-stream script is
// written whole to a file and run as one process by a detached thread; any type this agent
// cannot run ends the action at once with status 226. While one exists, SIGCHLD has an empty
// handler, so that the exit status the script thread waits for stays with it.
#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/download_item.h"
#include "actions/script/action_command_row.h"
#include "actions/script/action_parameter_table.h"
#include "agent/core/log_secrets.h"
#include "platform/files/file_location.h"
#include "settings/working_directory.h"

class ActionCommandContext;
class ActionShellCommand;
class AdviceItem;
class PendingCommand;
class Site;
class Thread;

enum class ActionScriptType : std::int32_t {
  ActionScript = 0x4021,  // "x-Tarnel-Windows-Shell"
  Shell = 0x402A,         // "x-sh"
  OctetStream = 0x4000,   // "octet-stream"
};

enum class ActiveActionState : std::int32_t {
  Running = 0,
  Ready = 1,
  Ended = 2,
  EndedWithStatus = 3,
  EndedWithReason = 4,
  EndedWithStatus244 = 5,
};

inline constexpr std::uint8_t kUnsupportedScriptStatus = 226;

struct ActiveActionSpec {
  std::uint64_t actionId = 0;
  std::uint32_t itemIndex = 0;
  std::string script;
  std::int32_t scriptType = 0;
  // Its status lines go to its log; may be null (then they are only kept).
  Site* site = nullptr;
  std::uint64_t tag = 0;
  // The working directory while the action exists.
  FileLocation siteFolder;
  // Where the script file goes.
  FileLocation storageFolder;
  // Runs the commands of an action script; required for that type only.
  ActionCommandContext* commandContext = nullptr;
  // The action's downloads and its site's component of download paths; the files still in
  // the action's folder when it ends go back to the download cache.
  std::unique_ptr<DownloadList> downloads;
  std::string downloadFolderName;
  // The folder of the site's downloads, handed to the commands.
  FileLocation transferFolder;
  // The action's parameters (owned by the action from here on); may be null.
  std::unique_ptr<ActionParameterTable> parameters;
  // The restart or shutdown the taker found, with its grace period; the script's own
  // "restart" and "shutdown" commands replace them.
  std::int32_t restartCommand = 0;
  bool restartDelayGiven = false;
  std::uint32_t restartDelaySeconds = 0;
  // Handed to "restart" and "shutdown": they then count as done without reading a delay.
  bool groupFlag = false;
  // A restart asked for by the action is not taken up when it completes.
  bool skipRestart = false;
  // Handed, inverted, to the evaluation that takes up the restart when the action completes.
  std::uint8_t handOn = 0;
};

// The action is already over: it has no script and ends with `statusCode` at its first step.
struct EndedActionSpec {
  std::uint64_t actionId = 0;
  std::uint32_t itemIndex = 0;
  std::uint16_t line = 0;
  std::uint8_t statusCode = 0;
};

// The index of the internal restart action, which has no content item.
inline constexpr std::uint32_t kNoContentItem = 0xFFFFFFFFu;

class ActiveAction {
 public:
  // While it exists the action's content item counts as running, its notation keeps the line
  // it reached, and the settings name it as the last active action.
  explicit ActiveAction(ActiveActionSpec spec);
  explicit ActiveAction(const EndedActionSpec& spec);
  // The internal action that runs the one line "client restart": no content item, no
  // notation, no settings, and no change of directory.
  static std::unique_ptr<ActiveAction> MakeClientRestartAction(ActionCommandContext& context);
  // Ends the notation's run with the status the state gives and removes the script file.
  ~ActiveAction();
  ActiveAction(const ActiveAction&) = delete;
  ActiveAction& operator=(const ActiveAction&) = delete;

  void Step();
  // Ended, or an action script in Ready whose rest holds no more commands (then the line moves
  // on by one).
  bool IsComplete();
  void AdvanceLine(std::uint16_t lines);
  // False (and nothing changed) when the removed items [first, end) lie after the action's own.
  bool AdjustIndexAfterRemoval(std::uint32_t first, std::uint32_t end);

  ActiveActionState State() const { return state_; }
  bool Ended() const { return ended_; }
  bool Failed() const { return failed_; }
  std::uint8_t StatusCode() const { return statusCode_; }
  std::uint16_t CurrentLine() const { return currentLine_; }
  std::uint16_t ScriptLineCount() const { return scriptLineCount_; }
  std::int32_t ExitCode() const { return exitCode_; }
  bool ExitCodeValid() const { return exitCodeValid_; }
  std::uint64_t Tag() const { return tag_; }
  // Null when the action came without parameters.
  const ActionParameterTable* Parameters() const { return parameters_.get(); }
  // Null when the action came without downloads.
  const DownloadList* Downloads() const { return downloads_.get(); }
  const std::string& DownloadFolderName() const { return downloadFolderName_; }
  std::uint64_t ActionId() const { return actionId_; }
  bool Internal() const { return internal_; }
  std::int32_t FailureReason() const { return failureReason_; }
  // The command the action script is at (None for other scripts).
  ActionCommandId CurrentCommandId() const;
  // For the lifecycle code that ends an action from outside.
  void SetState(ActiveActionState state) { state_ = state; }
  Site* ItemSite() const { return site_; }
  std::uint32_t ItemIndex() const { return itemIndex_; }
  const std::string& Script() const { return script_; }
  const FileLocation& ScriptFile() const { return scriptFile_; }
  // 28 after "restart", 29 after "shutdown", else 0.
  std::int32_t RestartCommand() const { return restartCommand_; }
  bool RestartDelayGiven() const { return restartDelayGiven_; }
  std::uint32_t RestartDelaySeconds() const { return restartDelaySeconds_; }
  bool SkipRestart() const { return skipRestart_; }
  std::uint8_t HandOn() const { return handOn_; }
  // The site status lines the action wrote, oldest first.
  const std::vector<std::string>& StatusLines() const { return statusLines_; }
  // True while the script's command substitutes a text it writes to a file: the action's
  // description then asks a plain concatenation for the local encoding.
  bool SubstitutingFileText() const;

 private:
  // A shell or octet-stream script: written to a file and run as one process.
  bool RunsAsOneProcess() const;
  void StartScript();
  void ScriptFinished();
  void Unsupported();
  void StatusLine(std::string text);
  void RunCommands();
  void EndFailed();
  // The continued command failed: state 4 when the command gave a reason, else 2.
  void EndFailedContinuation();
  // Between two commands: false when the agent is stopping (the step ends with the action
  // ready), else the CPU budget's turn.
  bool GoOnAfterCommand() const;
  // The action's content item, null when it has none (internal, or not in the list).
  AdviceItem* Item() const;
  bool IsGroupMember() const;
  void StartRun(bool ended);
  void WriteCurrentLine();
  void FinishNotation() noexcept;
  void PersistAsLastActive(std::uint32_t failureReason) const;

  std::uint64_t actionId_;
  std::uint32_t itemIndex_;
  std::string script_;
  std::int32_t scriptType_;
  Site* site_;
  std::uint64_t tag_;
  FileLocation storageFolder_;
  ScopedWorkingDirectory workingDirectory_;
  FileLocation scriptFile_;
  Thread* worker_ = nullptr;
  ActiveActionState state_ = ActiveActionState::Ready;
  std::uint8_t statusCode_ = 0;
  std::uint16_t currentLine_ = 0;
  std::uint16_t scriptLineCount_ = 0;
  std::int32_t exitCode_ = 0;
  bool exitCodeValid_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool sigchldSaved_ = false;
  std::vector<std::string> statusLines_;
  std::unique_ptr<DownloadList> downloads_;
  std::string downloadFolderName_;
  // The action script: its text, what remains of it, the parser and executor of its lines,
  // and the background part of the command that runs.
  std::unique_ptr<ActionShellCommand> command_;
  UText remaining_;
  std::unique_ptr<PendingCommand> pending_;
  bool awaiting_ = false;
  std::int32_t restartCommand_ = 0;
  bool restartDelayGiven_ = false;
  std::uint32_t restartDelaySeconds_ = 0;
  bool groupFlag_ = false;
  bool skipRestart_ = false;
  std::uint8_t handOn_ = 0;
  bool internal_ = false;
  std::int32_t failureReason_ = 0;
  std::unique_ptr<ActionParameterTable> parameters_;
  // The values of its secure parameters and of secret settings, masked in every log line while
  // the action lives.
  std::unique_ptr<LogSecrets::Hold> secrets_;
};
