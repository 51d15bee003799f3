// Deadline sentences for one request and for sets, and the relative-time texts, on a clock
// the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientui/deadline_texts.h"
#include "relevance/datetime/date_time.h"

namespace {

// Times and intervals here are in microseconds, so one second is 1000000.
constexpr std::int64_t Second = 1000000, Minute = 60 * Second, Hour = 60 * Minute, Day = 24 * Hour;

// A whole-second local date-time, as the real clock gives.
std::int64_t testNow = 1798000000LL * Second;
// Passed to the sentence functions as their clock. Request counts its deadlines from the same
// testNow, so "10 minutes ahead" is exact and no real time slips in between.
std::int64_t TestClock() { return testNow; }

std::string Str(const AutoUString<UTF8>& text) { return text.AsUText().ToStdString(); }

// Single bits, so a case can combine them: Save | Restart is 3.
enum Flag : unsigned { Save = 1, Restart = 2, Shutdown = 4, Force = 8 };

// Deadlines carry a zone of their own; only the instant counts.
ActionRequestRecord Request(unsigned flags, std::optional<std::int64_t> untilDeadline) {
  // Without a value in `untilDeadline` the record keeps no deadline, which is not the same as 0, a
  // deadline right now. A negative value gives one already past.
  ActionRequestRecord r;
  r.requestSave = flags & Save;
  r.restart = flags & Restart;
  r.shutdown = flags & Shutdown;
  r.forceRun = flags & Force;
  // The zone is 19800 seconds, five and a half hours, behind UTC. A sentence that compared local
  // clock readings and not instants would be off by hours.
  if (untilDeadline) r.deadline = DateTime::FromMicroseconds(testNow + *untilDeadline, ZoneOffset::FromSeconds(-19800));
  return r;
}

// `flags` and `untilDeadline` are the two arguments of Request; `expected` is the full sentence,
// two spaces between its parts included.
struct SingleCase {
  unsigned flags;
  std::optional<std::int64_t> untilDeadline;
  const char* expected;
};

// The text has two parts. The first joins the advice to save with the restart or shutdown, and
// restart wins when both are set. The second appears only with a deadline: a forced request "will
// run automatically", any other "must" be taken, and with less than five minutes left that becomes
// "now".
TEST(DeadlineSentence, OneRequestPicksRequirementClauseAndSaveColumn) {
  // Save, Restart and Force at 4 minutes 30 seconds give "as it will require a system restart" and
  // then the exact time, because an automatic run has no "now" wording. Past its deadline it reads
  // "0 seconds".
  const SingleCase cases[] = {
      {0, std::nullopt, ""},
      {Save, std::nullopt, "You should save your work before taking this action."},
      {Force, std::nullopt, ""},
      {0, 10 * Minute, "You must take this action within 10 minutes."},
      {Save, 4 * Minute, "You should save your work before taking this action.  You must take this action now."},
      {Force, 10 * Minute, "This action will run automatically in 10 minutes."},
      {Restart, std::nullopt, "This action will require a system restart."},
      {Restart | Shutdown, std::nullopt, "This action will require a system restart."},
      {Restart, 10 * Minute,
       "This action will require a system restart.  You must take this action within 10 minutes."},
      {Save | Restart | Force, 4 * Minute + 30 * Second,
       "You should save your work before taking this action, as it will require a system restart.  This action "
       "will run automatically in 4 minutes, 30 seconds."},
      {Shutdown | Save, std::nullopt,
       "You should save your work before taking this action, as it will require a system shutdown."},
      {Shutdown | Save, 4 * Minute,
       "You should save your work before taking this action, as it will require a system shutdown.  You must take "
       "this action now."},
      {Shutdown | Force, -Minute,
       "This action will require a system shutdown.  This action will run automatically in 0 seconds."},
      {0, -Minute, "You must take this action now."},
      {Force, Minute + Second, "This action will run automatically in 1 minute, 1 second."},
      // Exactly five minutes is outside the now window, and its relative time is "Now".
      {0, 5 * Minute, "You must take this action within Now."},
      {Save, 37 * Hour,
       "You should save your work before taking this action.  You must take this action within 2 days."},
  };
  for (const auto& c : cases) {
    // A failure prints the flags and the interval, with -1 standing for no deadline.
    EXPECT_EQ(Str(DeadlineSentence(Request(c.flags, c.untilDeadline), TestClock)), c.expected)
        << c.flags << " " << c.untilDeadline.value_or(-1);
  }
}

// `theseActions` picks the wording: true speaks of "these" or "the pending" actions, false of "the
// selected" ones.
struct SetCase {
  std::vector<std::pair<std::uint64_t, ActionRequestRecord>> requests;
  bool theseActions;
  const char* expected;
};

// One request that needs saving, a restart or a shutdown is enough for the whole set to say so.
// Unlike the sentence for a single request, shutdown wins here when both are set. The second part
// follows the earliest deadline in the set.
TEST(ActionsDeadlineSentence, SetsCombineTheirRequests) {
  // With request 4 (save, restart, two hours) and request 9 (ten minutes), the save and restart
  // come from 4 and the ten minutes from 9, all in one text.
  const SetCase cases[] = {
      {{}, true, ""},
      {{{1, Request(0, std::nullopt)}}, true, ""},
      {{{1, Request(Restart | Shutdown, std::nullopt)}}, true,
       "The pending actions will require a system shutdown when they are complete."},
      {{{1, Request(Restart, std::nullopt)}, {2, Request(Save, std::nullopt)}}, false,
       "You should save your work before taking the selected actions, as they will require a system restart when "
       "they are complete."},
      {{{1, Request(Shutdown, std::nullopt)}}, false,
       "The selected actions will require a system shutdown when they are complete."},
      {{{4, Request(Save | Restart, 2 * Hour)}, {9, Request(0, 10 * Minute)}}, false,
       "You should save your work before taking the selected actions, as they will require a system restart when "
       "they are complete.  There is at least one selected action you must take within 10 minutes."},
      {{{4, Request(Save, 3 * Minute)}}, true,
       "You should save your work before taking these actions.  There is at least one action you must take now."},
      {{{4, Request(0, 3 * Minute)}}, false, "There is at least one selected action you must take now."},
      // The automatic flag comes from the request with the earliest deadline.
      {{{1, Request(0, 2 * Hour)}, {2, Request(Force, 10 * Minute)}}, true,
       "At least one of these actions will run automatically in 10 minutes."},
      {{{1, Request(Force, 2 * Hour)}, {2, Request(0, 10 * Minute)}}, true,
       "There is at least one action you must take within 10 minutes."},
      {{{1, Request(Force | Restart, 10 * Minute)}}, false,
       "The selected actions will require a system restart when they are complete.  At least one of the selected "
       "actions will run automatically in 10 minutes."},
      // Equal deadlines: the first visited (lowest ID) supplies it.
      {{{5, Request(Force, 10 * Minute)}, {3, Request(0, 10 * Minute)}}, true,
       "There is at least one action you must take within 10 minutes."},
      {{{3, Request(Force, 10 * Minute)}, {5, Request(0, 10 * Minute)}}, true,
       "At least one of these actions will run automatically in 10 minutes."},
      // A request without a deadline never supplies it.
      {{{1, Request(Force, std::nullopt)}, {2, Request(Shutdown, 10 * Minute)}}, true,
       "The pending actions will require a system shutdown when they are complete.  There is at least one action "
       "you must take within 10 minutes."},
  };
  for (const auto& c : cases) {
    // The map and the ID set are built separately, as the function takes the chosen IDs and looks
    // each up in the map. The set is ordered, so a case listing 5 before 3 still has 3 visited
    // first, which decides between equal deadlines.
    ActionRequestMap map;
    std::set<std::uint64_t> ids;
    for (const auto& [id, request] : c.requests) {
      map[id] = request;
      ids.insert(id);
    }
    EXPECT_EQ(Str(ActionsDeadlineSentence(ids, map, c.theseActions, TestClock)), c.expected) << c.expected;
  }
}

// ID 1 is present and ID 2 is not. One missing ID fails the whole call; it is not skipped to give
// a sentence about the rest.
TEST(ActionsDeadlineSentence, UnknownIDFails) {
  ActionRequestMap map{{1, Request(Save, std::nullopt)}};
  EXPECT_THROW(ActionsDeadlineSentence({1, 2}, map, true, TestClock), NoSuchActionRequestID);
}

// `automatic` marks a request that will run by itself, whose time is counted down in seconds where
// others read "Now" or "Overdue".
struct RelativeCase {
  std::int64_t interval;
  bool automatic;
  const char* expected;
};

// Up to five minutes the automatic form gives minutes and seconds. Beyond that both forms agree:
// whole minutes cut off up to 60, then hours up to 24, then days. Hours and days round to the
// nearest with an exact half going down, so 90 minutes is "1 hour" and 91 is "2 hours", 36 hours
// is "1 day" and 37 is "2 days".
TEST(FormatRelativeTime, BoundsAndRounding) {
  // The cases sit on both sides of the limits: 24 hours is still counted in hours, while one
  // second more is "1 day". One second and one minute take the singular.
  const RelativeCase cases[] = {
      {-Second, false, "Overdue"},
      {-Second, true, "0 seconds"},
      {0, false, "Now"},
      {0, true, "0 seconds"},
      {Second, true, "1 second"},
      {5 * Minute, false, "Now"},
      {5 * Minute, true, "5 minutes, 0 seconds"},
      {4 * Minute + 30 * Second, true, "4 minutes, 30 seconds"},
      {2 * Minute + Second, true, "2 minutes, 1 second"},
      {Minute + Second, true, "1 minute, 1 second"},
      {Minute + 5 * Second, true, "1 minute, 5 seconds"},
      {5 * Minute + 59 * Second, false, "5 minutes"},
      {5 * Minute + 59 * Second, true, "5 minutes"},
      {60 * Minute, true, "60 minutes"},
      {90 * Minute, false, "1 hour"},
      {91 * Minute, false, "2 hours"},
      {24 * Hour, false, "24 hours"},
      {36 * Hour, true, "1 day"},
      {37 * Hour, false, "2 days"},
      {Day + Second, false, "1 day"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Str(FormatRelativeTime(c.interval, c.automatic)), c.expected) << c.interval << " " << c.automatic;
  // Takes the deadline and the present instead of an interval: the 91 minutes between them must
  // read the same as in the table.
  EXPECT_EQ(Str(FormatDeadlineText(testNow + 91 * Minute, testNow, false)), "2 hours");
}

}  // namespace
