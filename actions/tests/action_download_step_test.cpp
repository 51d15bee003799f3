// The download step over a scripted download manager and peer layer: each job state with the
// words its log line names it by, the temporal distribution with a chosen random value, the
// size limit, a signature refused for downloads, and the ten-minute retry relevance evaluated
// by the real relevance engine nine and eleven minutes after the moment it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/action_download_step.h"
#include "actions/action_entry_list.h"
#include "actions/action_notation.h"
#include "actions/downloads/download_item.h"
#include "agent/core/tests/core_test_support.h"
#include "query/eval_context.h"
#include "query/relevance_substitution.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/short_texts.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

namespace AN = ActionNotation;
using State = DownloadJobState;

// Answers as told; remembers what it was asked to do.
class ScriptedDownloads final : public ActionDownloadServices {
 public:
  void ParseDownloadCommands(ActionWorkingRecord&, ActionEntry& entry) override { entry.hasDownloads = hasDownloads; }
  bool VerifySignatureForDownloads(ActionWorkingRecord&) override { return signatureGood; }
  bool BuildDownloadList(ActionWorkingRecord&, ActionEntry&, DownloadList& items) override {
    items.Clear();
    items.AddNumbered(UText("http://127.0.0.1/a"), UText(std::to_string(size)), UText("sha1:aa11"), UText("a"), true,
                      false);
    return true;
  }
  bool RelayMatchesSeekList() override { return false; }
  State QueryJobState(const ActionKey&, ActionWorkingRecord&, const DownloadList&, std::int32_t mode, bool,
                      std::uint32_t& minutes) override {
    ++queries;
    hashMode = mode;
    minutes = 3;
    return state;
  }
  void PrepareActionFolder(ActionWorkingRecord&, const DownloadList&) override {}
  bool PendingOnOldServers(ActionWorkingRecord&) override { return false; }
  bool CacheHasEntries(ActionWorkingRecord&) override { return false; }
  bool DownloadsMayBeFetched(std::uint64_t, const DownloadList&) override { return fetchable; }
  void HandDownloadSettings() override {}
  std::uint64_t ActionFolderSize(ActionWorkingRecord&) override { return 0; }
  std::uint64_t SiteDownloadFolderSize(ActionWorkingRecord&) override { return 0; }
  State SubmitJob(const ActionKey&, ActionWorkingRecord&, const DownloadList&, std::uint64_t available,
                  std::uint64_t, std::int32_t, bool, std::vector<std::string>& urls) override {
    availableBytes = available;
    urls = {"http://127.0.0.1/a"};
    return submitResult;
  }
  void DeleteActionDownloadFolder(ActionWorkingRecord&) override { ++folderDeletes; }
  void CancelJob(ActionWorkingRecord&) override { ++cancels; }
  bool PeerHasDownloadEntry(std::uint64_t) override { return peerEntry; }
  bool PeerDownloadInProgress(std::uint64_t) override { return peerEntry; }
  bool PeerIsPassive() override { return false; }
  bool PeerTryIncrementDownloadCount(std::uint64_t) override { return false; }
  void PeerResetActionDownloads(std::uint64_t) override { ++peerResets; }
  void PeerSetDownloadState(std::uint64_t, std::uint32_t s) override { peerState = s; }
  void PeerFallBackToRelay(std::uint64_t) override { ++fallbacks; }
  std::uint32_t Random32() override { return random; }
  std::int64_t ApparentServerTime() override { return now; }
  std::string LocalDateTimeText() override { return "Mon, 28 Dec 2026 01:00:00 +0000"; }

  bool hasDownloads = true, signatureGood = true, fetchable = true, peerEntry = false;
  std::uint64_t size = 10;
  State state = State::Submit, submitResult = State::JobInProgress;
  std::uint32_t random = 0, peerState = 0;
  std::int64_t now = 1800000000ll * 1000000;
  std::int32_t hashMode = -1;
  int queries = 0, folderDeletes = 0, cancels = 0, peerResets = 0, fallbacks = 0;
  std::uint64_t availableBytes = 0;
};

