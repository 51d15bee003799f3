// Constraint clauses as the checks build them, evaluated by the relevance engine over the
// query tools' context, and the re-checks of waiting actions over real sites.
#include "actions/action_constraints.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "actions/action_constraint_status.h"
#include "actions/ssa_offer_manager.h"
#include "actions/tests/client_settings_root.h"
#include "actions/tests/header_field_setter.h"
#include "query/eval_context.h"
#include "sites/site.h"
#include "sites/tests/site_test_support.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

// `range` and `days` go into the headers as raw text, so a case can hold malformed input; `utc`
// decides between "universal" and "local" in the clause.
struct Window {
  const char* range;
  const char* days;
  bool utc;
};

void Fill(ActionGroupHeaders& headers, const Window& window) {
  Set(headers.timeRange, window.range);
  Set(headers.dayOfWeekConstraint, window.days);
  headers.useUtc = window.utc ? 1 : 0;
}

// Expected text is compared byte for byte, including the two spaces before "* minute". The hour
// loses its leading zero, so 08 becomes 8.
const char kEight[] = "((now - local time \"1 jan 1970 00:00:00\") mod day >= (8 * hour + 0  * minute))";
const char kSeventeen[] = "((now - local time \"1 jan 1970 00:00:00\") mod day <= (17 * hour + 0  * minute))";

// A start later than the end joins the halves with OR, because no time of day is both >= 22:00 and
// <= 06:00. With OR, 23:00 passes the first half, 05:00 the second, and 12:00 neither. A start
// before the end needs AND. Seconds are dropped: 09:45:59 becomes 9 hours and 45 minutes.
TEST(ActionConstraintClauses, TimeWindowTexts) {
  // The separator may be " - " or " to ". An unreadable time drops only the time part, so the "8h"
  // case still restricts the day to Friday. An empty clause means there is no restriction at all.
  const struct {
    Window window;
    std::string clause;
  } cases[] = {
      {{"08:00:00 - 17:00:00", "", false}, std::string("( (") + kEight + " ) AND ( " + kSeventeen + " ) )"},
      {{"22:00:00 - 06:00:00", "", false},
       "( (((now - local time \"1 jan 1970 00:00:00\") mod day >= (22 * hour + 0  * minute)) ) OR ( ((now - local "
       "time \"1 jan 1970 00:00:00\") mod day <= (6 * hour + 0  * minute)) ) )"},
      {{"09:30:15 to 09:45:59", "Mon,Wed", true},
       "( (((now - universal time \"1 jan 1970 00:00:00\") mod day >= (9 * hour + 30  * minute)) ) AND ( ((now - "
       "universal time \"1 jan 1970 00:00:00\") mod day <= (9 * hour + 45  * minute)) ) ) AND ( \"Mon,Wed\" contains "
       "first 3 of (now as universal string) )"},
      // The whole day, a range of exactly 16 bytes and unreadable times build no time of day.
      {{"00:00:00 - 23:59:59", "", false}, ""},
      {{"08:00:0017:00:00", "", false}, ""},
      {{"8h - 17:00:00 sharp", "Fri", false}, "( \"Fri\" contains first 3 of (now as local string) )"},
      {{"", "", true}, ""},
  };
  for (const auto& c : cases) {
    ActionGroupHeaders headers;
    Fill(headers, c.window);
    EXPECT_EQ(ActionConstraintClauses::TimeWindow(headers), c.clause) << c.window.range;
  }
}

class ClauseChecks : public ::testing::Test {
 protected:
  EvalContext inspectors;
  // Declared after `inspectors`, so the context is constructed before the guard receives its
  // address and is destroyed after it.
  GuardReceiver guard{&inspectors};
  ActionGroupHeaders headers;
  // A marker, not a real clause: a check that holds must leave it alone, while a failing one
  // overwrites it.
  std::string failed = "untouched";
};

