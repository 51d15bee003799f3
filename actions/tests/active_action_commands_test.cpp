// An action script carried out command by command by the active action, over the recording
// context of the command tests: real files in a temporary folder, the line counter, waiting
// commands that run real processes, and the failures that end the action.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "actions/active_action.h"
#include "actions/tests/command_fixture.h"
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
  std::unique_ptr<ActiveAction> Make(const std::string& script) {
    ActiveActionSpec spec;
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

TEST_F(ActionScriptTest, ExitRecordsItsCode) {
  const auto action = Make("exit 9\n");
  RunToEnd(*action);
  EXPECT_TRUE(action->ExitCodeValid());
  EXPECT_EQ(action->ExitCode(), 9);
}

}  // namespace