class DownloadStep : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ActionEntryList::Instance().Clear();
    record.scriptType = kActionScriptType;
    record.site = reinterpret_cast<Site*>(&siteStandIn);  // only tested for presence
    record.siteName = "lab";
    record.actionId = 77;
    entry.actionId = 77;
    entry.itemIndex = 0;
    UIDataList drained;
    TheAgentToUIQueue().TakeAll(drained);
    log.Take();
  }
  void TearDown() override { ActionEntryList::Instance().Clear(); }
  bool Run(std::uint32_t minutes = 0) {
    DownloadStepOptions options;
    options.distributionMinutes = minutes;
    return ActionManager::ProcessActionDownloads(options, record, notation, key, &entry, services);
  }
  std::vector<std::string> Lines() { return log.Take(); }

  int siteStandIn = 0;
  ActionWorkingRecord record;
  ActionEntry entry;
  NotationRecord notation;
  ActionKey key{77, 0};
  ScriptedDownloads services;
  CoreTests::NewLogEntries log;
};

std::string Line(const char* text) { return std::string("ActionLogMessage: (action:77) ") + text; }

TEST_F(DownloadStep, EachJobStateIsLoggedByItsName) {
  struct Case {
    State state;
    const char* line;  // empty: no line of the decision
    bool result;
    std::uint8_t status;
  } cases[] = {
      {State::Busy, "Busy - retry in an hour", false, 209},
      {State::JobReady, "JobReady - ok to start", true, 0},
      {State::JobInProgress, "", false, 0},
      {State::Submit, "Submitting download request", false, 209},
      {State::JobWaitingForRetry, "", false, 0},
      {State::JobDiskLimited, "JobDiskLimited - try again in 10 minutes", false, 231},
      {State::JobDiskFreeLimited, "JobDiskFreeLimited - try again in 10 minutes", false, 232},
      {State::JobHashMismatch, "JobHashMismatch - try again in 10 minutes", false, 236},
      {State::JobSizeLimited, "JobSizeLimited - try again when Download Limit changes", false, 241},
      {State::ActiveDownloadsNoSpace, "ActiveDownloadsNoSpace - try again in 10 minutes", false, 247},
  };
  for (const Case& c : cases) {
    SetUp();
    entry = ActionEntry();
    entry.actionId = 77;
    record.statusWord = 0;
    services.state = c.state;
    EXPECT_EQ(Run(), c.result) << static_cast<int>(c.state);
    const std::vector<std::string> lines = Lines();
    if (c.line[0]) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), Line(c.line)), lines.end()) << c.line;
    }
    EXPECT_EQ(record.Status(), c.status) << static_cast<int>(c.state);
  }
}

TEST_F(DownloadStep, ASubmittedJobTellsTheUIAndWaitsOnThePendingList) {
  EXPECT_FALSE(Run());
  const std::vector<std::string> lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Non-Distributed - DownloadsAvailable")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Download url: 'http://127.0.0.1/a'")), lines.end());
  UIDataList posted;
  TheAgentToUIQueue().TakeAll(posted);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted.front()->kind, static_cast<std::int32_t>(UIKind::StartingDownload));
  EXPECT_TRUE(entry.stepRecord.pending);
  EXPECT_EQ(entry.stepRecord.reasonCode, 4);
  EXPECT_EQ(entry.stepRecord.command, "lab");

  // A busy answer puts it on the pending list for an hour.
  SetUp();
  entry = ActionEntry();
  services.submitResult = State::Busy;
  EXPECT_FALSE(Run());
  ASSERT_TRUE(ActionEntryList::Instance().HasEntryFor(77));
  EXPECT_EQ(ActionEntryList::Instance().Entries().front().interval, 3600000000ll);
  EXPECT_EQ(ActionEntryList::Instance().StatusOf(77), 0u);
}

TEST_F(DownloadStep, FailuresFailTheActionUnlessAPeerDownloadFallsBack) {
  services.state = State::JobFailed;
  EXPECT_THROW(Run(), DownloadJobFailed);
  EXPECT_EQ(services.cancels, 1);
  entry = ActionEntry();
  services.peerEntry = true;
  EXPECT_FALSE(Run());
  EXPECT_EQ(services.fallbacks, 1);
  EXPECT_EQ(record.Status(), 209);

  entry = ActionEntry();
  services.peerEntry = false;
  services.state = State::ConfigurationError;
  EXPECT_THROW(Run(), DownloadConfigurationError);

  CoreTests::UseClientSettings({{"_TVKClient_Download_RetryHashMismatch", "0"}});
  entry = ActionEntry();
  services.state = State::JobHashMismatch;
  EXPECT_THROW(Run(), DownloadJobHashMismatch);
  // Through a peer it falls back on the relay even without retries.
  entry = ActionEntry();
  services.peerEntry = true;
  EXPECT_FALSE(Run());
  EXPECT_EQ(services.peerState, 5u);
}

