// The download step over a scripted download manager and peer layer: each job state with the
// words its log line names it by, the temporal distribution with a chosen random value, the
// size limit, a signature refused for downloads, and the ten-minute retry relevance evaluated
// by the real relevance engine nine and eleven minutes after the moment it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/action_download_step.h"
#include "actions/tests/scripted_downloads.h"
#include "actions/action_entry_list.h"
#include "actions/action_notation.h"
#include "actions/setting_notices.h"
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
  // A fresh entry and status for the next case of a table.
  void NextCase() {
    SetUp();
    entry = ActionEntry();
    entry.actionId = 77;
    record.statusWord = 0;
  }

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
    NextCase();
    services.state = c.state;
    EXPECT_EQ(Run(), c.result) << static_cast<int>(c.state);
    const std::vector<std::string> lines = Lines();
    if (c.line[0]) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), Line(c.line)), lines.end()) << c.line;
    }
    EXPECT_EQ(record.Status(), c.status) << static_cast<int>(c.state);
  }
}

// While the action's job runs or waits for its retry, each pass lets peer sharing announce
// again the files this agent fetches for its peers; a job not under way announces nothing.
TEST_F(DownloadStep, AJobUnderWayAnnouncesThePeerDownloadsAgain) {
  struct Case {
    State state;
    int reannounces;
  } cases[] = {
      {State::JobInProgress, 1},
      {State::JobWaitingForRetry, 1},
      {State::JobReady, 0},
      {State::Busy, 0},
      {State::Submit, 0},
  };
  for (const Case& c : cases) {
    NextCase();
    services.state = c.state;
    services.reannounces = 0;
    Run();
    EXPECT_EQ(services.reannounces, c.reannounces) << static_cast<int>(c.state);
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

// An action waiting on the pending list comes back every pass: its line is written when what
// the step finds changes, not on each pass.
TEST_F(DownloadStep, AWaitingActionIsLoggedOncePerChange) {
  const std::string line = Line("Non-Distributed - DownloadsAvailable");
  auto count = [&] {
    const std::vector<std::string> lines = Lines();
    return std::count(lines.begin(), lines.end(), line);
  };
  services.submitResult = State::Busy;
  EXPECT_FALSE(Run());  // submitted, refused as busy: on the pending list now
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(ActionEntryList::Instance().HasEntryFor(77));
  for (int pass = 0; pass < 6; ++pass) EXPECT_FALSE(Run());
  EXPECT_EQ(count(), 1) << "the first waiting pass tells, the others do not";
  EXPECT_EQ(record.Status(), 209);

  // Off the list, due for submission again: a change, told once.
  ActionEntryList::Instance().Clear();
  services.submitResult = State::JobInProgress;
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(Run());
  EXPECT_EQ(count(), 1);
}

// An action on the pending-download list is left alone while its window holds; once the window
// has ended, or the relay's ping or a network change asks for it, the step looks at it again.
TEST_F(DownloadStep, AListedActionIsLookedAtAgainWhenItsWindowEndsOrItIsAskedFor) {
  constexpr std::int64_t kHour = 3600000000;
  struct Case {
    const char* label;
    std::int64_t addedAgo;
    bool ping, networkChange, looked;
  } cases[] = {
      {"inside its window", 0, false, false, false},
      {"window ended", 2 * kHour, false, false, true},
      {"the relay's ping", 0, true, false, true},
      {"a network change", 0, false, true, true},
  };
  for (const Case& c : cases) {
    NextCase();
    services.submitResult = State::Busy;
    EXPECT_FALSE(Run()) << c.label;  // refused as busy: on the pending list for an hour
    ASSERT_TRUE(entry.downloadItems) << c.label;
    ActionEntryList& pending = ActionEntryList::Instance();
    pending.Clear();
    pending.Enter(77, CurrentTimeValue() - c.addedAgo, kHour, *entry.downloadItems, 0);
    if (c.ping) pending.MarkById(77, CurrentTimeValue());
    if (c.networkChange) {
      pending.FlagAll();
      TheClientEvaluationContext().SetConnectionChanged(false);
    }
    const int before = services.queries;
    EXPECT_FALSE(Run()) << c.label;
    EXPECT_EQ(services.queries > before, c.looked) << c.label;
    EXPECT_EQ(record.Status(), 209) << c.label;
  }
}

// An action asked about again whose files turn out to be all there (the caches had them) leaves
// the pending list as it goes on: taking it then moves its files into place.
TEST_F(DownloadStep, AListedActionWhoseFilesAreAllThereLeavesThePendingList) {
  services.submitResult = State::Busy;
  EXPECT_FALSE(Run());
  ASSERT_TRUE(entry.downloadItems);
  ActionEntryList& pending = ActionEntryList::Instance();
  pending.Clear();
  pending.Enter(77, CurrentTimeValue() - 7200000000ll, 3600000000ll, *entry.downloadItems, 0);
  services.submitResult = State::JobReady;
  EXPECT_TRUE(Run());
  const std::vector<std::string> lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line("JobReady - ok to start")), lines.end());
  EXPECT_FALSE(pending.HasEntryFor(77));
}

// A file that only a substitution names holds its action back as any other does, pass after
// pass while its job waits on the pending list; a substitution that yields no item leaves
// nothing to wait for.
TEST_F(DownloadStep, AFileNamedThroughASubstitutionIsWaitedFor) {
  struct Case {
    const char* label;
    bool substituted, yields, runs;
  } cases[] = {
      {"written out", false, true, false},
      {"substituted", true, true, false},
      {"substitution yielding no item", true, false, true},
  };
  for (const Case& c : cases) {
    NextCase();
    services.substitutedOnly = c.substituted;
    services.walkYields = c.yields;
    services.submitResult = State::Busy;
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Run(), c.runs) << c.label << ", pass " << pass;
    if (!c.runs) {
      EXPECT_TRUE(ActionEntryList::Instance().HasEntryFor(77)) << c.label;
      EXPECT_EQ(record.Status(), 209) << c.label;
    }
  }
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
  // A relay the seek list names takes downloads of any size.
  services.relayMatches = true;
  entry = ActionEntry();
  EXPECT_TRUE(Run());
  EXPECT_EQ(services.queries, queries + 1);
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
// A staging folder that takes no write (the door told it once) holds the action back on the
// pending list for a minute, with no line of its own pass after pass; another failure of the
// folder is the action's as before.
TEST_F(DownloadStep, AStagingFolderThatTakesNoWriteMakesTheActionWaitQuietly) {
  services.prepareError = EPERM;
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(Run()) << pass;
  EXPECT_EQ(services.prepares, 1) << "looked at again only when its window ends";
  EXPECT_EQ(record.Status(), 209);
  EXPECT_TRUE(ActionEntryList::Instance().HoldsBack(77, CurrentTimeValue()));
  EXPECT_FALSE(ActionEntryList::Instance().HoldsBack(77, CurrentTimeValue() + 61000000));
  for (const std::string& line : Lines()) EXPECT_EQ(line.find("Submitting"), std::string::npos) << line;
  NextCase();
  services.prepareError = EIO;
  EXPECT_THROW(Run(), FileIOError);
}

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
