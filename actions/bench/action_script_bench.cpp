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
  void SaveChangedSites() override {}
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
