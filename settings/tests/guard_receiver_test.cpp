/*
 * Checks a guard that gathers relevance clauses and decides whether all of them hold. A clause is
 * sent between Begin and End, Finish evaluates what was gathered, and IsRelevant then gives the
 * answer; Reset makes the guard ready for a new set of clauses. A test property backed by two
 * global flags lets the tests change or fail an evaluation without changing the clause. Other
 * tests cover outcomes saved for reuse and a host that interrupts the evaluation.
 */
#include "settings/guard_receiver.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "relevance/engine/inspector_interrupter_port.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/static_registrations.h"

namespace {

using namespace EvaluatorAdapters;

// A world property whose value the tests switch, and can make fail.
bool switchValue = true;
bool switchFails = false;
// The failure comes before the interruption check, and the check before the value. Calling Check
// here gives a host a point inside the evaluation at which to interrupt it.
bool SwitchValue() {
  if (switchFails) throw NoSuchObject();
  InspectorInterrupter::Check();
  return switchValue;
}
// The global object registers the property during static initialisation, before a test parses a
// clause that names it.
struct SwitchFile {
  StaticRegistrations<0, 1> r;
  SwitchFile() { r.Property("guard test switch", "", "", "", "boolean", World<&SwitchValue>); }
} switchFile;

// Restores the flags in its destructor, so they are reset even when a test leaves early.
struct SwitchReset {
  ~SwitchReset() {
    switchValue = true;
    switchFails = false;
  }
};

void Clause(GuardReceiver& guard, const std::string& text) {
  guard.Begin();
  guard.Receive(UText(text));
  guard.End();
}

bool Holds(std::initializer_list<const char*> clauses) {
  GuardReceiver guard(nullptr);
  for (const char* clause : clauses) Clause(guard, clause);
  guard.Finish();
  return guard.IsRelevant();
}

// Counts the restarts of its evaluation timer; interrupts every check when asked to.
class TimedHost : public InspectorContext, public InspectorInterrupterPort {
 public:
  int resets = 0;
  bool interrupt = false;
  void ResetTimer() override { ++resets; }
  bool MayContinue() override { return !interrupt; }
  // Throws the exception that the timer test expects to come out of Finish once MayContinue
  // answers false.
  void RestartTiming() override { throw InspectorInterruption(); }
};

}  // namespace

TEST(GuardReceiver, AGuardWithoutClausesHolds) {
  GuardReceiver guard(nullptr);
  // Before Finish there is no result yet, so even a guard that will hold is not relevant.
  EXPECT_FALSE(guard.IsRelevant());
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
  // The base class does not evaluate what it receives: its "false" clause still leaves it
  // relevant.
  GuardReceiverBase plain;
  plain.Begin();
  plain.Receive("false");
  plain.End();
  plain.Finish();
  EXPECT_TRUE(plain.IsRelevant());
}

