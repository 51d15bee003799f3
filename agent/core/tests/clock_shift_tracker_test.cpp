/*
 * Checks the estimate of the server's time: a base taken from the persisted shift or the last
 * server date, carried forward by a monotonic count. The trackers built here run on injected
 * clocks, so a test moves time by changing a variable and can compare to the microsecond. The
 * shift is local time minus server time and passes through ClientSettings, which links one tracker
 * to the next. The last part covers the version gates, which read the stored server and relay
 * versions and, for listener mode, the registration state.
 */
#include "agent/core/clock_shift_tracker.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/server_version_gates.h"
#include "agent/core/tests/core_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

// The injected clocks: local time in microseconds, the monotonic count in milliseconds, and
// the clock setter (the machine's clock is never set).
std::int64_t localNow = 0;
std::int64_t monotonicNow = 0;
// The seconds handed to each call of the setter, including calls it then refuses.
std::vector<std::int64_t> clockSettings;
bool setterRefuses = false;

// The lambdas read the variables when called, not when built, so a test can advance the clocks
// under a tracker that already exists.
ClockShiftTracker::Clocks TestClocks() {
  ClockShiftTracker::Clocks clocks;
  clocks.localTime = [] { return localNow; };
  clocks.monotonicMilliseconds = [] { return monotonicNow; };
  clocks.setSystemClock = [](std::int64_t seconds) {
    clockSettings.push_back(seconds);
    return !setterRefuses;
  };
  return clocks;
}

class ClockShiftTrackerTest : public CoreTest {
 protected:
  // The clocks are globals shared by the tests of this process, so each test starts them from the
  // same values.
  void SetUp() override {
    CoreTest::SetUp();
    localNow = 1700000000000000;
    monotonicNow = 5000;
    clockSettings.clear();
    setterRefuses = false;
  }
  // The hooks are global too; a hook left behind would run in the next test.
  void TearDown() override { TheControlHooks() = ControlHooks(); }

  NewLogEntries logLines;
};

// A server date text and its time, from python's mail date formatter.
struct ServerDate {
  std::string text;
  std::int64_t microseconds;
};
// Python formats the date, so the tracker's parser is checked against an independent writer. Mail
// dates carry whole seconds, which is why the time is an exact multiple of 1000000.
ServerDate PythonDate(std::int64_t seconds) {
  const std::string text = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c 'import email.utils; print(email.utils.formatdate(" + std::to_string(seconds) + ", usegmt=True))'"));
  return {text, seconds * 1000000};
}

TEST_F(ClockShiftTrackerTest, ThePersistedShiftDecidesUntilTheFirstCorrection) {
  ClientSettings::SetLastKnownClockShift(-7000000);
  ClockShiftTracker tracker(TestClocks());
  // A shift of -7 seconds means the local clock is 7 seconds behind the server, so the server's
  // time is local plus 7.
  EXPECT_EQ(tracker.ApparentServerTime(), localNow + 7000000);
  monotonicNow += 1500;
  // localNow has not moved: the added 1.5 seconds come from the monotonic count alone, 1500 ms
  // turned into microseconds.
  EXPECT_EQ(tracker.ApparentServerTime(), localNow + 7000000 + 1500000);
  // The shift persisted before an attempt carries the apparent time into the next run.
  tracker.SetShift(tracker.ApparentServerTime());
  // The shift is now -8500000, but it is stored in whole seconds toward zero, so -8000000 comes
  // back.
  EXPECT_EQ(ClientSettings::GetLastKnownClockShift(), -8000000);
  ClockShiftTracker next(TestClocks());
  // The half second cut off in storage is missing from the next tracker's time.
  EXPECT_EQ(next.ApparentServerTime(), localNow + 8000000);
}

TEST_F(ClockShiftTrackerTest, CorrectionsLogOnlyPastAMinute) {
  const ServerDate date = PythonDate(1700000300);
  std::int64_t lockChecks = 0;
  // The hook's lambda captures nothing and reaches the local variable through this static pointer.
  static std::int64_t* lockCheck = nullptr;
  lockCheck = &lockChecks;
  TheControlHooks().checkLockStateTime = [](std::int64_t t) { *lockCheck = t; };
  // A difference of exactly 60 seconds is silent in both directions; one microsecond more is
  // logged, with the direction in the text. When the system clock is set, its own line is the sole
  // one, even with a difference of an hour.
  struct Case {
    std::int64_t expectedOffset;  // expected = server time + this
    bool setSystemTime;
    std::vector<std::string> lines;
  } cases[] = {
      {-60000000, false, {}},
      {60000000, false, {}},
      {-60000001, false, {"Server time is greater than expected.  Increasing apparent server time by 00:01:00.000001"}},
      {60000001, false, {"Server time is less than expected.  Reducing apparent server time by 00:01:00.000001"}},
      {-3600000000, true, {"Set time from registration server time"}},
  };
  // Drops what was logged before the loop, so the first case sees just its own lines.
  logLines.Take();
  for (const Case& c : cases) {
    ClientSettings::SetLastKnownClockShift(0);
    ClockShiftTracker tracker(TestClocks());
    // Time passes between building the tracker and correcting it. The correction must take a new
    // monotonic base, or these 250 ms would be added to the server's date.
    monotonicNow += 250;
    tracker.Correct(UText(date.text), c.setSystemTime, date.microseconds + c.expectedOffset);
    EXPECT_EQ(logLines.Take(), c.lines) << c.expectedOffset;
    EXPECT_EQ(tracker.ApparentServerTime(), date.microseconds);
    EXPECT_EQ(lockChecks, date.microseconds);
    // Local minus server again: 1700000000 - 1700000300 = -300 seconds.
    EXPECT_EQ(ClientSettings::GetLastKnownClockShift(), localNow - date.microseconds);
    monotonicNow += 2000;
    EXPECT_EQ(tracker.ApparentServerTime(), date.microseconds + 2000000);
  }
  // One entry for five corrections: just the last case asks for the system clock, and it is set in
  // whole seconds.
  EXPECT_EQ(clockSettings, std::vector<std::int64_t>{1700000300});
}

