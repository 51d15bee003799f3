// Runs an action script file through the command object, line by line as the active action
// does, with relevance substitution left out (the script holds none): the cost of the parser,
// the dispatch and the file commands themselves. Usage: action_script_bench SCRIPT WORKDIR
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "actions/action_shell_command.h"

namespace {

// Keeps the failures and drops the log lines, as an agent at its default log level would not.
class BenchContext : public ActionCommandContext {
 public:
  bool SubstituteRelevance(UText source, AutoUString<UTF8>& out) override {
    out = source;
    return true;
  }
  bool SubstituteCommandLine(UText source, AutoUString<UTF8>& out, AnswerByteMarks& marks) override {
    out = source;
    marks.assign(source.Length(), false);
    return true;
  }
  void LogCommandMessage(UText, UText, const ActionLogTag&) override {}
  void LogCommandStarted(UText, const ActionLogTag&) override {}
  void LogCommandSucceeded(UText, const ActionLogTag&) override {}
  void LogCommandSucceededWithInfo(UText, UText, const ActionLogTag&) override {}
  void LogCommandPaused(UText, const ActionLogTag&) override {}
  void LogCommandNotPaused(UText, const ActionLogTag&) override {}
  void LogCommandFailed(UText message, UText text, const ActionLogTag&) override {
    std::fprintf(stderr, "failed: %s | %s\n", message.ToStdString().c_str(), text.ToStdString().c_str());
  }
  void LogSubstitutionFailed(UText, const ActionLogTag&) override {}
  void EmitActionError(UText text) override { std::fprintf(stderr, "%s\n", text.ToStdString().c_str()); }
  CommandFailureRecord& CommandFailure() override { return failure_; }
  std::string ContentEncodingName() override { return "UTF-8"; }
  // The bench's scripts start no program.
  XSessionEnvironment FindUserXSessionEnvironment(const struct passwd*) override { return {}; }
  // Nor any "download now": a direct connection at no set rate.
  void ConfigureDownloadConnection(UText, HttpConnectionSettings&, HeaderHandler&, DownloadTrustSettings&) override {}
  void SaveChangedSites() override {}
  // The client, site and setting commands: the bench's scripts hold none.
  void SetGatherManualOnly(bool) override {}
  void SetControlFlag(std::uint8_t) override {}
  void RequestRelaySelect() override {}
  bool Subscribe(UText, const ActionLogTag&) override { return true; }
  bool Unsubscribe(UText, const ActionLogTag&) override { return true; }
  bool AddParameter(UText, const ActionLogTag&) override { return true; }
  bool NotifyClient(UText, const ActionLogTag&) override { return true; }
  bool RequireRestart(UText, ActionTokenCursor&, const ActionLogTag&) override { return true; }
  bool WriteSettingCommand(UText, ActionTokenCursor&, const LockSettingWords&, bool, const ActionLogTag&) override {
    return true;
  }
  bool DeleteSettingCommand(UText, ActionTokenCursor&, const LockSettingWords&, bool, const ActionLogTag&) override {
    return true;
  }
  bool AddAdministrator(UText, ActionTokenCursor&, bool, const ActionLogTag&) override { return true; }
  bool DeleteAdministrator(UText, ActionTokenCursor&, bool, const ActionLogTag&) override { return true; }
  bool ForceSiteEvaluation() override { return true; }
  bool RenewClientCertificate(std::string&) override { return true; }
  void UpdateOperatorSites() override {}
  void SetSettingsChanged() override {}
  void CheckCustomSites() override {}
  ActionLockController LockController() override { return {}; }
  void SetGatherSchedule(GatherMode, UText, const ActionLogTag&) override {}
  bool SetGatherIntervalSeconds(UText, const ActionLogTag&) override { return true; }
  bool SetClock(UText, const ActionLogTag&) override { return true; }
  bool ArchiveNow(UText, const ActionLogTag&) override { return true; }

 private:
  CommandFailureRecord failure_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SCRIPT WORKDIR\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BenchContext context;
  ActionShellCommand command(context, 0);
  command.SetFolders(FileLocation(argv[2]), FileLocation(argv[2]));
  UText text(script);
  unsigned lines = 0;
  while (command.ParseCommand(text)) {
    std::uint16_t bodyLines = 0;
    bool prefetch = false;
    bool substitution = false;
    if (command.ProcessControlFlow(text, bodyLines, prefetch, substitution, false)) continue;
    ActionStep step;
    step.lines = text;
    if (!command.Execute(step)) return 1;
    text = step.lines;
    ++lines;
  }
  return lines ? 0 : 1;
}
