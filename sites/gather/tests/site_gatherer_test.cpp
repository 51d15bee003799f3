// The gather pass over real sites and the fake relay, on a clock the tests set: its gates, the
// order it visits sites in, the schedule it leaves after success and failure, the gather-hash
// identification, and a site whose files cannot be applied.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/action_site_owner.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "http/client/http_connection_settings.h"
#include "settings/settings_roots.h"
#include "relevance/engine/deferred_action.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/site_gatherer.h"
#include "sites/gather/tests/gather_test_support.h"
#include "sites/site.h"
#include "testsupport/peer.h"

namespace {

using namespace GatherTests;

constexpr std::int64_t kSecond = 1'000'000;
// 2030-06-03 00:00:00 as the schedule clock holds it: later than any real clock the sites'
// own stamps read.
constexpr std::int64_t kDay = 1906675200LL * kSecond;

std::int64_t fakeNow = kDay;
std::int64_t FakeClock() { return fakeNow; }
std::int64_t At(int hours, int minutes, int seconds) {
  return kDay + (hours * 3600LL + minutes * 60LL + seconds) * kSecond;
}

const std::vector<ListedFile> kFiles = {{"a.txt", "alpha"}};

class SiteGathererTest : public ContentTests::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    ASSERT_TRUE(Relay().Ready());
    std::filesystem::remove(Relay().LogPath());
    fakeNow = At(12, 0, 0);
    Prepare(*site);
    Serve({{"/", "", {}, 500}});
  }
  void TearDown() override {
    ActionSiteOwner::Set(nullptr);
    ClearClientResetRequests();
    ContentTest::TearDown();
  }

  // The site's URL on the relay and the masthead that its lists are checked by.
  void Prepare(Site& target) {
    target.SetURL(UText(RelayBase() + "/" + target.Name()));
    std::filesystem::create_directories(target.LocalFolder().NativePath());
    std::filesystem::copy_file(MastheadFile(), ClientDirectories::LocalMastheadFile(target.LocalFolder()).NativePath(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  Site* Add(const std::string& name, bool action, bool mailbox, const std::string& operatorName = "") {
    SiteDescriptor descriptor;
    descriptor.Init(action, operatorName.empty() ? 0 : 3, UText(operatorName), UText(""), mailbox);
    Site* added = NewSite(descriptor, UText("http://placeholder/" + name), UText(name), UText());
    Prepare(*added);
    return added;
  }
  GatherPassResult Pass(GatherMode mode) { return gatherer.SynchronizeSite(state, mode, settings, gathering); }
  // The site names of the directory requests, in order (file downloads left out).
  std::vector<std::string> Visited() {
    std::vector<std::string> names;
    for (const std::string& path : RequestPaths())
      if (path.rfind("/files/", 0) != 0) names.push_back(path.substr(1, path.find('?') - 1));
    return names;
  }
  std::size_t Requests() { return Visited().size(); }
  void ServeList(std::uint32_t version) {
    std::vector<Route> routes = FileRoutes(kFiles);
    routes.push_back({"/lab", Signed(ListText(version, kFiles)), {}});
    Serve(routes);
  }

  SiteGatherer gatherer{FakeClock};
  GatherState state;
  HttpConnectionSettings settings;
  bool gathering = false;
};

TEST_F(SiteGathererTest, UserPeriodGatesScheduledPassesOnly) {
  GlobalOptionsSection().SetUInt32(UText("GatherOnlyDuringUserPeriod"), 1);
  const struct {
    std::int64_t time;
    GatherMode mode;
    bool runs;
  } cases[] = {
      {At(5, 59, 59), GatherMode::Scheduled, false}, {At(6, 0, 0), GatherMode::Scheduled, true},
      {At(22, 0, 0), GatherMode::Scheduled, true},   {At(22, 0, 1), GatherMode::Scheduled, false},
      {At(3, 0, 0), GatherMode::Forced, true},
  };
  for (const auto& c : cases) {
    SiteGatherer fresh(FakeClock);
    fakeNow = c.time;
    site->statistics = SiteStatistics();
    site->scheduleRequestTime = 0;
    std::filesystem::remove(Relay().LogPath());
    fresh.SynchronizeSite(state, c.mode, settings, gathering);
    EXPECT_EQ(fresh.LastPassTime() == c.time, c.runs) << (c.time - kDay) / kSecond;
    EXPECT_EQ(Requests(), c.runs ? 1u : 0u) << (c.time - kDay) / kSecond;
  }
  GlobalOptionsSection().SetUInt32(UText("GatherOnlyDuringUserPeriod"), 0);
}

TEST_F(SiteGathererTest, ScheduledPassRunsOncePerMinuteUnlessRequestedOrTheClockWentBack) {
  const struct {
    std::int64_t step;
    bool requested;
    bool runs;
  } steps[] = {
      {0, false, true}, {59, false, false}, {0, true, true}, {-100, false, true}, {30, false, false}, {60, false, true},
  };
  for (const auto& s : steps) {
    fakeNow += s.step * kSecond;
    state.gatherRequested = s.requested;
    const std::int64_t before = gatherer.LastPassTime();
    Pass(GatherMode::Scheduled);
    EXPECT_EQ(gatherer.LastPassTime() != before, s.runs) << s.step;
    EXPECT_FALSE(s.runs && state.gatherRequested);
  }
  GlobalOptionsSection().SetUInt32(UText("GatherManualOnly"), 1);
  fakeNow += 3600 * kSecond;
  const std::int64_t before = gatherer.LastPassTime();
  Pass(GatherMode::Scheduled);
  EXPECT_EQ(gatherer.LastPassTime(), before) << "manual only";
  GlobalOptionsSection().SetUInt32(UText("GatherManualOnly"), 0);
}

// The idle service loop sleeps until the scheduled pass: the wait it is told is 0 exactly when
// a scheduled pass runs now, and otherwise ends when the minute, or the night outside the user
// period, is over.
TEST_F(SiteGathererTest, TheWaitForTheScheduledPassIsOverExactlyWhenThePassRuns) {
  const struct {
    const char* name;
    std::int64_t time;
    bool requested, userPeriod;
    std::int64_t wait;  // seconds
  } cases[] = {
      {"the first pass", At(12, 0, 0), false, false, 0},
      {"just after it", At(12, 0, 0), false, false, 60},
      {"a second before the minute", At(12, 0, 59), false, false, 1},
      {"asked for", At(12, 0, 59), true, false, 0},
      {"a minute after the asked pass", At(12, 1, 59), false, false, 0},
      {"the clock went back", At(11, 0, 0), false, false, 0},
      {"after the user period", At(22, 0, 1), false, true, 8 * 3600 - 1},
      {"before the user period", At(5, 0, 0), false, true, 3600},
      {"the user period began", At(6, 0, 0), false, true, 0},
  };
  for (const auto& c : cases) {
    fakeNow = c.time;
    state.gatherRequested = c.requested;
    GlobalOptionsSection().SetUInt32(UText("GatherOnlyDuringUserPeriod"), c.userPeriod ? 1 : 0);
    EXPECT_EQ(gatherer.MicrosecondsToScheduledPass(state), c.wait * kSecond) << c.name;
    const std::int64_t before = gatherer.LastPassTime();
    Pass(GatherMode::Scheduled);
    EXPECT_EQ(gatherer.LastPassTime() != before, c.wait == 0) << c.name;
  }
  GlobalOptionsSection().SetUInt32(UText("GatherOnlyDuringUserPeriod"), 0);
  GlobalOptionsSection().SetUInt32(UText("GatherManualOnly"), 1);
  EXPECT_EQ(gatherer.MicrosecondsToScheduledPass(state), 86400 * kSecond) << "manual only";
  GlobalOptionsSection().SetUInt32(UText("GatherManualOnly"), 0);
}

TEST_F(SiteGathererTest, APendingClientResetSkipsThePass) {
  RequestClientReset();
  CoreTests::NewLogEntries log;
  log.Take();
  Pass(GatherMode::Forced);
  EXPECT_EQ(gatherer.LastPassTime(), 0);
  EXPECT_EQ(Requests(), 0u);
  const auto lines = log.Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Skipping gather while client is resetting."), std::string::npos);
}

TEST_F(SiteGathererTest, OptionTwoIsGatheredByEveryForcedPassOnly) {
  site->scheduleOption = 2;
  ServeList(4);
  Pass(GatherMode::Scheduled);
  EXPECT_EQ(Requests(), 0u);
  Pass(GatherMode::Forced);
  ASSERT_EQ(site->currentVersion, 4u);
  ServeList(5);
  fakeNow += kSecond;
  Pass(GatherMode::Forced);
  EXPECT_EQ(site->currentVersion, 5u);
  EXPECT_EQ(Requests(), 2u);
}

// A success moves last scheduled onto the grid of whole intervals, or to now when it is more
// than five intervals behind; the log and the message name the version.
TEST_F(SiteGathererTest, SuccessAlignsTheSchedule) {
  const struct {
    double intervals;
    std::int64_t expectedBack;  // seconds before now
  } cases[] = {{10, 0}, {3.5, 1800}, {1, 0}};
  std::uint32_t version = 4;
  for (const auto& c : cases) {
    site->publisherRepeat = 3600;
    site->statistics.lastScheduled = fakeNow - static_cast<std::int64_t>(c.intervals * 3600) * kSecond;
    site->gatherRequest = 1;
    ServeList(version);
    CoreTests::NewLogEntries log;
    log.Take();
    Pass(GatherMode::Forced);
    ASSERT_EQ(site->currentVersion, version) << c.intervals;
    EXPECT_EQ(site->statistics.lastScheduled, fakeNow - c.expectedBack * kSecond) << c.intervals;
    EXPECT_EQ(site->gatherRequest, 0u);
    bool logged = false;
    for (const std::string& line : log.Take())
      logged |= line.find("Successful Synchronization with site 'lab' (version " + std::to_string(version) + ") - '" +
                          RelayBase() + "/lab'") != std::string::npos;
    EXPECT_TRUE(logged) << c.intervals;
    fakeNow += 7200 * kSecond;
    ++version;
  }
  EXPECT_FALSE(gathering);
}

TEST_F(SiteGathererTest, FailuresBackOffAndTheFourthClearsTheGatherWord) {
  site->gatherWord = 7;
  site->gatherFlag = true;
  const std::int64_t waits[] = {60, 300, 1800, 1800, 1800};
  for (std::size_t i = 0; i < 5; ++i) {
    CoreTests::NewLogEntries log;
    log.Take();
    // Through the once-a-minute gate; the site's own request byte stays clear.
    state.gatherRequested = true;
    Pass(GatherMode::Scheduled);
    ASSERT_EQ(Requests(), i + 1);
    EXPECT_EQ(site->statistics.failuresCount, i + 1);
    EXPECT_EQ(site->scheduleRequestTime, fakeNow + waits[i] * kSecond) << i;
    EXPECT_EQ(site->gatherWord, i < 3 ? 7u : 0u) << i;
    EXPECT_EQ(site->gatherFlag, i < 3) << i;
    bool failed = false;
    for (const std::string& line : log.Take()) failed |= line.find("FAILED to Synchronize - ") != std::string::npos;
    EXPECT_TRUE(failed);
    // Not due again before the wait is over, even for a forced pass.
    fakeNow += (waits[i] - 1) * kSecond;
    Pass(GatherMode::Forced);
    EXPECT_EQ(Requests(), i + 1);
    fakeNow += kSecond;
  }
}

TEST_F(SiteGathererTest, ARequestTimeFarAheadIsPulledIn) {
  site->scheduleRequestTime = fakeNow + 7200 * kSecond;
  Pass(GatherMode::Forced);
  EXPECT_EQ(site->scheduleRequestTime, fakeNow + kSecond);
  EXPECT_EQ(Requests(), 0u);
}

TEST_F(SiteGathererTest, ActionAndMailboxSitesGoFirst) {
  ClientSettings::SetLastRegistrationServerVersion(UText("8.5.862"));
  ClientSettings::SetLastRelayVersion(UText("8.5.862"));
  Add("mailboxsite", true, true);
  Add("a", false, false);
  Site* action = Add("vuzazuvede", true, false);
  Add("b", false, false);
  ActionSiteOwner::Set(action);
  Pass(GatherMode::Forced);
  EXPECT_EQ(Visited(), (std::vector<std::string>{"vuzazuvede", "mailboxsite", "a", "b", "lab"}));

  // An older relay has no mailbox site to serve.
  ClientSettings::SetLastRelayVersion(UText("8.5.861"));
  for (Site* each = SiteList::Head(); each; each = each->Next()) each->StampSchedule();
  std::filesystem::remove(Relay().LogPath());
  fakeNow += 3600 * kSecond;
  Pass(GatherMode::Forced);
  EXPECT_EQ(Visited(), (std::vector<std::string>{"vuzazuvede", "a", "b", "lab"}));

  // Without an action site, action-type sites wait.
  ActionSiteOwner::Set(nullptr);
  for (Site* each = SiteList::Head(); each; each = each->Next()) each->StampSchedule();
  std::filesystem::remove(Relay().LogPath());
  fakeNow += 3600 * kSecond;
  Pass(GatherMode::Forced);
  EXPECT_EQ(Visited(), (std::vector<std::string>{"a", "b", "lab"}));
}

TEST_F(SiteGathererTest, RequestsChooseWhatThePhaseGathers) {
  ClientSettings::SetLastRegistrationServerVersion(UText("8.5.862"));
  ClientSettings::SetLastRelayVersion(UText("8.5.862"));
  Add("mailboxsite", true, true);
  Site* action = Add("vuzazuvede", true, false);
  ActionSiteOwner::Set(action);
  const struct {
    const char* what;
    GatherRequests requests;
    std::vector<std::string> visited;
  } cases[] = {
      {"nothing asked: the scheduled pass", {}, {}},
      {"the mailbox site", {false, false, true, false}, {"mailboxsite"}},
      {"the mailbox and the action site", {false, true, true, false}, {"vuzazuvede", "mailboxsite"}},
      {"the action site", {false, true, false, false}, {"vuzazuvede"}},
      {"a forced pass", {false, false, false, true}, {}},
      {"all sites", {true, false, false, false}, {"vuzazuvede", "mailboxsite", "lab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakeNow += 3600 * kSecond;
    // Every site gathered a moment ago: only what the requests stamp is due.
    for (Site* each = SiteList::Head(); each; each = each->Next()) {
      each->statistics.lastScheduled = fakeNow;
      each->scheduleRequestTime = 0;
    }
    std::filesystem::remove(Relay().LogPath());
    gatherer.RunRequested(c.requests, state, settings, gathering);
    EXPECT_EQ(Visited(), c.visited);
    EXPECT_EQ(gatherer.LastPassTime(), fakeNow);
  }
}

TEST_F(SiteGathererTest, GatherHashFindsTheSiteByTheChecksumOfItsURL) {
  site->currentVersion = 3;
  const std::uint32_t checksum = SiteURLChecksum(*site);
  const std::string url = site->URL();
  // The CRC-32 with the polynomial taken most significant bit first, register preset to ones,
  // complemented at the end, as python3 computes it bit by bit.
  const std::string oracle = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c 'import sys\nc = 0xFFFFFFFF\nfor b in sys.argv[1].encode():\n  c ^= b << 24\n  for _ in "
      "range(8):\n    c = ((c << 1) ^ 0x04C11DB7 if c & 0x80000000 else c << 1) & 0xFFFFFFFF\nprint(c ^ "
      "0xFFFFFFFF)' '" + url + "'"));
  EXPECT_EQ(std::to_string(checksum), oracle);

  GatherHash::Answer answer;
  EXPECT_FALSE(GatherHash::Compute(answer, 3, false, checksum));
  EXPECT_TRUE(answer.same);
  EXPECT_TRUE(GatherHash::Compute(answer, 4, false, checksum));
  EXPECT_FALSE(answer.same);
  EXPECT_EQ(answer.url, url);
  EXPECT_EQ(answer.version, "3");
  EXPECT_FALSE(GatherHash::Compute(answer, 3, false, checksum ^ 1));

  SiteGatherer::ChecksumOutcome outcome;
  EXPECT_FALSE(gatherer.SynchronizeSitesByChecksum(state, outcome, 3, false, checksum ^ 1, settings, gathering));
  EXPECT_FALSE(outcome.same || outcome.actionSite || outcome.otherSite);
  EXPECT_EQ(Requests(), 0u);
  EXPECT_FALSE(gatherer.SynchronizeSitesByChecksum(state, outcome, 3, false, checksum, settings, gathering));
  EXPECT_TRUE(outcome.same);
  EXPECT_EQ(Requests(), 0u);
  EXPECT_TRUE(gatherer.SynchronizeSitesByChecksum(state, outcome, 9, false, checksum, settings, gathering));
  EXPECT_TRUE(outcome.otherSite);
  EXPECT_FALSE(outcome.actionSite);
  EXPECT_EQ(Requests(), 1u);
}

// Files that cannot be put in place leave the site's data corrupted: the site goes, and with
// the master action site the evaluation context loses its owner.
TEST_F(SiteGathererTest, CorruptedSiteDataDeletesTheSite) {
  Site* action = Add("vuzazuvede", true, false);
  ActionSiteOwner::Set(action);
  // A content file whose digest has no boundary cannot be read in.
  const std::vector<ListedFile> broken = {{"a.qvf", "Content-Type: multipart/digest\r\n\r\n--d\r\n\r\nx\r\n--d--\r\n"}};
  std::vector<Route> routes = FileRoutes(broken);
  routes.push_back({"/vuzazuvede", Signed(ListText(4, broken)), {}});
  routes.push_back({"/lab", "", {}, 500});
  Serve(routes);
  EXPECT_EQ(Pass(GatherMode::Forced), GatherPassResult::SiteDeleted);
  EXPECT_EQ(SiteList::FindByName(UText("vuzazuvede")), nullptr);
  EXPECT_EQ(ActionSiteOwner::Get(), nullptr);
  EXPECT_TRUE(ClientSettings::IsFullReportNeeded());
  EXPECT_EQ(Visited(), std::vector<std::string>{"vuzazuvede"}) << "the pass ends there";
  ClientSettings::SetFullReportNeeded(false);
}

bool* watchedFlag = nullptr;
bool flagWhenStopped = false;
int budgetChecks = 0;

// A work slice that ends inside a site's gather: the caller's flag and material come back.
TEST_F(SiteGathererTest, CallerStateIsRestoredWhenAGatherThrows) {
  settings.certificates.options.clientAuth = 5;
  gathering = false;
  watchedFlag = &gathering;
  budgetChecks = 0;
  ClientCpuBudget::Install([] {
    if (++budgetChecks < 2) return;
    flagWhenStopped = *watchedFlag;
    throw DeferredAction();
  });
  EXPECT_THROW(Pass(GatherMode::Forced), DeferredAction);
  ClientCpuBudget::Install(nullptr);
  EXPECT_TRUE(flagWhenStopped) << "set while the site was gathered";
  EXPECT_FALSE(gathering);
  EXPECT_EQ(settings.certificates.options.clientAuth, 5u);
}

}  // namespace