// A plural clause holds when none of its values is false, so (true; false; true) fails and an
// empty plural holds.
TEST(GuardReceiver, AllClausesMustHold) {
  const struct {
    std::initializer_list<const char*> clauses;
    bool holds;
  } cases[] = {
      {{"true"}, true},
      {{"false"}, false},
      {{"1 = 1", "2 > 1"}, true},
      {{"true", "false"}, false},
      {{"false", "true"}, false},
      {{"true", "true", "true"}, true},
      {{"(true; true)"}, true},
      {{"(true; false; true)"}, false},
      {{"(false; false) whose (it)"}, true},  // an empty plural holds
      {{"\"abc\" as string = \"abc\""}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Holds(c.clauses), c.holds) << *c.clauses.begin();
}

TEST(GuardReceiver, AClauseMayArriveInPieces) {
  GuardReceiver guard(nullptr);
  guard.Begin();
  // The pieces are joined before parsing, as words are split between them: together they read
  // "true and 1 = 1".
  for (const char* piece : {"tr", "ue an", "d 1 ", "= 1"}) guard.Receive(piece);
  guard.End();
  guard.Begin();
  guard.ReceiveText("2 = ");
  guard.Receive("2");
  guard.End();
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
}

TEST(GuardReceiver, AClauseCannotReachOutOfItsParentheses) {
  // Each of these would make the joined text hold if a clause were pasted in as it is.
  const std::initializer_list<const char*> hostile[] = {
      {"false) or (true"},
      {"false", "true) or (true"},
      {"false /*", "*/ or true"},
      {"false or \"", "\" = \")and(\""},
      {"false)) or ((true"},
      {""},
      {"true", ")"},
  };
  // Take the fourth entry, pasted with )and( between its clauses: (false or ")and(" = ")and(").
  // The separator would become part of a string, the two strings would be equal, and the whole
  // would hold.
  for (const auto& clauses : hostile) {
    GuardReceiver guard(nullptr);
    for (const char* clause : clauses) Clause(guard, clause);
    guard.Finish();
    EXPECT_FALSE(guard.IsRelevant()) << *clauses.begin();
    // A refused clause makes the guard unusable, which is more than evaluating to false.
    EXPECT_FALSE(guard.IsUsable()) << *clauses.begin();
  }
}

TEST(GuardReceiver, AFailedParseIgnoresLaterClausesUntilReset) {
  GuardReceiver guard(nullptr);
  Clause(guard, "1 +");
  EXPECT_FALSE(guard.IsUsable());
  Clause(guard, "true");
  guard.Finish();
  EXPECT_FALSE(guard.IsRelevant());
  guard.Reset();
  EXPECT_TRUE(guard.IsUsable());
  Clause(guard, "true");
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
}

TEST(GuardReceiver, ANonBooleanOrUnconvertibleClauseDoesNotHold) {
  EXPECT_FALSE(Holds({"\"text\""}));
  EXPECT_FALSE(Holds({"true", "3"}));
  // Outside the ASCII range the local encoding (US-ASCII here) refuses the byte.
  EXPECT_FALSE(Holds({"\"caf\xE9\" = \"caf\xE9\""}));
  EXPECT_FALSE(Holds({"exists nonexistent inspector name"}));
}

TEST(GuardReceiver, ClausesAfterCompilingAddNothing) {
  GuardReceiver guard(nullptr);
  Clause(guard, "true");
  guard.Finish();
  Clause(guard, "false");
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
}

TEST(GuardReceiver, AFailedEvaluationLeavesNoStaleResult) {
  SwitchReset reset;
  GuardReceiver guard(nullptr);
  Clause(guard, "guard test switch");
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
  // The second Finish evaluates the same compiled clause again, so the earlier true must be
  // cleared before the failure.
  switchFails = true;
  guard.Finish();
  EXPECT_FALSE(guard.IsRelevant());
  switchFails = false;
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
  // A singular clause without a value (ArgumentDoesNotExist) does not hold either.
  EXPECT_FALSE(Holds({"(1; 2) whose (it > 5) = 1"}));
}

TEST(GuardReceiver, ASavedOutcomeIsTakenOverOnlyWhileItsPositionHolds) {
  SwitchReset reset;
  GuardReceiver guard(nullptr);
  Clause(guard, "guard test switch");
  guard.EvaluateWithPosition();
  EXPECT_TRUE(guard.IsRelevant());
  EXPECT_FALSE(guard.UsedSavedOutcome());
  // Kept as a separate object because the guard itself is reset and used again below.
  const GuardOutcome saved = guard.Outcome();

  // Taken over without evaluating: the switch's failure is never seen.
  guard.Reset();
  Clause(guard, "guard test switch");
  switchFails = true;
  guard.ReceiveIfRelevant(saved);
  EXPECT_TRUE(guard.UsedSavedOutcome());
  EXPECT_TRUE(guard.IsRelevant());

  // A position that no longer checks re-evaluates.
  switchFails = false;
  // The switch now disagrees with the true in the outcome passed in, so a result of false proves a
  // fresh evaluation.
  switchValue = false;
  guard.Reset();
  Clause(guard, "guard test switch");
  guard.ReceiveIfRelevant(GuardOutcome{true, EvaluationPath::Unusable()});
  EXPECT_FALSE(guard.UsedSavedOutcome());
  EXPECT_FALSE(guard.IsRelevant());

  // Without clauses the guard holds by itself, so the saved outcome is not needed and not counted
  // as used.
  GuardReceiver empty(nullptr);
  empty.ReceiveIfRelevant(saved);
  EXPECT_TRUE(empty.IsRelevant());
  EXPECT_FALSE(empty.UsedSavedOutcome());
}

TEST(GuardReceiver, TheTimerRestartsOncePerGuardAndInterruptionsPass) {
  SwitchReset reset;
  TimedHost host;
  GuardReceiver guard(&host);
  Clause(guard, "true");
  Clause(guard, "true");
  // Two clauses restart the timer once; only after Reset does the next clause restart it again.
  EXPECT_EQ(host.resets, 1);
  guard.Reset();
  Clause(guard, "guard test switch");
  EXPECT_EQ(host.resets, 2);
  host.interrupt = true;
  // An interruption leaves Finish as an exception, whereas NoSuchObject from the same property
  // only makes the guard not relevant.
  EXPECT_THROW(guard.Finish(), InspectorInterruption);
  EXPECT_FALSE(guard.IsRelevant());
  EXPECT_THROW(guard.EvaluateWithPosition(), InspectorInterruption);
  // Interrupted work resumes later with the same guard.
  host.interrupt = false;
  // No clause is sent again: the guard keeps its clauses through the interruption, and Finish
  // alone evaluates them.
  guard.Finish();
  EXPECT_TRUE(guard.IsRelevant());
}
