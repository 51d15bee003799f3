// A command object over a recording context: relevance in braces is substituted in the query
// tools' evaluation context, every action-log line is kept as text, and scripts run the way the
// active action runs them, in a fresh working folder under a temporary TVK_ROOT.
#pragma once

#include <atomic>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_shell_command.h"
#include "actions/script/action_syntax_error.h"
#include "query/eval_context.h"
#include "query/relevance_substitution.h"
#include "settings/settings_file.h"

namespace command_fixture {

class RecordingContext : public ActionCommandContext {
 public:
  // Relevance in braces is substituted as the agent substitutes it.
  bool SubstituteRelevance(UText source, AutoUString<UTF8>& out) override {
    out.Reset();
    return RelevanceSubstitution::SubstituteStrings(source, out, inspectors);
  }
  bool SubstituteCommandLine(UText source, AutoUString<UTF8>& out, AnswerByteMarks& marks) override {
    out.Reset();
    marks.clear();
    return RelevanceSubstitution::SubstituteStrings(source, out, inspectors, {}, {}, &marks);
  }

  void LogCommandMessage(UText message, UText text, const ActionLogTag& tag) override {
    Add(message.ToStdString(), text, tag);
  }
  void LogCommandStarted(UText text, const ActionLogTag& tag) override { Add("Command started -", text, tag); }
  void LogCommandSucceeded(UText text, const ActionLogTag& tag) override {
    paused = false;
    Add("Command succeeded", text, tag);
  }
  void LogCommandSucceededWithInfo(UText info, UText text, const ActionLogTag& tag) override {
    Add(info.IsEmpty() ? "Command succeeded" : "Command succeeded (" + info.ToStdString() + ")", text, tag);
  }
  void LogCommandPaused(UText text, const ActionLogTag& tag) override {
    if (!paused) Add("Paused", text, tag);
    paused = true;
  }
  void LogCommandNotPaused(UText text, const ActionLogTag& tag) override {
    paused = false;
    Add("Not paused", text, tag);
  }
  void LogCommandFailed(UText message, UText text, const ActionLogTag& tag) override {
    paused = false;
    Add(message.IsEmpty() ? "Command failed" : "Command failed (" + message.ToStdString() + ")", text, tag);
  }
  void LogSubstitutionFailed(UText text, const ActionLogTag& tag) override {
    paused = false;
    Add("Command failed (Relevance substitution failed)", text, tag);
  }
  XSessionEnvironment FindUserXSessionEnvironment(const struct passwd* user) override {
    sessionUsers.push_back(user ? user->pw_name : "");
    return xsession;
  }
  ProcessCommandOptions ProcessOptions() override { return processOptions; }
  void EmitActionError(UText text) override { actionErrors.push_back(text.ToStdString()); }
  CommandFailureRecord& CommandFailure() override { return failure; }
  std::string ContentEncodingName() override { return contentEncoding; }
  void SaveChangedSites() override { ++sitesSaved; }
  void SetGatherSchedule(GatherMode mode, UText text, const ActionLogTag& tag) override {
    Add("gather schedule " + std::to_string(static_cast<unsigned>(mode)), text, tag);
  }
  bool SetGatherIntervalSeconds(UText text, const ActionLogTag& tag) override {
    Add("gather interval", text, tag);
    return !text.IsEmpty();
  }
  bool SetClock(UText text, const ActionLogTag& tag) override {
    Add("set clock", text, tag);
    return false;
  }
  bool ArchiveNow(UText text, const ActionLogTag& tag) override {
    Add("archive now", text, tag);
    return true;
  }

  // The agent operations: each is recorded as a log line ("op | text"); those that answer
  // answer `agentAnswer`.
  void SetGatherManualOnly(bool manualOnly) override { Add("manual only " + std::to_string(manualOnly), "", {}); }
  void SetControlFlag(std::uint8_t flag) override { Add("control flag " + std::to_string(flag), "", {}); }
  void RequestRelaySelect() override { Add("relay select", "", {}); }
  bool Subscribe(UText text, const ActionLogTag& tag) override { return Agent("subscribe", text, tag); }
  bool Unsubscribe(UText text, const ActionLogTag& tag) override { return Agent("unsubscribe", text, tag); }
  bool AddParameter(UText text, const ActionLogTag& tag) override { return Agent("parameter", text, tag); }
  bool NotifyClient(UText text, const ActionLogTag& tag) override { return Agent("notify client", text, tag); }
  bool RequireRestart(UText text, ActionTokenCursor&, const ActionLogTag& tag) override {
    return Agent("requires restart", text, tag);
  }
  bool WriteSettingCommand(UText text, ActionTokenCursor&, const LockSettingWords& lock, bool utf8Names,
                           const ActionLogTag& tag) override {
    return Agent(SettingOp("setting", lock, utf8Names), text, tag);
  }
  bool DeleteSettingCommand(UText text, ActionTokenCursor&, const LockSettingWords& lock, bool utf8Names,
                            const ActionLogTag& tag) override {
    return Agent(SettingOp("setting delete", lock, utf8Names), text, tag);
  }
  bool AddAdministrator(UText text, ActionTokenCursor&, bool utf8Names, const ActionLogTag& tag) override {
    return Agent("administrator add utf8=" + std::to_string(utf8Names), text, tag);
  }
  bool DeleteAdministrator(UText text, ActionTokenCursor&, bool utf8Names, const ActionLogTag& tag) override {
    return Agent("administrator delete utf8=" + std::to_string(utf8Names), text, tag);
  }
  bool ForceSiteEvaluation() override { return currentSiteListed; }
  bool RenewClientCertificate(std::string& error) override {
    error = certificateError;
    return certificateError.empty();
  }
  void UpdateOperatorSites() override { ++operatorSiteUpdates; }
  void SetSettingsChanged() override { ++settingsChanges; }
  void CheckCustomSites() override { ++customSiteChecks; }
  ActionLockController LockController() override { return lockController; }