TEST_F(ClockShiftTrackerTest, AnEmptyOrUnreadableDateChangesNothing) {
  // The refused clock setting is looked up in the event log at the end, so the log is turned on
  // first.
  UseEventLog(10);
  ClientSettings::SetLastKnownClockShift(-3000000);
  // The third text is a well-formed date, but it stands for time zero and is treated like the
  // unreadable ones.
  for (const char* text : {"", "not a date", "Thu, 01 Jan 1970 00:00:00 GMT"}) {
    ClockShiftTracker tracker(TestClocks());
    const std::int64_t before = tracker.ApparentServerTime();
    // Setting the clock is asked for on purpose: that no call reaches the setter shows the date
    // was dropped before that step.
    tracker.Correct(UText(text), true, before);
    EXPECT_EQ(tracker.ApparentServerTime(), before) << text;
    EXPECT_EQ(ClientSettings::GetLastKnownClockShift(), -3000000) << text;
  }
  EXPECT_TRUE(clockSettings.empty());
  // A clock that cannot be set leaves the correction in place and says so.
  setterRefuses = true;
  ClockShiftTracker tracker(TestClocks());
  const ServerDate date = PythonDate(1800000000);
  tracker.Correct(UText(date.text), true, 0);
  // The tracker's own time follows the server even though the machine's clock could not be set.
  EXPECT_EQ(tracker.ApparentServerTime(), date.microseconds);
  EXPECT_NE(ReadFile(EventLogPath()).find("Failed to set time"), std::string::npos);
}

TEST_F(ClockShiftTrackerTest, OtherThreadsReadAConsistentTime) {
  // The monotonic clock stands still, so every reading is one of the two bases.
  ClientSettings::SetLastKnownClockShift(0);
  ClockShiftTracker tracker(TestClocks());
  // Far apart on purpose: a reading that mixed parts of two corrections would match neither value
  // and be counted as odd.
  const ServerDate first = PythonDate(1700000000), second = PythonDate(1900000000);
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::int64_t t = tracker.ApparentServerTime();
      if (t != localNow && t != first.microseconds && t != second.microseconds) ++odd;
    }
  });
  for (int i = 0; i < 200; ++i) {
    const ServerDate& date = i % 2 ? first : second;
    // The expected time equals the date itself, so the corrections stay below the logging limit.
    tracker.Correct(UText(date.text), false, date.microseconds);
  }
  // Has to be set before the join, because the reader loops until it sees it.
  done.store(true);
  reader.join();
  EXPECT_EQ(odd.load(), 0);
}

TEST_F(ClockShiftTrackerTest, ClockSynchronisationAsksForARegistration) {
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  // A successful registration first, so the flag and reason checked below come from the request.
  triggers.RegistrationSucceeded();
  EXPECT_TRUE(RequestClockSynchronisation());
  EXPECT_TRUE(GetSetSystemTimeFromServer());
  EXPECT_TRUE(triggers.RegistrationFlag());
  EXPECT_EQ(triggers.RegistrationReason(), TriggerReason::kSynchronizeToServerTime);
  // The triggers and the set-time wish outlive the test, so both are put back.
  triggers.RegistrationSucceeded();
  triggers.ClearJustRegistered();
  SetSetSystemTimeFromServer(false);
}

TEST_F(ClockShiftTrackerTest, ATimeIsReachedOnceTheApparentTimePassesIt) {
  // This is the process-wide tracker and not one on the test clocks. The hour on either side below
  // makes the time spent running python irrelevant.
  const std::int64_t apparent = ClockShiftTracker::Instance().ApparentServerTime() / 1000000;
  const auto text = [](std::int64_t seconds) { return PythonDate(seconds).text; };
  EXPECT_TRUE(ApparentServerTimeReached(UText(text(apparent - 3600)), true));
  EXPECT_FALSE(ApparentServerTimeReached(UText(text(apparent + 3600)), true));
  // A text that holds no time counts as reached when the second argument is false.
  EXPECT_TRUE(ApparentServerTimeReached(UText("no time at all"), false));
}

