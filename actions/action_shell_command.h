// ActionShellCommand runs the lines of one action script: the parser it derives from fills in
// each line's command id and argument text, and Execute carries the command out through the
// executor the command table names. Executors substitute relevance in their own arguments,
// resolve paths against the action's working folder, report through the action log, and
// answer true (completed) or false (failed, reported once). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "actions/action_command_context.h"
#include "actions/action_process.h"
#include "actions/action_result.h"
#include "actions/script/action_shell_parser.h"
#include "platform/files/file_location.h"
#include "text/strings/encoding_names.h"

class ActionShellCommand;
class DownloadList;

// The background part of a command ("wait", "download now", ...): the active action keeps it
// until that part has ended, then hands it back to ContinuePendingCommand.
class PendingCommand {
 public:
  virtual ~PendingCommand() = default;
  // On the main thread, after the background part ended: the command's result.
  virtual bool Finish(ActionShellCommand& command) = 0;
  // Whether the background part has ended; the active action asks before it calls Finish.
  virtual bool IsFinished() const { return true; }
};

// What "restart" and "shutdown" hand back to the active action.
struct RestartRequest {
  // Set by the active action: take the command as done without reading its delay.
  bool skip = false;
  bool delayGiven = false;
  std::uint32_t delaySeconds = 0;
};

// One Execute call: what the command may leave behind, and the script after its line.
struct ActionStep {
  std::unique_ptr<PendingCommand> pending;
  // "pause while": the action stays paused while set.
  bool paused = false;
  RestartRequest restart;
  // The script after the current line; commands that read further lines move it.
  UText lines;
  // Further lines those commands took from `lines`.
  std::uint16_t linesConsumed = 0;
};

class ActionShellCommand : public ActionShellParser {
 public:
  ActionShellCommand(ActionCommandContext& context, std::int32_t actionIndex);

  // Folders of the action: relative paths of the file commands resolve below the working one.
  void SetFolders(const FileLocation& transferFolder, const FileLocation& workingFolder);
  void SetActionIndex(std::int32_t index) { actionIndex_ = index; }
  void SetCommandOnlyLogging(bool commandOnly) { commandOnlyLogging_ = commandOnly; }
  void SetExitCode(std::int32_t code);
  // The running action's download items ("utility" marks one of them); may be null.
  void SetDownloads(DownloadList* downloads) { downloads_ = downloads; }
  bool CommandOnlyLogging() const { return commandOnlyLogging_; }

  // Carries out the current command; false when it failed or has no executor.
  bool Execute(ActionStep& step);
  // Finishes a command that left `pending`; true for a command that leaves none.
  bool ContinuePendingCommand(std::unique_ptr<PendingCommand>& pending);
  // The state of one "download now", written by its thread until it ends.
  struct ImmediateDownload;
  // The end of "download now", once its thread has ended: true when the file arrived.
  bool DownloadCommandCleanup(ImmediateDownload& download);
  // An if/elseif clause: its substitution, trimmed, equals "true" ignoring case. Raises
  // SubstitutionError when the substitution fails.
  bool EvaluateCondition(UText clause) override;

  // The failure reports (each once per failed command) and the action-log lines.
  void ReportFailure(UText message, UText text);
  void ReportSubstitutionFailure(UText text);
  void ReportEndedWhileWaiting();
  void LogMessage(UText message, UText text);
  void LogStarted(UText text);
  void LogSucceeded(UText text);
  void LogSucceededWithInfo(UText info, UText text);
  void LogPaused(UText text);
  void LogNotPaused(UText text);

  // A path text: absolute when it begins with "/", else below the working folder; the same
  // for the bytes of a binary name, taken without transcoding.
  FileLocation LocationFromText(UText path) const;
  FileLocation LocationFromBinaryName(UText bytes) const;

  const ActionResult& Result() const { return result_; }
  ActionResult& Result() { return result_; }
  const FileLocation& WorkingFolder() const { return workingFolder_; }
  const FileLocation& TransferFolder() const { return transferFolder_; }
  // Set while a text bound for the append or create file is substituted.
  bool SubstitutingFileText() const { return substitutingFileText_; }
  ActionCommandContext& Context() const { return *context_; }

  // The reports of a finished process thread (process_commands.cpp).
  bool FinishWait(const ProcessStatus& status);
  bool FinishOverrideRun(const ProcessStatus& status);
  bool FinishAgentRestart(const ProcessStatus& status);
  // After a start without waiting: true when the child executed its program, else the
  // failure report.
  bool ReportChildExecError(ChildExecErrorReporter& reporter, UText text);
  const ProcessCommandSettings& ProcessSettings() const { return process_; }

  // Whether every command of a script carries class mark A, or mark B, of the command table.
  static bool ScriptHasOnlyMarkACommands(UText script);
  static bool ScriptHasOnlyMarkBCommands(UText script);

 private:
  ActionLogTag Tag() const { return {actionIndex_, CommandId(), commandOnlyLogging_}; }
  bool SubstituteArguments(AutoUString<UTF8>& out);
  // The same, reporting a failed substitution.
  bool SubstituteArgumentsOrReport(AutoUString<UTF8>& out);
  bool SubstituteText(UText text, AutoUString<UTF8>& out);