TEST_F(DownloadStep, TheDistributionDelayIsDrawnOnceAndWaitedFor) {
  services.random = 4294967295u;
  EXPECT_FALSE(Run(5));
  EXPECT_EQ(AN::ScheduledStartTime(notation), services.now + 300ll * 1000000) << "R all ones gives P x 60 s";
  const std::vector<std::string> lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line("Action temporal distribution - delay for 300 seconds.")),
            lines.end());
  services.now += 299ll * 1000000;
  EXPECT_FALSE(Run(5));
  EXPECT_EQ(record.Status(), 208);
  EXPECT_EQ(entry.stepRecord.time, AN::ScheduledStartTime(notation));
  services.now += 1000000;
  services.state = State::JobReady;
  EXPECT_TRUE(Run(5));
  const std::vector<std::string> after = Lines();
  EXPECT_NE(std::find(after.begin(), after.end(), Line("Distributed - DownloadsAvailable")), after.end());

  // A zero draw is no delay; no period never draws.
  AN::ScheduledStartTime(notation) = 0;
  services.random = 0;
  entry = ActionEntry();
  EXPECT_FALSE(Run(5));
  EXPECT_EQ(AN::ScheduledStartTime(notation), services.now);
  AN::ScheduledStartTime(notation) = 0;
  entry = ActionEntry();
  Run(0);
  EXPECT_EQ(AN::ScheduledStartTime(notation), 0);
}

TEST_F(DownloadStep, TheSizeLimitAppliesOnlyWhenSet) {
  services.size = 3 * 1048576;
  services.state = State::JobReady;
  EXPECT_TRUE(Run()) << "4294967295 is no limit";
  CoreTests::UseClientSettings({{"_TVKClient_Download_SizeLimitMB", "3"}});
  entry = ActionEntry();
  EXPECT_TRUE(Run()) << "a total equal to the limit passes";
  services.size = 3 * 1048576 + 1;
  entry = ActionEntry();
  const int queries = services.queries;
  EXPECT_FALSE(Run());
  EXPECT_EQ(services.queries, queries) << "no job is asked for";
  EXPECT_EQ(record.Status(), 241);
  EXPECT_EQ(entry.stepRecord.command, "3");
  EXPECT_EQ(AN::LargestDownloadSize(notation), 3u * 1048576 + 1);
}

TEST_F(DownloadStep, ASignatureRefusedForDownloadsConstrainsTheAction) {
  services.signatureGood = false;
  AN::CurrentLine(notation) = 4;
  EXPECT_FALSE(Run());
  EXPECT_EQ(AN::ConstraintCode(notation), 222);
  EXPECT_TRUE(AN::Flags(notation) & AN::StateBits::Constrained);
  EXPECT_EQ(AN::CurrentLine(notation), 0);
  EXPECT_EQ(services.queries, 0);
  const std::vector<std::string> lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line("action failed signature verification for Downloads")),
            lines.end());
}

TEST_F(DownloadStep, FastHashVerifyRaisesTheHashMode) {
  services.state = State::JobReady;
  Run();
  EXPECT_EQ(services.hashMode, 0);
  CoreTests::UseClientSettings({{"_TVKClient_Download_FastHashVerify", "1"}});
  entry = ActionEntry();
  Run();
  EXPECT_EQ(services.hashMode, 2);
}

// The relevance the retry writes, evaluated now for a text naming 9 and 11 minutes ago.
TEST(TenMinuteRetry, TurnsTrueTenMinutesAfterTheMomentItNames) {
  EvalContext context;
  for (const auto& [minutesAgo, expected] : {std::pair{9, "False"}, std::pair{11, "True"}}) {
    const std::int64_t then = CurrentTimeValue() - minutesAgo * 60ll * 1000000;
    const std::string text = FormatMicrosecondsAsDateTimeText(then, LocalTimeZoneOffset()).ToStdString();
    AutoUString<UTF8> answer;
    ASSERT_TRUE(RelevanceSubstitution::EvaluateRelevanceAsString(UText(ActionManager::TenMinuteRetryRelevance(text)), answer, context));
    EXPECT_EQ(answer.AsUText().View(), expected) << minutesAgo;
  }
}

}  // namespace