// The local time of day `minutes` from now, as the window headers write it.
std::string LocalTimeIn(int minutes) {
  // `minutes` may be negative, and the result may fall on another day. At 23:30, an offset of 60
  // gives 00:30, so a window around now then runs past midnight and takes the OR form.
  const time_t at = ::time(nullptr) + minutes * 60;
  struct tm local;
  ::localtime_r(&at, &local);
  // Eight characters and the terminator are needed, as in "08:05:09"; the zero padding keeps the
  // width fixed.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Names two neighbouring days, counted from today by `offsetDays`. On a Saturday (6), offset 2
// gives 8 % 7 = 1 and 9 % 7 = 2, "Mon Tue". With offset 0, a run that passes midnight between
// building the text and evaluating it still finds its day named.
std::string TodayAndTomorrow(int offsetDays) {
  // The order must follow `tm_wday`, where Sunday is 0.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  return std::string(kDays[(local.tm_wday + offsetDays) % 7]) + " " + kDays[(local.tm_wday + offsetDays + 1) % 7];
}

TEST_F(ClauseChecks, TimeWindowsAreEvaluatedAgainstTheLocalClock) {
  // The first window reaches an hour to either side of now, and the second opens 61 minutes ahead,
  // so a slow run doesn't change the answers. The last case has a matching time but a wrong day,
  // which shows that both parts must hold.
  const struct {
    std::string range;
    std::string days;
    bool holds;
  } cases[] = {
      {LocalTimeIn(-60) + " - " + LocalTimeIn(60), "", true},
      {LocalTimeIn(61) + " - " + LocalTimeIn(120), "", false},
      {"", TodayAndTomorrow(0), true},
      {"", TodayAndTomorrow(2), false},
      {LocalTimeIn(-60) + " - " + LocalTimeIn(60), TodayAndTomorrow(3), false},
  };
  for (const auto& c : cases) {
    ActionGroupHeaders window;
    Set(window.timeRange, c.range);
    Set(window.dayOfWeekConstraint, c.days);
    failed = "untouched";
    EXPECT_EQ(CheckTimeWindow(guard, window, failed), c.holds) << c.range << " / " << c.days;
    // The clause handed back is the whole window text, even when only the day part failed.
    EXPECT_EQ(failed, c.holds ? "untouched" : ActionConstraintClauses::TimeWindow(window)) << c.range;
  }
}

TEST_F(ClauseChecks, AWholeDayHoldsWithoutEvaluation) {
  // This range builds an empty clause, so there is nothing to hand to the guard.
  Set(headers.timeRange, "00:00:00 - 23:59:59");
  // A guard that cannot evaluate anything still lets the check hold.
  GuardReceiver none(nullptr);
  EXPECT_TRUE(CheckTimeWindow(none, headers, failed));
  EXPECT_EQ(failed, "untouched");
}

TEST_F(ClauseChecks, FailingChecksHandBackTheirClause) {
  // The query tools know no action, so every clause about one fails as written.
  headers.hasRetryLimit = true;
  // The retry limit is inclusive: counts 0 to 3 pass and 4 doesn't. The try limit further down
  // compares with a strict less-than, so there a limit of 4 also stops at a count of 4.
  headers.retryLimit = 3;
  EXPECT_FALSE(CheckRetryLimit(guard, headers, failed));
  EXPECT_EQ(failed, "active count of action <= 3");

  // With the flag set but no number given, the second half is written as a plain "true". The check
  // fails all the same, because the first half asks about an action that this context can't
  // supply.
  headers.hasTryLimit = true;
  EXPECT_FALSE(CheckTryLimit(guard, headers, failed));
  EXPECT_EQ(failed, "(active count of action > 0) OR (true)");
  headers.tryLimit = 4;
  EXPECT_FALSE(CheckTryLimit(guard, headers, failed));
  EXPECT_EQ(failed, "(active count of action > 0) OR (first active count of action < 4)");

  EXPECT_FALSE(CheckNotLocked(guard, failed));
  EXPECT_EQ(failed, "(not locked of action lock state)");

  failed = "untouched";
  // This check takes no string to fill, so its caller learns only that it failed, not which clause
  // did.
  EXPECT_FALSE(CheckNeverActive(guard));
  EXPECT_EQ(failed, "untouched");

  Set(headers.startTime, "Sun, 27 Dec 2026 10:00:00 +0000");
  // Switches the quoted start time from "local time" to "universal time"; the header text itself
  // goes into the clause unchanged.
  headers.useUtc = 1;
  EXPECT_FALSE(CheckStartTime(guard, headers, failed));
  EXPECT_EQ(failed, "(apparent registration server time > universal time \"Sun, 27 Dec 2026 10:00:00 +0000\")");

  Set(headers.minimumRequiredClientVersion, "99999");
  EXPECT_FALSE(CheckClientVersion(guard, headers, failed));
  EXPECT_EQ(failed, "(version of client >= \"99999\")");

  // The constraint is evaluated exactly as written, with nothing wrapped around it. It needs no
  // action, so the true case below also shows that this guard can answer yes and doesn't simply
  // refuse everything.
  headers.activationConstraint = "1 = 2";
  EXPECT_FALSE(CheckActivationConstraint(guard, headers, failed));
  EXPECT_EQ(failed, "1 = 2");
  headers.activationConstraint = "2 > 1";
  EXPECT_TRUE(CheckActivationConstraint(guard, headers, failed));
}

// Delays are cut down to whole minutes: 90 seconds gives 1 and 2 hours gives 120. Thirty seconds
// gives 0 but still builds the clause, so it differs from an empty delay. The huge week count
// yields "false", which blocks the action instead of wrapping round to a short delay. "After
// Reboot" differs only in case, yet counts as no delay.
TEST_F(ClauseChecks, ReapplyDelayCountsWholeMinutes) {
  // The first two alternatives let an action through when it has not run or has no recorded start
  // time; only then does the delay itself matter.
  const char* const kDelayed =
      "(active count of action = 0) OR (not exists active start time of action) OR ((now - active start time of "
      "action) > (";
  const struct {
    const char* delay;
    std::string clause;  // empty: the check holds at once
  } cases[] = {
      {"", ""},
      {"90 seconds", std::string(kDelayed) + "1 * minute))"},
      {"30 seconds", std::string(kDelayed) + "0 * minute))"},  // under a minute, but not none
      {"2 hours", std::string(kDelayed) + "120 * minute))"},
      {"after reboot",
       "(active count of action = 0) OR (not exists active start time of action) OR (boot time of operating system > "
       "active start time of action)"},
      {"After Reboot", ""},
      {"4294967295 weeks", "false"},
  };
  for (const auto& c : cases) {
    ActionGroupHeaders delay;
    Set(delay.retryDelay, c.delay);
    failed = "untouched";
    // The result is derived from the expected text: an empty clause means the check holds, and any
    // other means it fails with that text.
    EXPECT_EQ(CheckReapplyDelay(guard, delay, failed), c.clause.empty()) << c.delay;
    EXPECT_EQ(failed, c.clause.empty() ? "untouched" : c.clause) << c.delay;
  }
}

// An unknown value blocks the action, including one that is wrong only in case. This is the
// reverse of the reapply delay, where unknown text lets the action run.
TEST_F(ClauseChecks, UserRequirementValuesAreComparedExactly) {
  const struct {
    const char* requirement;
    bool holds;
    // A refusal is recorded as the literal clause "false", not as the requirement's own text.
    const char* failed;
  } cases[] = {{"", true, "untouched"}, {"None", true, "untouched"}, {"requireuser", false, "false"},
               {"RequireSomeone", false, "false"}};
  for (const auto& c : cases) {
    ActionGroupHeaders user;
    Set(user.activeUserRequirement, c.requirement);
    failed = "untouched";
    EXPECT_EQ(CheckUserPresence(guard, user, failed), c.holds) << c.requirement;
    EXPECT_EQ(failed, c.failed) << c.requirement;
  }
}

// In these cases a user counts as present when `ui1` is set, when the first session flag is set,
// or when the second flag is set and the remote console count is not zero. {false, true} therefore
// meets "RequireUser" with 2 consoles but not with 0. "RequireNoUser" gives the opposite answer on
// the same facts, and misspelled values are never met.
TEST(UserRequirement, DecidedFromTheUISession) {
  const struct {
    const char* requirement;
    bool ui1;
    std::uint32_t consoles;
    UISessionState session;
    bool met;
  } cases[] = {
      {"", false, 0, {}, true},
      {"None", false, 0, {}, true},
      {"RequireUser", false, 0, {false, false}, false},
      {"RequireUser", true, 0, {false, false}, true},
      {"RequireUser", false, 0, {true, false}, true},
      {"RequireUser", false, 2, {false, true}, true},
      {"RequireUser", false, 0, {false, true}, false},
      {"RequireNoUser", false, 0, {false, true}, true},
      {"RequireNoUser", false, 2, {false, true}, false},
      {"RequireNoUser", false, 2, {false, false}, true},
      {"RequireNoUser", true, 0, {true, false}, false},
      {"requireuser", true, 0, {true, true}, false},
  };
  for (const auto& c : cases) {
    ActionGroupHeaders headers;
    Set(headers.activeUserRequirement, c.requirement);
    if (c.ui1) Set(headers.ui1, "x");
    headers.uiRemoteConsoles = c.consoles;
    // A count that no case uses, so a call that fails to write its output is noticed.
    std::uint32_t consoles = 99;
    // Starts as the opposite of the expected value, so the comparison below can pass only if the
    // call sets it.
    bool hasUI1 = !c.ui1;
    std::string failed = "untouched";
    EXPECT_EQ(IsUserRequirementMet(headers, c.session, consoles, hasUI1, failed), c.met) << c.requirement;
    if (c.met) {
      EXPECT_EQ(failed, "untouched");
    } else {
      // Here the requirement itself is handed back, unlike the "false" of the clause check. The
      // two other outputs are checked only on refusal.
      EXPECT_EQ(failed, c.requirement);
      EXPECT_EQ(consoles, c.consoles);
      EXPECT_EQ(hasUI1, c.ui1);
    }
  }
}

// The action manager's side of the re-checks, with fixed answers.
class Host : public ActionWaitHost {
 public:
  // Every id gets the same context; the list records which actions were evaluated and in what
  // order.
  InspectorContext* SiteContext(Site&, std::uint64_t actionId) override {
    contextActions.push_back(actionId);
    return &inspectors;
  }
  std::int64_t ApparentServerTime() override { return now; }
  bool CurrentRelayMatchesSeekList() override { return relayMatches; }
  bool HasPendingRestart() override { return restartPending; }
  bool ReadySiteWithSecondaryName(UText name) override { return name.View() == readySecondary; }
  bool SiteGathersFromSupportSite(UText siteName) override { return siteName.View() == supportSite; }
  bool SupportSiteSettingFlag() override { return settingFlag; }
  bool DownloadsPending(std::uint64_t) override { return downloadsPending; }
  std::uint32_t ContentFlags(std::uint64_t) override { return contentFlags; }
  bool ManagerKeepsWaiting(std::int32_t code, UText, std::uint64_t) override {
    // Recorded before the throw, so a question that ends in an exception still shows up.
    managerAsked.push_back(code);
    if (throwing) throw std::runtime_error("manager");
    return managerWaits;
  }
  bool InsideWorkStep() override { return inside; }
  void BeginIdleWork() override { steps.push_back(-1); }
  bool DoWork(std::int64_t budget) override {
    steps.push_back(budget);
    if (throwing) throw std::runtime_error("step");
    // `steps` then holds the begin marker and the first budget, so only the first step asks for a
    // follow-up. The second makes the size 3 and returns false. This works only if `steps` was
    // empty when the idle work began.
    return followUp && steps.size() == 2;
  }
  void EndIdleWork() override { steps.push_back(-2); }

  EvalContext inspectors;
  std::vector<std::uint64_t> contextActions;
  std::vector<std::int32_t> managerAsked;
  // One list for the whole sequence: positive entries are step budgets, -1 marks the begin and -2
  // the end.
  std::vector<std::int64_t> steps;
  std::int64_t now = 0;
  // Each answer starts as "no", so a case sets only what it depends on.
  bool relayMatches = false, restartPending = false, settingFlag = false, downloadsPending = false;
  bool managerWaits = false, inside = false, followUp = false, throwing = false;
  std::string readySecondary, supportSite;
  std::uint32_t contentFlags = 0;
};

class WaitingAction : public SiteTests::StorageTest {
 protected:
  void SetUp() override {
    // Sites read the agent's settings, whose files are fixed at their first use.
    ::setenv("TVK_ROOT", client_settings_root::SettingsRoot().c_str(), 1);
    StorageTest::SetUp();
    // "lab" is the site the tests below look up by name. A failed assertion here keeps the test
    // body from running.
    ASSERT_NE(NewSite(SiteDescriptor(), UText("http://relay.example:52311/cgi-bin/gather?Lab"), UText("lab"), UText()),
              nullptr);
  }
  Host host;
  ActionConstraintStatus status;
};

TEST_F(WaitingAction, RecordingAFailureLeavesNoTraceOfTheEarlierOne) {
  status.RecordFailure(7, 2, "lab", "1 = 2");
  // Fills the optional parts by hand, since the second recording must clear them as well as
  // replace the basic fields.
  status.groupState = std::make_unique<std::vector<ActionGroupMemberClause>>();
  status.hasUI1 = true;
  status.remoteConsoles = 3;
  status.RecordFailure(8, 3, "other", "2 = 3");
  EXPECT_EQ(status.actionId, 8u);
  EXPECT_EQ(status.waitCode, 3);
  EXPECT_EQ(status.siteName, "other");
  EXPECT_EQ(status.failedClause, "2 = 3");
  EXPECT_TRUE(status.hasClause);
  EXPECT_FALSE(status.hasUI1);
  EXPECT_EQ(status.remoteConsoles, 0);
  EXPECT_EQ(status.groupState, nullptr);
}

TEST_F(WaitingAction, ARecordedClauseIsEvaluatedAgainInItsSite) {
  status.RecordFailure(7, 2, "lab", "1 = 2");
  // Differs from the recorded id 7 on purpose: the context must be requested for 70, the action on
  // whose behalf the clause is evaluated.
  status.evaluationActionId = 70;
  EXPECT_TRUE(status.IsStillBlocked(host));
  EXPECT_EQ(host.contextActions, std::vector<std::uint64_t>{70});
  EXPECT_EQ(status.failedClause, "1 = 2");
  // Changing the stored text stands for a condition that has come true; the next check frees the
  // action and wipes the clause and the wait code.
  status.failedClause = "2 = 2";
  EXPECT_FALSE(status.IsStillBlocked(host));
  EXPECT_EQ(status.waitCode, 0);
  EXPECT_TRUE(status.failedClause.empty());

  // The site went away: nothing is left to wait for.
  status.RecordFailure(7, 2, "lab", "1 = 2");
  // The record names its site by text, so it can outlive the site and must cope with finding none.
  Sites::DeleteAll();
  EXPECT_FALSE(status.IsStillBlocked(host));
  EXPECT_EQ(status.actionId, 0u);
}

// One member whose clause holds is enough to free the group. A missing or empty member list counts
// as blocked, because nothing in it holds.
TEST_F(WaitingAction, AGroupIsFreeWhenOneMemberHolds) {
  status.RecordFailure(7, 1, "lab", "");
  EXPECT_TRUE(status.IsStillBlocked(host));  // no member state
  status.groupState = std::make_unique<std::vector<ActionGroupMemberClause>>();
  EXPECT_TRUE(status.IsStillBlocked(host));  // no members
  status.groupState->push_back({71, "1 = 2"});
  status.groupState->push_back({72, "false"});
  EXPECT_TRUE(status.IsStillBlocked(host));
  EXPECT_EQ(host.contextActions, (std::vector<std::uint64_t>{71, 72}));
  status.groupState->push_back({73, "3 > 2"});
  status.groupState->push_back({74, "true"});
  host.contextActions.clear();
  EXPECT_FALSE(status.IsStillBlocked(host));
  // Evaluation stops at the first clause that holds, so 74 is not asked although it would hold
  // too.
  EXPECT_EQ(host.contextActions, (std::vector<std::uint64_t>{71, 72, 73}));
  EXPECT_EQ(status.groupState, nullptr);
}

TEST_F(WaitingAction, WaitingConditionsAskTheAgentOrTheManager) {
  struct Case {
    const char* name;
    std::int32_t code;
    const char* site;
    // Runs after the failure is recorded, so a case can override fields that recording sets, such
    // as `hasClause`.
    std::function<void(Host&, ActionConstraintStatus&)> setUp;
    bool blocked;
  };
  const auto nothing = [](Host&, ActionConstraintStatus&) {};
  // A time wait ends once the server time reaches `waitUntil`: 100 against 101 blocks, 101 against
  // 101 frees. Content flags are tested as bits, so 4 alone doesn't hold up code 211, while 2
  // does. Code 245 asks for a pending restart first; without one, the manager's wish to wait has
  // no effect. An exception from the manager is swallowed and frees the action.
  const Case cases[] = {
      {"site present", 202, "lab", nothing, false},
      {"site missing", 202, "gone", nothing, true},
      {"support site", 203, "lab", [](Host& h, ActionConstraintStatus&) { h.supportSite = "lab"; }, false},
      {"other site", 203, "lab", nothing, true},
      {"no site: manager", 203, "", [](Host& h, ActionConstraintStatus&) { h.managerWaits = true; }, true},
      {"setting clear", 207, "lab", nothing, false},
      {"setting set", 207, "lab", [](Host& h, ActionConstraintStatus&) { h.settingFlag = true; }, true},
      {"no UI session", 206, "", nothing, true},
      {"time not come", 208, "",
       [](Host& h, ActionConstraintStatus& s) {
         h.now = 100;
         s.waitUntil = 101;
       },
       true},
      {"time come", 208, "",
       [](Host& h, ActionConstraintStatus& s) {
         h.now = 101;
         s.waitUntil = 101;
       },
       false},
      {"downloads", 209, "", [](Host& h, ActionConstraintStatus&) { h.downloadsPending = true; }, true},
      {"flag 2", 211, "", [](Host& h, ActionConstraintStatus&) { h.contentFlags = 2; }, true},
      {"flag 4 only", 211, "", [](Host& h, ActionConstraintStatus&) { h.contentFlags = 4; }, false},
      {"flag 4", 212, "", [](Host& h, ActionConstraintStatus&) { h.contentFlags = 6; }, true},
      {"secondary ready", 235, "lab2", [](Host& h, ActionConstraintStatus&) { h.readySecondary = "lab2"; }, false},
      {"secondary missing", 235, "lab2", nothing, true},
      {"never", 237, "", nothing, true},
      // The site named by option 56 (its default here) waits for a relay of the seek list.
      {"affiliated relay missing", 241, "4294967295", nothing, true},
      {"affiliated relay", 241, "4294967295", [](Host& h, ActionConstraintStatus&) { h.relayMatches = true; }, false},
      {"other affiliation", 241, "7", nothing, false},
      {"no restart", 245, "", [](Host& h, ActionConstraintStatus&) { h.managerWaits = true; }, false},
      {"restart", 245, "",
       [](Host& h, ActionConstraintStatus&) {
         h.restartPending = true;
         h.managerWaits = true;
       },
       true},
      {"download request", 247, "", [](Host& h, ActionConstraintStatus&) { h.managerWaits = true; }, true},
      {"a failing check frees", 247, "", [](Host& h, ActionConstraintStatus&) { h.throwing = true; }, false},
      {"no clause", 5, "lab", [](Host&, ActionConstraintStatus& s) { s.hasClause = false; }, false},
  };
  for (const Case& c : cases) {
    Host fresh;
    ActionConstraintStatus waiting;
    // Every case records a clause that is false, so the freed ones show that their code is decided
    // without evaluating it, or, in the last case, that `hasClause` is respected.
    waiting.RecordFailure(9, c.code, c.site, "1 = 2");
    c.setUp(fresh, waiting);
    EXPECT_EQ(waiting.IsStillBlocked(fresh), c.blocked) << c.name;
    // Being freed resets the wait code to 0; staying blocked must leave it as recorded.
    EXPECT_EQ(waiting.waitCode, c.blocked ? c.code : 0) << c.name;
  }
}

TEST_F(WaitingAction, UserRequirementAndUISessionWaitsFollowTheSession) {
  // The hook is shared beyond this test, so it is put back at the end; otherwise later tests would
  // see a connected session.
  const auto saved = TheUISessionHooks().isConnected.load();
  // For code 4 the third argument carries the user requirement, not a site name.
  status.RecordFailure(9, 4, "RequireUser", "");
  EXPECT_TRUE(status.IsStillBlocked(host));
  status.RecordFailure(9, 206, "", "");
  EXPECT_TRUE(status.IsStillBlocked(host));
  TheUISessionHooks().isConnected = [] { return true; };
  EXPECT_FALSE(status.IsStillBlocked(host));
  status.RecordFailure(9, 4, "RequireUser", "");
  EXPECT_FALSE(status.IsStillBlocked(host));
  // The same connected session that freed "RequireUser" now blocks its opposite.
  status.RecordFailure(9, 4, "RequireNoUser", "");
  EXPECT_TRUE(status.IsStillBlocked(host));
  TheUISessionHooks().isConnected = saved;
}

TEST(IdleWork, RunsTheStepOnceAndItsFollowUpOutsideTheManagersOwnStep) {
  Host host;
  host.inside = true;
  DoWorkIfIdle(host);
  // Not even the begin marker is expected: inside the manager's own step the call does nothing.
  EXPECT_TRUE(host.steps.empty());
  host.inside = false;
  DoWorkIfIdle(host);
  EXPECT_EQ(host.steps, (std::vector<std::int64_t>{-1, 1000000, -2}));
  // Needed for more than the comparison, because the host decides on a follow-up from the length
  // of this list.
  host.steps.clear();
  host.followUp = true;
  DoWorkIfIdle(host);
  // The follow-up gets a budget of 1000 in place of 1000000 and runs between the same begin and
  // end.
  EXPECT_EQ(host.steps, (std::vector<std::int64_t>{-1, 1000000, 1000, -2}));
  host.steps.clear();
  host.throwing = true;
  EXPECT_THROW(DoWorkIfIdle(host), std::runtime_error);
  // The exception reaches the caller, but the end marker is still there, so begin and end stay
  // paired. The follow-up is skipped although `followUp` is still set.
  EXPECT_EQ(host.steps, (std::vector<std::int64_t>{-1, 1000000, -2}));
}

TEST(SSAOfferManager, StaysDisabledAndSendsNothing) {
  SSAOfferManager& manager = TheSSAOfferManager();
  EXPECT_EQ(&manager, &TheSSAOfferManager());
  // Repeated passes show that offers noted while the manager is disabled don't pile up.
  for (int pass = 0; pass < 3; ++pass) {
    manager.NoteOffer(nullptr, 4, true);
    manager.ProcessChanges();
    manager.OfferAccepted(nullptr, 4);
    manager.RemoveItems(0, 10);
  }
  EXPECT_FALSE(manager.IsEnabled());
  EXPECT_EQ(manager.OfferCount(), 0u);
  // The change mark is still set after `ProcessChanges`, so it doesn't tell whether anything was
  // sent.
  EXPECT_TRUE(manager.HasChanged());
  EXPECT_TRUE(TheAgentToUIQueue().IsEmpty());
}

TEST(ActionStepRecord, StartsEmptyAndResetsToIt) {
  ActionStepRecord step;
  EXPECT_EQ(step.kind, ActionStepRecord::kKind);
  step.command = "wait";
  step.statusCode = 3;
  step.downloadItem.size = 10;
  step.result.hasExitCode = true;
  // Resetting must reach the nested download item and result too, not just the record's own
  // fields.
  step.Reset();
  EXPECT_TRUE(step.command.empty());
  EXPECT_EQ(step.statusCode, 0);
  EXPECT_EQ(step.downloadItem.size, 0u);
  EXPECT_FALSE(step.result.hasExitCode);
  // The kind survives the reset. It is compared with the number here, so changing the constant is
  // noticed as well.
  EXPECT_EQ(step.kind, 0x7000u);
}

}  // namespace
