// The power history tracker as event tables on a clock the test sets: the apparent time runs
// an hour ahead of the wall clock, so every entry shows the conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/context/power_history.h"

namespace {

constexpr std::int64_t Second = 1000000, Minute = 60 * Second, Day = 86400 * Second;
constexpr std::int64_t kShift = 3600 * Second;

class PowerHistoryTest : public ::testing::Test {
 protected:
  PowerHistory::Sources Sources() {
    PowerHistory::Sources sources;
    sources.wallClock = [this] { return wall_; };
    sources.apparentTime = [this] { return wall_ + kShift; };
    sources.consoleSessions = [this] { return console_; };
    sources.log = [this](const std::string& line) { log_.push_back(line); };
    return sources;
  }
  void Start(bool enabled, std::uint32_t maximum = 20000, std::int64_t cleanup = 60 * Minute) {
    tracker_.Initialize(14 * Day, 60 * Second, cleanup, 120 * Second, 600 * Second, maximum, enabled,
                        FileLocation("/nonexistent/PowerHistory.db"));
    start_ = wall_ + kShift;
  }
  // The apparent time of a wall-clock time `offset` after the test's start.
  std::int64_t At(std::int64_t offset) const { return start_ + offset; }
  std::int64_t Wall(std::int64_t offset) const { return start_ - kShift + offset; }

  static std::string Codes(const std::list<PowerHistoryEntry>& history) {
    std::string text;
    for (const auto& entry : history) text += std::to_string(entry.code) + " ";
    return text;
  }

  std::int64_t wall_ = 1798000000LL * Second;
  std::int64_t start_ = 0;
  std::vector<std::int32_t> console_;
  std::vector<std::string> log_;
  PowerHistoryLogger logger_;
  PowerHistory tracker_{logger_, Sources()};
};

TEST_F(PowerHistoryTest, StartsWithTheLoadedEntries) {
  Start(true);
  tracker_.ProcessEvents();
  EXPECT_EQ(tracker_.SystemHistory(), (std::list<PowerHistoryEntry>{{1, At(0)}}));
  EXPECT_EQ(tracker_.MonitorHistory(), (std::list<MonitorHistoryEntry>{{1, At(0), std::nullopt}}));
  EXPECT_TRUE(log_.empty());
}

// The idle service loop sleeps until the tracker has work: a queued event at once, else its
// next monitor poll or clean-up; a disabled tracker has none ahead.
TEST_F(PowerHistoryTest, TheWaitForTheNextWorkIsAQueuedEventOrTheNextPoll) {
  Start(true, 20000, 5 * Minute);
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 0) << "never polled";
  tracker_.ProcessEvents();
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 60 * Second);
  wall_ += 20 * Second;
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 40 * Second);
  tracker_.PostActivityEvent101(Wall(20 * Second), 1);
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 0) << "an event queued";
  tracker_.ProcessEvents();
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 40 * Second);
  wall_ += 40 * Second;
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 0);
  tracker_.ProcessEvents();
  EXPECT_EQ(tracker_.MicrosecondsToNextWork(), 60 * Second) << "polled again";

  PowerHistory disabled(logger_, Sources());
  disabled.Initialize(14 * Day, 60 * Second, 5 * Minute, 120 * Second, 600 * Second, 20000, false,
                      FileLocation("/nonexistent/PowerHistory.db"));
  disabled.ProcessEvents();
  EXPECT_EQ(disabled.MicrosecondsToNextWork(), Day);
}

TEST_F(PowerHistoryTest, DisabledBatchesApplySettingsAndTheEnable) {
  Start(false);
  tracker_.PostActivityEvent101(Wall(Second), 1);
  tracker_.PostTimeIntervalSettingEvent403(30 * Day);
  tracker_.PostUIntSettingEvent406(500);
  tracker_.PostEnabledEvent();
  tracker_.PostActivityEvent101(Wall(2 * Second), 2);
  tracker_.ProcessEvents();
  EXPECT_TRUE(tracker_.Enabled());
  EXPECT_EQ(tracker_.TrackingWindow(), 30 * Day);
  EXPECT_EQ(tracker_.MaximumEntries(), 500u);
  EXPECT_EQ(tracker_.SystemHistory(), (std::list<PowerHistoryEntry>{{1, At(0)}, {101, At(2 * Second)}}));
  EXPECT_FALSE(tracker_.HasSession(1));
  EXPECT_EQ(Codes(tracker_.SessionHistory(2)), "1 101 ");
  // 401 while enabled changes nothing.
  tracker_.PostEnabledEvent();
  tracker_.ProcessEvents();
  EXPECT_EQ(tracker_.SystemHistory().size(), 2u);
}

