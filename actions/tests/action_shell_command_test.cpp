// The command object: dispatch by id, the clauses of if/elseif, failures that leave an
// executor, pending commands, the reports and the resolution of paths.
#include "actions/action_shell_command.h"

#include <gtest/gtest.h>

#include "actions/script/action_syntax_error.h"
#include "actions/tests/command_fixture.h"

using command_fixture::CommandTest;

namespace {

class ShellCommand : public CommandTest {
 protected:
  // Parses one line and executes it without the structure rules.
  bool ExecuteLine(const std::string& line) {
    UText text(line);
    EXPECT_TRUE(command->ParseCommand(text)) << line;
    ActionStep step;
    step.lines = text;
    return command->Execute(step);
  }
};

struct RecordingPending : PendingCommand {
  explicit RecordingPending(int& calls) : calls(calls) {}
  bool Finish(ActionShellCommand&) override { return ++calls > 0; }
  int& calls;
};

}  // namespace

TEST_F(ShellCommand, DispatchAnswersWithoutExecutorsSilently) {
  struct Case {
    const char* line;
    bool result;
  };
  const Case cases[] = {
      {"// a comment", true},         {"begin prefetch block", true}, {"add prefetch item name=x", true},
      {"collect prefetch items", true}, {"end prefetch block", true},  {"tarnel delete x", false},
      {"regset \"k\"", false},        {"open x", false},              {"if true", false},
      {"endif", false},               {"rundetached x", false},       {"quarantine", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecuteLine(c.line), c.result) << c.line;
  EXPECT_TRUE(context.log.empty());
  EXPECT_FALSE(context.failure.failed);
}

// The gather interval's number is substituted like any other argument; the schedule kinds,
// the clock and the archive take the text as it stands.
TEST_F(ShellCommand, ContextOperationsGetTheirText) {
  EXPECT_TRUE(ExecuteLine("site gather schedule manual {1}"));
  EXPECT_TRUE(ExecuteLine("site gather schedule disable"));
  EXPECT_TRUE(ExecuteLine("site gather schedule seconds 60"));
  EXPECT_FALSE(ExecuteLine("set clock"));
  EXPECT_TRUE(ExecuteLine("archive now"));
  EXPECT_TRUE(ExecuteLine("site gather schedule seconds {1800+1800}"));
  EXPECT_FALSE(ExecuteLine("site gather schedule seconds {no such inspector}"));
  EXPECT_EQ(context.log,
            (std::vector<std::string>{"gather schedule 2 | {1}", "gather schedule 3 | ", "gather interval | 60",
                                      "set clock | ", "archive now | ", "gather interval | 3600",
                                      "Command failed (Relevance substitution failed) | {no such inspector}"}));
  EXPECT_EQ(context.tags[2].actionIndex, 3);
  EXPECT_EQ(context.tags[2].commandId, ActionCommandId::SiteGatherScheduleSeconds);
  EXPECT_TRUE(context.failure.failed);
}

TEST_F(ShellCommand, ClauseIsTrueOnlyForTheWordTrue) {
  struct Case {
    const char* script;
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {"if {\"  TRUE \"}\nappendfile yes\nendif", {"ok"}},
      {"if {1 = 1}\nappendfile yes\nendif", {"ok"}},
      {"if {3}\nappendfile no\nelse\nappendfile other\nendif", {"ok"}},
      {"if {\"\"}\nappendfile no\nendif\nappendfile after", {"ok"}},
      {"if false\nelseif {no such inspector}\nendif", {"SYNTAX"}},
  };
  for (const Case& c : cases) {
    NewCommand();
    EXPECT_EQ(Run(c.script), c.results) << c.script;
  }
  EXPECT_EQ(Read(Path("__appendfile")), "after\n");
}

TEST_F(ShellCommand, UnevaluableClauseRaisesWithItsLine) {
  UText text("appendfile x\nif {no such inspector}\nendif");
  ActionStep step;
  ASSERT_TRUE(command->ParseCommand(text));
  std::uint16_t body = 0;
  bool prefetch = false;
  bool substitution = false;
  EXPECT_FALSE(command->ProcessControlFlow(text, body, prefetch, substitution, false));
  ASSERT_TRUE(command->ParseCommand(text));
  try {
    command->ProcessControlFlow(text, body, prefetch, substitution, false);
    FAIL() << "no failure";
  } catch (const SubstitutionError& e) {
    EXPECT_EQ(e.LineNumber(), 2);
    EXPECT_STREQ(e.what(), "Relevance substitution error.");
  }
}

TEST_F(ShellCommand, FailureLeavingAnExecutorIsCaught) {
  // Without a working folder the create file has no location: the failure leaves the executor.
  command->SetFolders(FileLocation(), FileLocation());
  EXPECT_FALSE(ExecuteLine("createfile until END\nbody\nEND"));
  EXPECT_EQ(context.actionErrors, (std::vector<std::string>{"Execute catch: END"}));
  // The action's log says why it ended, as for any failed command.
  ASSERT_EQ(context.log.size(), 1u);
  EXPECT_EQ(context.log[0].rfind("Command failed (", 0), 0u) << context.log[0];
  EXPECT_TRUE(context.failure.failed);
}

TEST_F(ShellCommand, PendingCommandsFinishThroughTheirHandle) {
  int calls = 0;
  std::unique_ptr<PendingCommand> pending = std::make_unique<RecordingPending>(calls);
  UText text("delete x\nwait prog\ndownload now as a http://x");
  ASSERT_TRUE(command->ParseCommand(text));
  EXPECT_TRUE(command->ContinuePendingCommand(pending));  // "delete" leaves nothing to finish
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(command->ParseCommand(text));
  EXPECT_TRUE(command->ContinuePendingCommand(pending));
  ASSERT_TRUE(command->ParseCommand(text));
  EXPECT_TRUE(command->ContinuePendingCommand(pending));
  EXPECT_EQ(calls, 2);
  std::unique_ptr<PendingCommand> none;
  EXPECT_FALSE(command->ContinuePendingCommand(none));
}

TEST_F(ShellCommand, ReportsFillTheFailureRecord) {
  UText text("copy a b");
  ASSERT_TRUE(command->ParseCommand(text));
  command->ReportSubstitutionFailure("copy {x}");
  EXPECT_EQ(context.failure.text, "Invalid Relevance Clause");
  EXPECT_TRUE(context.failure.failed && context.failure.substitutionFailed);
  command->ReportFailure("Disk gone", "a b");
  EXPECT_EQ(context.failure.text, "Disk gone");
  EXPECT_TRUE(context.failure.failed);
  EXPECT_FALSE(context.failure.substitutionFailed);
  command->ReportEndedWhileWaiting();
  command->SetCommandOnlyLogging(true);
  command->ReportFailure("", "hidden");
  EXPECT_EQ(context.log, (std::vector<std::string>{
                             "Command failed (Relevance substitution failed) | copy {x}",
                             "Command failed (Disk gone) | a b",
                             "Command failed (Action ended while waiting for another process to complete) | a b",
                             "Command failed",
                         }));
}

TEST_F(ShellCommand, PathsResolveBelowTheWorkingFolder) {
  EXPECT_EQ(command->LocationFromText("sub/file").Text(), work + "/sub/file");
  EXPECT_EQ(command->LocationFromText("/etc/hosts").Text(), "/etc/hosts");
  EXPECT_EQ(command->LocationFromBinaryName("/tmp/\xff").Binary(), "/tmp/\xff");
  EXPECT_EQ(command->LocationFromBinaryName("n\xfe").Binary(), work + "/n\xfe");
}
