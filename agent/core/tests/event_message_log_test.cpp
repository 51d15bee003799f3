#include "agent/core/event_message_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "agent/core/tests/core_test_support.h"
#include "settings/debug_messages.h"

namespace {

using namespace CoreTests;

class EventMessageLogTest : public CoreTest {};

// Every kind written at `detail`, in order, with its timestamp checked.
std::vector<std::string> WrittenLines() {
  static const std::regex line(R"(([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d [+-]\d{4}) (.*) )");
  std::vector<std::string> texts;
  std::istringstream in(ReadFile(EventLogPath()));
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << text;
    texts.push_back(match.size() > 2 ? match[2].str() : text);
  }
  return texts;
}

}  // namespace

TEST_F(EventMessageLogTest, DetailLevelGatesEachMessageByItsLevel) {
  struct Case {
    unsigned detail;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {}},
      {1, {"FailedToLoadVuzazuVede"}},
      {5, {"FailedToLoadVuzazuVede", "RegistrationFailed"}},
      {9, {"FailedToLoadVuzazuVede", "RegistrationFailed", "GatheringFromSite site-a"}},
      {10,
       {"FailedToLoadVuzazuVede", "RegistrationFailed", "GatheringFromSite site-a", "DebugMessage debug text",
        "DebugMessage first second"}},
  };
  for (const Case& c : cases) {
    UseEventLog(c.detail);
    EmitFailedToLoadVuzazuVede();
    LogRegistrationFailed();
    LogGatheringFromSite(UText("site-a"));
    EmitDebugMessage(UText("debug text"));
    EmitDebugMessage3(UText("first"), UText("second"));
    EmitVerboseMessage(UText("verbose text"));
    if (c.detail == 0) {
      EXPECT_FALSE(Exists(EventLogPath())) << "detail 0 creates no file";
      EXPECT_EQ(EventMessageLogPathText(), "");
      continue;
    }
    EXPECT_EQ(WrittenLines(), c.expected) << "detail " << c.detail;
    EXPECT_EQ(EventMessageLogPathText(), EventLogPath());
  }
}

TEST_F(EventMessageLogTest, FilledTemplatesAndStandInNames) {
  UseEventLog(2000);
  LogEvaluationResumeSkipSite(UText());
  LogEvaluationResumingAtFile(UText("file.fxf"));
  LogEvaluationStopPoint(UText(), UText("f1"), 42, true);
  EmitActionDebugMessage(-7, UText("step"));
  LogDownloadDebug(12, UText("at 500"));
  LogNewCommandArrived(27, 1, 2);
  LogNewVuzazuVedeVersion(UText("4294967295"));
  LogNewVuzazuVedeVersion(UText("4294967296"));
  EmitKindIfVerbose2000(UText("Kind"), UText());
  EmitKindIfVerbose2000(UText("Kind"), UText("shown"));
  EmitRelaySelection3(UText("a"), UText("b"));
  EXPECT_EQ(WrittenLines(), (std::vector<std::string>{
                                "Evaluation resuming, skipping site: <no site>",
                                "Evaluation resuming at file: file.fxf",
                                "Evaluation stopped, saving site and file: <no site>, f1, offset = 42 (Action site "
                                "resume point)",
                                "ActionDebugMessage: (action:-7) step",
                                "Download debug (action 12) at 500",
                                "NewCommandArrived 27 1 2",
                                "New action site version 4294967295",
                                "New action site many version 4294967296",
                                "Kind shown",
                                "Relay Selection:  a b",
                            }));
}

TEST_F(EventMessageLogTest, AGrownFileRotatesThroughTenNumberedBackups) {
  UseEventLog(10, {{"_TVKClient_EMsg_MaxSize", "300"}});
  const std::string text(100, 'x');
  for (int i = 0; i < 60; ++i) EmitDebugMessage(UText(text));
  for (int n = 0; n <= 9; ++n) {
    const std::string backup = EventLogPath() + "." + std::to_string(n);
    ASSERT_TRUE(Exists(backup)) << backup;
    // A file rotates once it is past the limit, so it holds at most one line beyond it.
    EXPECT_LE(ReadFile(backup).size(), 300u + 150u) << backup;
  }
  EXPECT_FALSE(Exists(EventLogPath() + ".10"));
  EXPECT_TRUE(Exists(EventLogPath()));
}
