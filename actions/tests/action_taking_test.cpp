#include "actions/action_taking.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "actions/action_download_step.h"
#include "actions/active_action.h"
#include "actions/script/prefetch_plugin.h"
#include "agent/core/service_run_state.h"
#include "xml/mime/content_messages.h"

namespace {

// Records what taking an action asked of the manager around it.
class RecordingTakingPort : public ActionTakingPort {
 public:
  bool actionScript = true;
  bool moveSucceeds = true;
  bool uiReady = false;
  bool offer = false;
  std::string rawTitle;
  std::string rawMessage;
  std::optional<std::string> savedUser;
  ServiceRunState record;
  std::function<void()> onIssueDate;

  std::vector<std::string> log;
  std::vector<std::string> siteStatus;
  std::vector<std::string> parameterLines;
  std::vector<std::string> posts;
  std::uint64_t evaluatedId = 0;
  bool fipsAtStart = false;
  int activeCreated = 0;
  std::uint8_t endedCode = 0;
  std::uint16_t endedNumber = 0;
  int reevaluated = 0;
  int markedStarted = 0;
  bool markedGroupStarting = false;
  int offerTextsStored = 0;

  bool ScriptHasRestartCommand() override { return false; }
  bool IsActionScriptWithDownloadsComplete() override { return actionScript; }
  bool MoveDownloadedFiles() override { return moveSucceeds; }
  void Log(const std::string& line) override { log.push_back(line); }
  void ReadIssueDate() override {
    if (onIssueDate) onIssueDate();
  }
  std::string RawTitle() override { return rawTitle; }
  std::string RawMessage() override { return rawMessage; }
  bool RecordInHistory() override {
    ++historyRows;
    return historyKeepsStart;
  }
  void ForgetRecordedStart() override { ++startsForgotten; }
  int historyRows = 0;
  bool historyKeepsStart = true;
  int startsForgotten = 0;
  std::function<void()> onCreate;
  void PostStartProgress(std::uint64_t actionId, const std::string& title, const std::string& progress) override {
    posts.push_back("progress " + std::to_string(actionId) + " " + title + "|" + progress);
  }
  std::optional<std::string> SavedStateUserName() override { return savedUser; }
  void AddParameterLine(const std::string& line) override { parameterLines.push_back(line); }
  void SetEvaluatedActionId(std::uint64_t actionId) override { evaluatedId = actionId; }
  bool FipsMode() override { return true; }
  void SetFipsModeAtActionStart(bool on) override { fipsAtStart = on; }
  std::unique_ptr<ActiveAction> CreateActiveAction() override {
    if (onCreate) onCreate();
    ++activeCreated;
    return nullptr;
  }
  std::unique_ptr<ActiveAction> CreateEndedAction(std::uint8_t finalCode, std::uint16_t errorNumber) override {
    endedCode = finalCode;
    endedNumber = errorNumber;
    return nullptr;
  }
  void StoreActiveAction(std::unique_ptr<ActiveAction>) override {}
  ServiceRunState* PassRecord() override { return &record; }
  void UseFastWorkTiming() override {}
  void MarkActionStarted(bool groupStarting) override {
    ++markedStarted;
    markedGroupStarting = groupStarting;
  }
  void SaveChangedSites() override {}
  bool UiClientReady() override { return uiReady; }
  bool IsOffer() override { return offer; }
  void SetActionMessageTexts(const std::string& title, const std::string& message) override {
    posts.push_back("texts " + title + "|" + message);
  }
  void PostUiMessage(const std::string& title, const std::string& message) override {
    posts.push_back("message " + title + "|" + message);
  }
  void StoreOfferTexts() override { ++offerTextsStored; }
  void LogToSiteStatus(const std::string& line) override { siteStatus.push_back(line); }
  void ReevaluateSiteItems() override { ++reevaluated; }
};

std::vector<std::string> StartLines(const std::vector<std::string>& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log) {
    if (line.rfind("starting", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(TakingAnAction, StartLinesNameThePlainActionGroupAndLaterMember) {
  struct Case {
    std::uint64_t id, top;
    bool groupStarting;
    std::vector<std::string> expected;
  } cases[] = {
      {7, 7, false, {"starting action"}},
      {8, 7, true, {"starting group action", "starting sub action"}},
      {9, 7, false, {"starting sub action"}},
  };
  for (const Case& c : cases) {
    RecordingTakingPort port;
    TakeActionSteps(port, {c.id, c.top, c.groupStarting, c.id != c.top});
    EXPECT_EQ(StartLines(port.log), c.expected) << c.id;
    EXPECT_EQ(port.markedStarted, c.id != c.top ? 1 : 0);
    EXPECT_EQ(port.activeCreated, 1);
    EXPECT_EQ(port.historyRows, 1);
  }
}

TEST(TakingAnAction, RecordsTheActionAndNamesTheAnsweringUser) {
  RecordingTakingPort port;
  port.rawTitle = "Patch%20now";
  port.rawMessage = "Disk%3A%2050%25";
  port.savedUser = "ann";
  port.uiReady = true;
  TakeActionSteps(port, {42, 42, false, false});
  EXPECT_EQ(port.parameterLines, std::vector<std::string>{"\"action end user name\" = \"ann\""});
  EXPECT_EQ(port.evaluatedId, 42u);
  EXPECT_TRUE(port.fipsAtStart);
  EXPECT_EQ(port.record.actionBusy, 1);
  EXPECT_EQ(port.record.actionIdKnown, 1);
  EXPECT_EQ(port.record.actionId, 42u);
  EXPECT_EQ(port.posts, (std::vector<std::string>{"progress 42 Patch now|Disk: 50%", "texts Patch now|Disk: 50%",
                                                  "message Patch now|Disk: 50%"}));
}

TEST(TakingAnAction, AnOfferWithoutAReadyClientKeepsItsOwnTexts) {
  RecordingTakingPort port;
  port.offer = true;
  port.rawTitle = "Offer";
  TakeActionSteps(port, {5, 5, false, false});
  EXPECT_EQ(port.offerTextsStored, 1);
  EXPECT_EQ(port.posts.size(), 1u);
}

// A start the disk has no room to keep would be forgotten by a stop: nothing of the action is
// created, marked or posted, and it is taken up again once there is room.
TEST(TakingAnAction, AStartTheHistoryHadNoRoomForLeavesTheActionUntaken) {
  RecordingTakingPort port;
  port.historyKeepsStart = false;
  port.uiReady = true;
  port.rawTitle = "Patch";
  TakeActionSteps(port, {12, 7, true, true});
  EXPECT_EQ(port.historyRows, 1);
  EXPECT_EQ(port.activeCreated, 0);
  EXPECT_EQ(port.markedStarted, 0);
  EXPECT_TRUE(port.posts.empty());
  EXPECT_EQ(port.record.actionBusy, 0);
}

TEST(TakingAnAction, FailureToMoveFilesEndsTheActionWithDownloadFailure) {
  RecordingTakingPort port;
  port.moveSucceeds = false;
  EXPECT_THROW(TakeActionHandled(port, {3, 3, false, false}), DownloadJobFailed);
  EXPECT_EQ(port.log, (std::vector<std::string>{"MoveFiles before running action failed", "DownloadJobFailed"}));
  EXPECT_EQ(port.endedCode, kDownloadJobFailedCode);
  EXPECT_EQ(port.activeCreated, 0);
}

TEST(TakingAnAction, ADamagedContentFileLeavesTheActionForLater) {
  RecordingTakingPort port;
  port.onIssueDate = [] { throw MessageFileError("/var/site/actions.fxf"); };
  EXPECT_NO_THROW(TakeActionHandled(port, {77, 77, false, false}));
  EXPECT_EQ(port.siteStatus,
            std::vector<std::string>{"ActionManager::TakeAction Problematic file /var/site/actions.fxf tarnel 77"});
  EXPECT_EQ(port.reevaluated, 1);
  EXPECT_EQ(port.endedCode, 0);
}

// A start that fails after its history row is written takes the row back unless the failure
// ends the action with a code: a row left would say it started, and it would never run.
TEST(TakingAnAction, AStartThatFailsWithoutAnEndTakesBackItsRecordedStart) {
  const struct {
    std::exception_ptr failure;
    int forgotten;
  } cases[] = {{std::make_exception_ptr(std::runtime_error("site folder unreadable")), 1},
               {std::make_exception_ptr(MessageFileError("/var/site/actions.fxf")), 1},
               {std::make_exception_ptr(DownloadJobFailed()), 0}};
  for (const auto& c : cases) {
    RecordingTakingPort port;
    port.onCreate = [&c] { std::rethrow_exception(c.failure); };
    try {
      TakeActionHandled(port, {4, 4, false, false});
    } catch (...) {
    }
    EXPECT_EQ(port.historyRows, 1);
    EXPECT_EQ(port.startsForgotten, c.forgotten) << port.log.back();
  }
}

TEST(TakingAnAction, EachFailureEndsWithItsCode) {
  struct Case {
    std::exception_ptr failure;
    std::string line;
    std::uint8_t code;
    std::uint16_t number;
  } cases[] = {
      {std::make_exception_ptr(ExecutePrefetchPlugInInterrupted(4)), "PluginInterruptedError", 240, 0},
      {std::make_exception_ptr(UnknownCommand(6)), "Unknown action command.", 226, 6},
      {std::make_exception_ptr(DownloadJobFailed()), "DownloadJobFailed", 213, 0},
      {std::make_exception_ptr(DownloadConfigurationError()), "DownloadConfigurationError", 215, 0},
      {std::make_exception_ptr(DownloadJobHashMismatch()), "DownloadJobHashMismatch", 236, 0},
      {std::make_exception_ptr(std::runtime_error("disk gone")), "Unspecified action exception: disk gone", 0, 0},
  };
  for (const Case& c : cases) {
    RecordingTakingPort port;
    port.onIssueDate = [&c] { std::rethrow_exception(c.failure); };
    EXPECT_ANY_THROW(TakeActionHandled(port, {1, 1, false, false}));
    EXPECT_EQ(port.log.back(), c.line);
    EXPECT_EQ(port.endedCode, c.code) << c.line;
    EXPECT_EQ(port.endedNumber, c.number) << c.line;
    const ActionFailureOutcome outcome = ClassifyActionFailure(c.failure, 1);
    EXPECT_EQ(outcome.finalCode, c.code);
  }
}

}  // namespace
