// Pausing, continuing, exiting and restarting, and the classification of scripts by the class
// marks of their commands.
#include <gtest/gtest.h>

#include "actions/action_shell_command.h"
#include "actions/tests/command_fixture.h"

using command_fixture::CommandTest;

namespace {

class FlowControl : public CommandTest {};

}  // namespace

TEST_F(FlowControl, CommandsAndTheirOutcomes) {
  struct Case {
    const char* script;
    std::vector<std::string> results;
    std::vector<std::string> log;
    bool paused;
    bool hasExitCode;
    std::int32_t exitCode;
    bool delayGiven;
    std::uint32_t delay;
  };
  const Case cases[] = {
      {"pause while {\"TR\" & \"UE\"}\npause while true", {"ok", "ok"}, {"Paused | TRUE"}, true, false, 0, false, 0},
      {"pause while {1 = 2}", {"ok"}, {"Not paused | False"}, false, false, 0, false, 0},
      {"pause while maybe", {"FAIL"}, {}, false, false, 0, false, 0},
      {"pause while {no such inspector}", {"FAIL"}, {"Command failed (Relevance substitution failed) | {no such inspector}"},
       false, false, 0, false, 0},
      {"continue if {\"true\"}", {"ok"}, {"Command succeeded (evaluated true) | {\"true\"}"}, false, false, 0, false, 0},
      {"continue if {\"\"}\nrestart", {"FAIL"}, {"Command succeeded (evaluated false) | {\"\"}"}, false, false, 0, false, 0},
      {"exit {1 + 2}\n// done\n\n// really", {"ok", "ok", "ok"}, {"Command succeeded (3) | {1 + 2}"}, false, true, 3, false, 0},
      {"exit 3\nrestart", {"FAIL"}, {"Command succeeded (3) | 3"}, false, true, 3, false, 0},
      {"exit -1\nbogus line", {"FAIL"}, {"Command succeeded (-1) | -1"}, false, true, -1, false, 0},
      {"exit 4294967297", {"ok"}, {"Command succeeded (4294967297) | 4294967297"}, false, true, 1, false, 0},
      {"exit three", {"FAIL"}, {"Command failed (Exit code is not a number) | three"}, false, false, 0, false, 0},
      {"restart 60", {"ok"}, {}, false, false, 0, true, 60},
      {"shutdown {\"120\"}", {"ok"}, {}, false, false, 0, true, 120},
      {"restart", {"ok"}, {}, false, false, 0, false, 0},
      {"restart 4294967296", {"FAIL"}, {"Command failed (Invalid Delay) | 4294967296"}, false, false, 0, false, 0},
      {"restart -1", {"FAIL"}, {"Command failed (Invalid Delay) | -1"}, false, false, 0, false, 0},
      {"restart 1e3", {"FAIL"}, {"Command failed (Invalid Delay) | 1e3"}, false, false, 0, false, 0},
  };
  for (const Case& c : cases) {
    NewCommand();
    context.log.clear();
    EXPECT_EQ(Run(c.script), c.results) << c.script;
    EXPECT_EQ(context.log, c.log) << c.script;
    EXPECT_EQ(lastStep.paused, c.paused) << c.script;
    EXPECT_EQ(command->Result().hasExitCode, c.hasExitCode) << c.script;
    EXPECT_EQ(command->Result().exitCode, c.exitCode) << c.script;
    EXPECT_EQ(lastStep.restart.delayGiven, c.delayGiven) << c.script;
    EXPECT_EQ(lastStep.restart.delaySeconds, c.delay) << c.script;
  }
}

TEST_F(FlowControl, PausedIsLoggedOnceUntilAnotherStatus) {
  Run("pause while true\npause while true\npause while false\npause while true");
  EXPECT_EQ(context.log, (std::vector<std::string>{"Paused | true", "Not paused | false", "Paused | true"}));
}

TEST_F(FlowControl, RestartSavesSitesAndMaySkipItsDelay) {
  UText text("restart {no such inspector}");
  ASSERT_TRUE(command->ParseCommand(text));
  ActionStep step;
  step.restart.skip = true;
  EXPECT_TRUE(command->Execute(step));
  EXPECT_FALSE(step.restart.delayGiven);
  EXPECT_TRUE(context.log.empty());
  step.restart.skip = false;
  EXPECT_FALSE(command->Execute(step));
  EXPECT_EQ(context.failure.text, "Invalid Relevance Clause");
  EXPECT_EQ(context.sitesSaved, 2);
}

TEST(ScriptClassification, MarksOfEveryCommand) {
  struct Case {
    const char* script;
    bool onlyA;
    bool onlyB;
  };
  const Case cases[] = {
      {"", true, true},
      {"// one\r\n\r\n   // two\n\n", true, true},
      {"  \t\n", true, true},
      {"// note\nsetting \"a\"=\"b\" on \"now\" for client", true, true},
      {"utility __Download/x\n// and a note", true, false},
      {"begin prefetch block\nend prefetch block", true, false},
      {"// note\nrun prog", false, false},
      {"// note\nRUN prog", false, false},
      {"// note\nsomething unknown", false, false},
      {"setting delete \"a\" on \"now\" for client\ncontinue if true", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionShellCommand::ScriptHasOnlyMarkACommands(c.script), c.onlyA) << c.script;
    EXPECT_EQ(ActionShellCommand::ScriptHasOnlyMarkBCommands(c.script), c.onlyB) << c.script;
  }
}
