// An action script carried out command by command by the active action, over the recording
// context of the command tests: real files in a temporary folder, the line counter, waiting
// commands that run real processes, and the failures that end the action.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "actions/action_commands.h"
#include "actions/active_action.h"
#include "actions/script/mirror_download_parser.h"
#include "actions/tests/command_fixture.h"
#include "agent/core/control_manager.h"
#include "agent/core/log_secrets.h"
#include "text/strings/local_conversions.h"

namespace {

bool ToLocal(UText source, std::string& target, UText) {
  target = ConvertUTF8ToLocal8Bit(source).AsUText().ToStdString();
  return true;
}

class ActionScriptTest : public command_fixture::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    SetSubstitutionTranscoders(ToLocal, nullptr, nullptr);
  }
  void TearDown() override {
    SetSubstitutionTranscoders(nullptr, nullptr, nullptr);
    CommandTest::TearDown();
  }
  std::unique_ptr<ActiveAction> Make(const std::string& script, std::unique_ptr<DownloadList> downloads = nullptr,
                                     std::unique_ptr<ActionParameterTable> parameters = nullptr) {
    ActiveActionSpec spec;
    spec.downloads = std::move(downloads);
    spec.parameters = std::move(parameters);
    spec.actionId = 77;
    spec.itemIndex = 3;
    spec.script = script;
    spec.scriptType = static_cast<std::int32_t>(ActionScriptType::ActionScript);
    spec.siteFolder = FileLocation(work);
    spec.storageFolder = FileLocation(work);
    spec.transferFolder = FileLocation(root + "/transfer");
    spec.commandContext = &context;
    return std::make_unique<ActiveAction>(std::move(spec));
  }
  static void RunToEnd(ActiveAction& action) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!action.Ended() && std::chrono::steady_clock::now() < deadline) {
      action.Step();
      if (action.State() == ActiveActionState::Running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(action.Ended());
  }
};