class VersionGateTest : public CoreTest {
 protected:
  // The versions are stored settings, so the rows' last values are blanked afterwards.
  void TearDown() override {
    ClientSettings::SetLastRegistrationServerVersion(UText(""));
    ClientSettings::SetLastRelayVersion(UText(""));
  }
};

TEST_F(VersionGateTest, EachGateOpensAtItsVersion) {
  struct Case {
    const char* name;
    bool (*gate)();
    const char* server;
    const char* relay;
    bool open;
  } cases[] = {
      {"LastRegistrationServerVersionAtLeast", LastRegistrationServerVersionAtLeast, "6.0.0.165", "", true},
      {"LastRegistrationServerVersionAtLeast", LastRegistrationServerVersionAtLeast, "6.0.0.164", "", false},
      {"RelaySupportsVersionGate7110", RelaySupportsVersionGate7110, "7.1.1.0", "7.1.1", true},
      {"RelaySupportsVersionGate7110", RelaySupportsVersionGate7110, "7.1.1.0", "7.1.0.999", false},
      {"RelaySupportsVersionGate7110", RelaySupportsVersionGate7110, "7.1.0.999", "9.0", false},
      {"ServerNewerThanVersion4_1_3_3", ServerNewerThanVersion4_1_3_3, "4.1.3.4", "", true},
      {"ServerNewerThanVersion4_1_3_3", ServerNewerThanVersion4_1_3_3, "4.1.3.3", "", false},
      {"ServerSupportsListenerMode", ServerSupportsListenerMode, "6.0.0.148", "", true},
      {"ServerSupportsListenerMode", ServerSupportsListenerMode, "6.0.0.147", "", false},
      {"ServerOlderThanVersion6_0_0", ServerOlderThanVersion6_0_0, "5.1.9.9", "", true},
      {"ServerOlderThanVersion6_0_0", ServerOlderThanVersion6_0_0, "6.0.0.0", "", false},
      {"UseRegisterMe60", UseRegisterMe60, "6.0.0.347", "", true},
      {"UseRegisterMe60", UseRegisterMe60, "6.0.0.346", "", false},
      {"ServersSupportVersion7_2", ServersSupportVersion7_2, "7.2.0.0", "7.2.0.0", true},
      {"ServersSupportVersion7_2", ServersSupportVersion7_2, "7.2.0.0", "7.1.99.0", false},
      {"ServerAtLeastVersion7_5_0_486", ServerAtLeastVersion7_5_0_486, "7.5.0.486", "", true},
      {"ServerAtLeastVersion7_5_0_486", ServerAtLeastVersion7_5_0_486, "7.5.0.485", "", false},
      {"RelaySupportsVersionGate", RelaySupportsVersionGate, "8.5.595.0", "8.5.595", true},
      {"RelaySupportsVersionGate", RelaySupportsVersionGate, "8.5.595.0", "8.5.594.9", false},
      {"ServerAtLeastVersion8_5_595", ServerAtLeastVersion8_5_595, "8.5.595.0", "", true},
      {"ServerAtLeastVersion8_5_595", ServerAtLeastVersion8_5_595, "8.5.594.99", "", false},
      {"ServerAndRelayAtLeastVersion8_5_862", ServerAndRelayAtLeastVersion8_5_862, "8.5.862.0", "8.5.862.0", true},
      {"ServerAndRelayAtLeastVersion8_5_862", ServerAndRelayAtLeastVersion8_5_862, "8.5.861.0", "8.5.862.0", false},
      {"ServerAtLeastVersion11", ServerAtLeastVersion11, "11.0.0.0", "", true},
      {"ServerAtLeastVersion11", ServerAtLeastVersion11, "10.0.99.99", "", false},
      {"ServersSupportVersion9_3", ServersSupportVersion9_3, "9.3.0.0", "9.3.0.0", true},
      {"ServersSupportVersion9_3", ServersSupportVersion9_3, "9.3.0.0", "9.2.9.9", false},
  };
  RelaySelectionTriggers::Instance().RegistrationSucceeded();
  for (const Case& c : cases) {
    ClientSettings::SetLastRegistrationServerVersion(UText(c.server));
    ClientSettings::SetLastRelayVersion(UText(c.relay));
    EXPECT_EQ(c.gate(), c.open) << c.name << " server " << c.server << " relay " << c.relay;
  }
  // With the older registration request asked for, the newer one is never used; while
  // unregistered the listener mode is always allowed.
  ClientSettings::SetLastRegistrationServerVersion(UText("9.0"));
  UseClientSettings({{"_TVKClient_RegistrationManager_RegisterWith51Relays", "1"}});
  EXPECT_FALSE(UseRegisterMe60());
  ClientSettings::SetLastRegistrationServerVersion(UText("5.0"));
  RelaySelectionTriggers::Instance().ResetRegistration();
  EXPECT_TRUE(ServerSupportsListenerMode());
  RelaySelectionTriggers::Instance().RegistrationSucceeded();
  RelaySelectionTriggers::Instance().ClearJustRegistered();
}

}  // namespace