  // Flow control.
  bool ExecutePauseWhile(bool& paused);
  bool ExecuteContinueIf();
  bool ExecuteExit(UText remainingScript);
  bool ExecuteRestartOrShutdown(RestartRequest& request);

  // Files and folders.
  bool Delete();
  bool Copy();
  bool Move();
  bool FolderCreate();
  bool FolderDelete();
  bool BinaryNameDelete();
  bool BinaryNameCopy();
  bool BinaryNameMove();
  bool BinaryNameFolderCreate();
  bool BinaryNameFolderDelete();
  // "extract": an archive of the "__Download" folder unpacked into a folder.
  bool Extract();
  // "download", "download as" (mode 1) and "download now as" (mode 2); "download now" starts
  // its transfer on a thread of its own and leaves it in `pending`.
  bool Download(std::unique_ptr<PendingCommand>& pending, int mode);
  bool Prefetch();
  bool ValidateHexParameter(UText argument, UText label, UText commandText);
  struct PathArguments;
  bool ReadPathArguments(bool binary, int count, const char* const* labels, PathArguments& out);
  bool DeleteEntry(const PathArguments& names, bool binary);
  bool CopyOrMove(const PathArguments& names, bool binary, bool move);
  // The two folder commands share their frame: the missing name, the failure report under
  // `verb` and the success line. A step answers whether it has written its own outcome.
  enum class FolderStep { Done, LoggedItself, ReportedFailure };
  bool FolderCommand(const PathArguments& names, bool binary, const std::string& verb,
                     const std::function<FolderStep(const FileLocation& folder, const std::string& shown)>& step);
  bool CreateFolder(const PathArguments& names, bool binary);
  bool DeleteFolder(const PathArguments& names, bool binary);

  // Writing files.
  bool UseFileEncoding();
  bool AppendFile();
  bool StartAppendFile();
  bool CreateFileUntil(UText& lines, std::uint16_t& linesConsumed);
  AutoUString<Binary8Bit> EncodeLine(UText line, bool firstWrite) const;

  // Client, site and setting commands.
  bool ExecuteEnableGathering();
  bool ExecuteRelaySelect();
  bool ExecuteSiteForceEvaluation();
  bool ExecuteSetting(bool remove);
  bool ExecuteAdministrator(bool remove);
  bool ExecuteAdministrativeRights(UText value);
  bool ExecuteCustomSiteSubscribe();
  bool ExecuteCustomSiteUnsubscribe();
  bool StartCustomSiteCommand(AutoUString<UTF8>& substituted, UText& tag);
  bool FinishCustomSiteChange(bool written, UText failure, UText text);
  bool ExecuteClientCertificateRefresh();
  // `onWord` must be "on" and the next word, the effective date, must be there; false with
  // the failure reported otherwise.
  bool ReadOnAndDate(UText onWord, UText text, UText& date);

  // Lock, restart and logging commands.
  bool ExecuteActionLock(UText value);
  bool ExecuteActionLockUntil();
  bool LockControlledByConsole();
  bool ExecuteActionMayRequireRestart();
  bool ExecuteUtility();
  bool ExecuteActionLog(bool commandOnly);
  // Processes (process_commands.cpp) and override blocks (override_block.cpp).
  bool ExecuteRun();
  bool RunWithoutWaiting(ArgumentVector argv, ProcessSpec spec, UText text);
  bool ExecuteWait(std::unique_ptr<PendingCommand>& pending);
  bool ExecuteClientRestart(std::unique_ptr<PendingCommand>& pending);
  bool ExecuteOverride(ActionStep& step);
  struct RunOptions;
  bool ProgramExecute(const RunOptions& options, std::unique_ptr<PendingCommand>& pending, UText text);
  bool SubstituteCommandLine(AutoUString<UTF8>& line, AnswerByteMarks& marks);
  enum class ProcessFinish { Wait, Override, AgentRestart };
  bool StartProcessThread(ArgumentVector argv, ProcessSpec spec, UText text, ProcessFinish finish,
                          std::unique_ptr<PendingCommand>& pending);
  bool ReportProcessEnd(const ProcessStatus& status);
  bool TakeProcessEnd(const ProcessStatus& status, const UText& text);
  void WaitForRpm(const std::unique_ptr<PendingCommand>& pending, UText text);
  void ApplyGlobalOverrideDefaults();

  ActionCommandContext* context_;
  std::int32_t actionIndex_;
  bool commandOnlyLogging_ = false;
  FileLocation transferFolder_;
  FileLocation workingFolder_;
  ActionResult result_;
  DownloadList* downloads_ = nullptr;

  IANANamedTextEncoding fileEncoding_;
  bool fileEncodingNamed_ = false;
  bool fileEncodingNoBOM_ = false;
  FileLocation appendFileLocation_;
  bool appendFileStarted_ = false;
  bool substitutingFileText_ = false;

  ProcessCommandSettings process_;
  ActionCommandId overriddenCommand_ = ActionCommandId::None;
};