TEST_F(ActionScriptTest, RunsEveryLineAndCountsThem) {
  const auto action = Make("// a comment\r\nfolder create made\r\nfolder create made/inner\r\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed());
  EXPECT_TRUE(std::filesystem::is_directory(work + "/made/inner"));
  // Three lines, then one more for the end of the script.
  EXPECT_EQ(action->CurrentLine(), 4);
  EXPECT_EQ(action->State(), ActiveActionState::Ended);
}

TEST_F(ActionScriptTest, ALineThatIsNoCommandEndsInFailure) {
  const auto action = Make("folder create first\nthis is no command\nfolder create second\n");
  RunToEnd(*action);
  EXPECT_TRUE(action->Failed());
  EXPECT_TRUE(std::filesystem::is_directory(work + "/first"));
  EXPECT_FALSE(std::filesystem::exists(work + "/second"));
  EXPECT_EQ(action->CurrentLine(), 2);
}

TEST_F(ActionScriptTest, AnUnclosedIfBlockStillEnds) {
  const auto action = Make("if {true}\nfolder create inside\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed());
  EXPECT_TRUE(std::filesystem::is_directory(work + "/inside"));
}

TEST_F(ActionScriptTest, AWaitingCommandRunsItsProcessInTheBackground) {
  const auto action = Make("wait /bin/sh -c \"exit 5\"\nfolder create after\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed());
  EXPECT_TRUE(action->ExitCodeValid());
  EXPECT_EQ(action->ExitCode(), 5);
  EXPECT_TRUE(std::filesystem::is_directory(work + "/after"));
}

TEST_F(ActionScriptTest, CompleteWhenOnlyCommentsRemain) {
  const auto action = Make("pause while {true}\nfolder create later\n");
  action->Step();
  // The pause holds the action in its first command; a command is still to come.
  EXPECT_FALSE(action->Ended());
  EXPECT_FALSE(action->IsComplete());
  EXPECT_EQ(action->CurrentLine(), 1);
  const auto done = Make("// nothing but a comment\n");
  EXPECT_TRUE(done->IsComplete());
  EXPECT_EQ(done->CurrentLine(), 1);
}

// A waited process that its time-out ends gives the action a reason, which its notation
// records as 238 (killed) or 239 (abandoned); a wait that fails otherwise ends plainly.
TEST_F(ActionScriptTest, AContinuedCommandEndedAtItsTimeOutEndsTheActionWithItsReason) {
  const struct {
    const char* label;
    std::string script;
    ActiveActionState state;
    std::int32_t reason;
  } cases[] = {
      {"Killed", "override wait\ntimeout_seconds=1\ndisposition=terminate\nwait /bin/true\nwait /bin/sleep 30\n",
       ActiveActionState::EndedWithReason, 1},
      {"Abandoned", "override wait\ntimeout_seconds=1\nwait /bin/true\nwait /bin/sleep 3\n",
       ActiveActionState::EndedWithReason, 2},
      {"NoProgram", "wait /nonexistent/program\n", ActiveActionState::Ended, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto action = Make(c.script);
    RunToEnd(*action);
    EXPECT_TRUE(action->Failed());
    EXPECT_EQ(action->State(), c.state);
    EXPECT_EQ(action->FailureReason(), c.reason);
    EXPECT_NE(context.log.back().find("Command failed ("), std::string::npos) << context.log.back();
  }
}

// A stop ends the step after the command that runs, the action ready for its next command:
// the commands left run at the next steps, one each while the stop stands.
TEST_F(ActionScriptTest, AStopEndsTheStepBetweenTwoCommands) {
  // The stop request cannot be taken back in a process: the stop runs in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto action = Make("folder create one\n// a comment\nfolder create two\nfolder create three\n");
        ControlManager::Instance().RequestStop(1);
        action->Step();
        const bool first = action->State() == ActiveActionState::Ready && !action->Ended() &&
                           std::filesystem::is_directory(work + "/one") && !std::filesystem::exists(work + "/two");
        action->Step();
        const bool second = std::filesystem::is_directory(work + "/two") && !std::filesystem::exists(work + "/three");
        const bool rest = !action->IsComplete();
        std::_Exit(first && second && rest ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Content items removed before the action's own move it down the list: its command's log lines
// name it by its new index from then on.
TEST_F(ActionScriptTest, ItsLogLinesFollowItsItemWhenItemsBeforeItAreRemoved) {
  const auto action = Make("wait /bin/true\nfolder create after\n");
  action->Step();
  ASSERT_EQ(action->State(), ActiveActionState::Running);
  EXPECT_FALSE(action->AdjustIndexAfterRemoval(5, 9)) << "items after it";
  EXPECT_FALSE(action->AdjustIndexAfterRemoval(0, 2));
  EXPECT_EQ(action->ItemIndex(), 1u);
  RunToEnd(*action);
  ASSERT_EQ(context.tags.size(), 3u);
  EXPECT_EQ(context.tags.front().actionIndex, 3) << context.log.front();
  EXPECT_EQ(context.tags[1].actionIndex, 1) << context.log[1];
  EXPECT_EQ(context.tags.back().actionIndex, 1) << context.log.back();
  EXPECT_TRUE(action->AdjustIndexAfterRemoval(1, 2)) << "its own item goes";
}

// An action carrying a secure parameter logs its commands without their texts from its first
// line (until its script asks for all of them), and its secure values are masked in every log
// line for as long as it lives; one with plain parameters only is logged in full.
TEST_F(ActionScriptTest, ASecureParameterMakesCommandOnlyLoggingAndIsMaskedWhileTheActionLives) {
  const std::string script = "folder create first\r\naction log all\r\nfolder create second\r\n";
  for (const bool secure : {true, false}) {
    context.log.clear();
    context.tags.clear();
    auto parameters = std::make_unique<ActionParameterTable>();
    ASSERT_EQ(parameters->Add(UText("\"plain\"=\"shown\""), false), ActionParameterAddResult::Added);
    if (secure)
      ASSERT_EQ(parameters->Add(UText("\"key\"=secure \"c2VjcmV0\""), false), ActionParameterAddResult::Added);
    auto action = Make(script, nullptr, std::move(parameters));
    EXPECT_EQ(LogSecrets::Any(), secure);
    EXPECT_EQ(LogSecrets::Masked(UText("at /tmp/c2VjcmV0/shown")),
              secure ? "at /tmp/****/shown" : "at /tmp/c2VjcmV0/shown");
    RunToEnd(*action);
    ASSERT_EQ(context.tags.size(), 3u) << secure;
    EXPECT_EQ(context.tags[0].commandOnly, secure) << context.log[0];
    EXPECT_EQ(context.tags[1].commandOnly, secure) << context.log[1];
    EXPECT_FALSE(context.tags[2].commandOnly) << context.log[2];
    action.reset();
    EXPECT_FALSE(LogSecrets::Any());
  }
}

// The walk before the action and the commands as they run count the script's lines alike, body
// lines included: each download command finds the item the walk collected for its line.
TEST_F(ActionScriptTest, DownloadCommandsFindTheItemsTheWalkCollectedForTheirLines) {
  const std::string script =
      "createfile until END\nbody\nEND\n\nif {true}\ndownload as a.bin http://h/a.bin\nendif\nfolder create "
      "made\ndownload http://h/b.bin\nprefetch c.bin sha1:da39a3ee5e6b4b0d3255bfef95601890afd80709 size:0 "
      "http://h/c.bin\n";
  MirrorDownloadActionParser walk(ActionCommands::Table());
  auto downloads = std::make_unique<DownloadList>();
  VersionComponents version{};
  bool hasPrefetch = false;
  MirrorDownloadActionParser::CollectDownloads(walk, UText(script), *downloads, version, hasPrefetch, 77, true, nullptr,
                                               0, false, UText("site"));
  ASSERT_EQ(downloads->Count(), 3u);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) Write(std::string("__Download/") + name, "");
  const auto action = Make(script, std::move(downloads));
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed()) << context.log.back();
  std::size_t confirmed = 0;
  for (const std::string& line : context.log) confirmed += line.find("download manager collected file") != std::string::npos;
  EXPECT_EQ(confirmed, 3u);
}

TEST_F(ActionScriptTest, ExitRecordsItsCode) {
  const auto action = Make("exit 9\n");
  RunToEnd(*action);
  EXPECT_TRUE(action->ExitCodeValid());
  EXPECT_EQ(action->ExitCode(), 9);
}

}  // namespace