  bool agentAnswer = true;
  bool currentSiteListed = true;
  std::string certificateError;
  int operatorSiteUpdates = 0;
  int settingsChanges = 0;
  int customSiteChecks = 0;
  ActionLockController lockController = ActionLockController::Console;

  // "{status} | {text}", the text left out for command-only logging.
  std::vector<std::string> log;
  std::vector<ActionLogTag> tags;
  std::vector<std::string> actionErrors;
  // "download now": the connection it is given (direct, no rate, unless a test sets them), its
  // stop test and its client messages.
  HttpConnectionSettings downloadConnection;
  std::uint32_t downloadRate = 0;
  void ConfigureDownloadConnection(UText, HttpConnectionSettings& settings, HeaderHandler& request,
                                   DownloadTrustSettings&) override {
    settings = downloadConnection;
    request.downloadBytesPerSecond = downloadRate;
  }
  std::atomic<bool> stopDownloads{false};
  std::vector<std::string> downloadMessages;
  bool DownloadStopRequested() override { return stopDownloads.load(); }
  void EmitDownloadMessage(bool success, UText status, UText url) override {
    downloadMessages.push_back(std::string(success ? "Download success: " : "Download error: ") + status.ToStdString() +
                               " " + url.ToStdString());
  }
  CommandFailureRecord failure;
  std::string contentEncoding = "UTF-8";
  int sitesSaved = 0;
  bool paused = false;
  // What FindUserXSessionEnvironment answers, and for whom it was asked ("" for any user).
  XSessionEnvironment xsession;
  std::vector<std::string> sessionUsers;
  // The settings of the process commands, in place of the client settings.
  ProcessCommandOptions processOptions;

 private:
  void Add(const std::string& status, UText text, const ActionLogTag& tag) {
    log.push_back(tag.commandOnly ? status : status + " | " + text.ToStdString());
    tags.push_back(tag);
  }
  bool Agent(const std::string& op, UText text, const ActionLogTag& tag) {
    Add(op, text, tag);
    return agentAnswer;
  }
  static std::string SettingOp(const std::string& op, const LockSettingWords& lock, bool utf8Names) {
    return op + " " + lock.settingName.ToStdString() + "/" + lock.lockedValue.ToStdString() + "/" +
           lock.unlockedValue.ToStdString() + " utf8=" + std::to_string(utf8Names);
  }

  EvalContext inspectors;
};

// Runs a shell command line and answers its standard output.
inline std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// One fresh working folder per test below a temporary root.
class CommandTest : public testing::Test {
 protected:
  void SetUp() override {
    // The settings files are fixed at their first use: under the process's root, not this
    // test's, which goes at its end.
    SettingsFileChain::Process();
    if (const char* before = std::getenv("TVK_ROOT")) processRoot_ = before;
    char name[] = "/tmp/tvk_actions_XXXXXX";
    root = ::mkdtemp(name) ? name : "";
    ::setenv("TVK_ROOT", root.c_str(), 1);
    work = root + "/work";
    std::filesystem::create_directories(work);
    NewCommand();
  }
  void TearDown() override {
    if (processRoot_) ::setenv("TVK_ROOT", processRoot_->c_str(), 1);
    else ::unsetenv("TVK_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

 public:
  // A command object for a new action, over the same context.
  void NewCommand() {
    command = std::make_unique<ActionShellCommand>(context, 3);
    command->SetFolders(FileLocation(root + "/transfer"), FileLocation(work));
  }
  // The next case of a table: an empty working folder, a clean log and a new command.
  void StartCase() {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    context.log.clear();
    context.failure = {};
    NewCommand();
  }
  // The text with every "{work}" replaced by the working folder.
  std::string WithWork(std::string text) const {
    for (std::size_t at; (at = text.find("{work}")) != std::string::npos;) text.replace(at, 6, work);
    return text;
  }
  // Runs the lines the way the active action does, until the end or the first failure; one
  // "ok" or "FAIL" per executed line, "SYNTAX" for a script error (reported as the active
  // action reports it).
  std::vector<std::string> Run(const std::string& script) {
    results.clear();
    consumed.clear();
    UText text(script);
    for (;;) {
      try {
        if (!command->ParseCommand(text)) break;
        std::uint16_t bodyLines = 0;
        bool prefetch = false;
        bool substitution = false;
        if (command->ProcessControlFlow(text, bodyLines, prefetch, substitution, false)) continue;
      } catch (const ActionSyntaxError& e) {
        command->ReportFailure(e.Message(), command->ArgumentText());
        results.push_back("SYNTAX");
        break;
      }
      ActionStep step;
      step.lines = text;
      const bool ok = command->Execute(step);
      text = step.lines;
      lastStep.paused = step.paused;
      lastStep.restart = step.restart;
      lastStep.linesConsumed = step.linesConsumed;
      consumed.push_back(step.linesConsumed);
      results.push_back(ok ? "ok" : "FAIL");
      if (!ok) break;
    }
    return results;
  }
  std::string Path(const std::string& relative) const { return work + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The last log line.
  std::string Last() const { return context.log.empty() ? "" : context.log.back(); }

  RecordingContext context;
  std::unique_ptr<ActionShellCommand> command;
  std::string root;
  std::optional<std::string> processRoot_;
  std::string work;
  std::vector<std::string> results;
  // Per executed line, the further lines it took.
  std::vector<std::uint16_t> consumed;
  ActionStep lastStep;
};

}  // namespace command_fixture