struct Event {
  enum Kind { Activity, Power, SystemWide } kind;
  std::int32_t code;
  std::int64_t offset;  // wall-clock time after the start
  std::int32_t session = 0;
};

struct EventCase {
  const char* what;
  std::vector<Event> events;
  std::string system;
  std::int32_t session;
  std::string sessionHistory;
};

TEST_F(PowerHistoryTest, EventTables) {
  const EventCase cases[] = {
      {"two users",
       {{Event::Activity, 103, 1 * Second, 1}, {Event::Activity, 103, 2 * Second, 2}, {Event::Activity, 102, 3 * Second, 1},
        {Event::Activity, 102, 4 * Second, 2}, {Event::Activity, 104, 5 * Second, 1}, {Event::Activity, 104, 6 * Second, 2}},
       "1 103 102 104 ", 2, ""},
      {"sleep, deferred activity, wake at the pending time",
       {{Event::Activity, 103, Second, 1}, {Event::Power, 5, 10 * Second},
        {Event::Activity, 101, 160 * Second, 1}, {Event::Activity, 102, 282 * Second, 1}},
       "1 103 5 7 102 ", 1, "1 103 5 7 101 102 "},
      {"a second sleep wakes first", {{Event::Activity, 103, Second, 1}, {Event::Power, 5, 10 * Second}, {Event::Power, 5, 20 * Second}},
       "1 103 5 7 5 ", 1, "1 103 5 7 5 "},
      {"stop while asleep", {{Event::Power, 5, 10 * Second}, {Event::Power, 3, 20 * Second}, {Event::Activity, 103, 30 * Second, 1}},
       "1 5 7 3 ", 1, ""},
      {"system-wide activity only with a user",
       {{Event::SystemWide, 106, Second}, {Event::Activity, 103, 2 * Second, 4}, {Event::SystemWide, 106, 3 * Second},
        {Event::SystemWide, 105, 4 * Second}},
       "1 103 102 101 ", 4, "1 103 "},
  };
  for (const auto& c : cases) {
    PowerHistoryLogger logger;
    PowerHistory tracker(logger, Sources());
    tracker.Initialize(14 * Day, 60 * Second, 60 * Minute, 120 * Second, 600 * Second, 20000, true, FileLocation());
    start_ = wall_ + kShift;
    for (const Event& e : c.events) {
      if (e.kind == Event::Activity) {
        if (e.code == 101) tracker.PostActivityEvent101(Wall(e.offset), e.session);
        if (e.code == 102) tracker.PostActivityEvent102(Wall(e.offset), e.session);
        if (e.code == 103) tracker.PostActivityEvent103(Wall(e.offset), e.session);
        if (e.code == 104) tracker.PostActivityEvent104(Wall(e.offset), e.session);
      } else if (e.kind == Event::SystemWide) {
        if (e.code == 105) tracker.PostPowerEvent105(Wall(e.offset));
        else tracker.PostPowerEvent106(Wall(e.offset));
      } else {
        // The posting operations stamp the wall clock now.
        const std::int64_t saved = wall_;
        wall_ = Wall(e.offset);
        if (e.code == 3) tracker.PostPowerEvent3();
        if (e.code == 5) tracker.PostPowerEvent5();
        if (e.code == 7) tracker.PostPowerEvent7();
        wall_ = saved;
      }
    }
    tracker.ProcessEvents();
    EXPECT_EQ(Codes(tracker.SystemHistory()), c.system) << c.what;
    EXPECT_EQ(Codes(tracker.SessionHistory(c.session)), c.sessionHistory) << c.what;
  }
}

TEST_F(PowerHistoryTest, TimesNeverGoBackAndTheWakeTakesThePendingTime) {
  Start(true);
  tracker_.PostActivityEvent103(Wall(100 * Second), 1);
  tracker_.PostActivityEvent101(Wall(50 * Second), 2);  // earlier than the newest entry
  tracker_.ProcessEvents();
  const auto& system = tracker_.SystemHistory();
  EXPECT_EQ(system.back(), (PowerHistoryEntry{103, At(100 * Second)}));
  EXPECT_EQ(Codes(tracker_.SessionHistory(2)), "1 101 ");

  const std::int64_t saved = wall_;
  wall_ = Wall(200 * Second);
  tracker_.PostPowerEvent5();
  wall_ = saved;
  tracker_.PostActivityEvent101(Wall(350 * Second), 1);
  tracker_.PostActivityEvent102(Wall(471 * Second), 1);
  tracker_.ProcessEvents();
  std::vector<PowerHistoryEntry> entries(system.begin(), system.end());
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[2], (PowerHistoryEntry{5, At(200 * Second)}));
  EXPECT_EQ(entries[3], (PowerHistoryEntry{7, At(350 * Second)}));
  // The sleep also put monitors off.
  EXPECT_EQ(tracker_.MonitorHistory().back(), (MonitorHistoryEntry{3, At(200 * Second), std::nullopt}));
}

TEST_F(PowerHistoryTest, WindowGrowthAndTrimming) {
  Start(true, 10, 5 * Minute);
  tracker_.PostActivityEvent103(Wall(Second), 1);
  for (int i = 0; i < 10; ++i) tracker_.PostPowerEvent106(Wall((2 + i) * Second)), tracker_.PostPowerEvent105(Wall((2 + i) * Second));
  tracker_.ProcessEvents();
  // Cleanup ran at the load; the next one waits for its period.
  EXPECT_EQ(tracker_.SystemHistory().size(), 22u);
  EXPECT_FALSE(tracker_.SystemBaseline());

  tracker_.PostTimeIntervalSettingEvent403(30 * Day);
  wall_ += 6 * Minute;
  tracker_.ProcessEvents();
  EXPECT_EQ(tracker_.TrackingWindow(), 30 * Day);
  ASSERT_EQ(tracker_.SystemHistory().size(), 10u);
  // 23 entries (a start entry in front from the growth): the 13 oldest went, the last of them
  // the 105 at 6 s.
  EXPECT_EQ(tracker_.SystemBaseline(), (PowerHistoryEntry{1, At(6 * Second)}));
  EXPECT_EQ(tracker_.MonitorHistory().front().code, 1);

  ClientPowerHistoryContext context([this] { return wall_ + kShift; });
  EXPECT_THROW(context.GetPowerHistory(), InvalidPowerHistory);
  EXPECT_THROW(context.GetCurrentTime(), InvalidPowerHistory);
  EXPECT_THROW(context.GetTrackingWindow(), InvalidPowerHistory);
  EXPECT_THROW(context.GetMonitorHistory(), InvalidPowerHistory);
  EXPECT_THROW(context.GetSessionHistory(1), InvalidPowerHistory);
  context.Attach(tracker_);
  // Copies with the baseline in front; the tracker's list is not changed by asking.
  EXPECT_EQ(context.GetPowerHistory().size(), 11u);
  EXPECT_EQ(context.GetPowerHistory().size(), 11u);
  EXPECT_EQ(context.GetPowerHistory().front(), (PowerHistoryEntry{1, At(6 * Second)}));
  EXPECT_EQ(tracker_.SystemHistory().size(), 10u);
  EXPECT_EQ(context.GetCurrentTime(), wall_ + kShift);
  EXPECT_TRUE(context.GetSessionHistory(77).empty());
  EXPECT_TRUE(tracker_.HasSession(77));
}

TEST_F(PowerHistoryTest, DisableEmptiesAndEnableAddsTheConsoleUser) {
  Start(true);
  tracker_.PostActivityEvent103(Wall(Second), 1);
  tracker_.ProcessEvents();
  tracker_.PostEvent402();
  tracker_.ProcessEvents();
  EXPECT_FALSE(tracker_.Enabled());
  EXPECT_TRUE(tracker_.SystemHistory().empty());
  EXPECT_TRUE(tracker_.MonitorHistory().empty());
  EXPECT_FALSE(tracker_.HasSession(1));
  // 402 while disabled changes nothing.
  tracker_.PostEvent402();
  tracker_.ProcessEvents();
  EXPECT_FALSE(tracker_.Enabled());

  console_ = {42};
  wall_ += Minute;
  tracker_.PostEnabledEvent();
  tracker_.ProcessEvents();
  EXPECT_TRUE(tracker_.Enabled());
  EXPECT_EQ(Codes(tracker_.SystemHistory()), "1 103 ");
  EXPECT_EQ(Codes(tracker_.SessionHistory(42)), "1 103 ");
}

// A logger whose loads fail: the tracker logs both attempts and stays disabled.
class FailingLogger : public PowerHistoryLogger {
 public:
  struct LoadFailed : DebuggableException {};
  void LoadPowerEvents(std::int64_t, std::int64_t, std::list<PowerHistoryEntry>&) override { throw LoadFailed(); }
};

TEST_F(PowerHistoryTest, FailedLoadsAreLoggedTwice) {
  FailingLogger failing;
  PowerHistory tracker(failing, Sources());
  tracker.Initialize(14 * Day, 60 * Second, 60 * Minute, 120 * Second, 600 * Second, 20000, true, FileLocation());
  EXPECT_FALSE(tracker.Enabled());
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].rfind("Power History: Failed to Initialize once, backing up log and trying to initialize with clean logs:", 0), 0u);
  EXPECT_NE(log_[0].find(". NOT IMPLEMENTED"), std::string::npos);
  EXPECT_EQ(log_[1].rfind("Power History: Failed to Initialize twice, disabling power tracking:", 0), 0u);
}

}  // namespace
