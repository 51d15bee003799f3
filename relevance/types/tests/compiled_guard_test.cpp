// The compiled expression's calling order as its users follow it: text in pieces, result
// conversions, singular and plural draws, restarts during an evaluation, evaluation paths,
// interruption through every node, and the shape of the parsed trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/literal_nodes.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/operator_nodes.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// The text goes in as one piece and EndParse closes it, so errors of parsing leave through this
// function. It passes no host; tests that watch interruption create their own guard.
CompiledGuardPtr Compile(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText(text));
  guard->EndParse();
  return guard;
}

// The caller must know that the result type is integer and that a value was drawn. A null from
// First or Next would be dereferenced here.
std::int64_t Integer(const void* v) { return *static_cast<const std::int64_t*>(v); }

TEST(CompiledGuard, PiecesJoinSeamlessly) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  // The cuts fall inside "of" and inside the number 22, so the joined text is "number of (1; 22;
  // 3) whose (it > 1)". 22 and 3 pass the test, which gives 2. Ending a token at a piece boundary
  // would break the word and the number.
  for (const char* piece : {"number o", "f (1; 2", "2; 3) whose (it > ", "1)"}) guard->Parse(UText(piece));
  guard->EndParse();
  EXPECT_EQ(Integer(guard->First()), 2);
  EXPECT_EQ(guard->Next(), nullptr);
}

TEST(CompiledGuard, SingularAndPluralDraws) {
  // A plural expression without values answers null. The singular one below has no value either,
  // but raises ArgumentDoesNotExist instead.
  auto plural = Compile("(1; 2) whose (it > 5)");
  EXPECT_TRUE(plural->IsPlural());
  EXPECT_EQ(plural->First(), nullptr);

  auto missing = Compile("1 / 0");
  EXPECT_TRUE(missing->IsSingular());
  EXPECT_THROW(missing->First(), ArgumentDoesNotExist);

  // The tuples are (1, 3) and (2, 3), so item 0 has the values 1 and 2 although the expression
  // counts as singular. First hands out 1; the second value is noticed when Next looks for the
  // end.
  auto twice = Compile("item 0 of ((1; 2), 3)");
  EXPECT_EQ(Integer(twice->First()), 1);
  EXPECT_THROW(twice->Next(), ArgumentNotUnique);
  // The object stays usable and evaluates again from the start.
  EXPECT_EQ(Integer(twice->First()), 1);
}

TEST(CompiledGuard, ConvertingTheResult) {
  auto boolean = Compile("1 = 1");
  boolean->ConvertResultTo(UText("boolean"), UText("boolean"));
  EXPECT_EQ(boolean->ResultTypeName().ToStdString(), "boolean");

  auto integer = Compile("5");
  // A refused conversion must leave the parsed expression as it was: the type is still integer and
  // the value 5 can still be drawn.
  EXPECT_THROW(integer->ConvertResultTo(UText("boolean"), UText("boolean")), OperationNotDefined);
  EXPECT_EQ(integer->ResultTypeName().ToStdString(), "integer");
  EXPECT_EQ(Integer(integer->First()), 5);
  // Two different type names raise another error than the failed cast above, and again the
  // expression keeps its value.
  EXPECT_THROW(integer->ConvertResultTo(UText("boolean"), UText("integer")), ConversionHasWrongType);
  EXPECT_EQ(Integer(integer->First()), 5);

  // The literal is 2^63, one more than a signed 64-bit integer holds, so it parses as a large
  // integer. The conversion itself is accepted, and the value that does not fit is reported at
  // First.
  auto large = Compile("9223372036854775808");
  large->ConvertResultTo(UText("integer"), UText("integer"));
  EXPECT_EQ(large->ParsedTypeName().ToStdString(), "large integer");
  EXPECT_EQ(large->ResultTypeName().ToStdString(), "integer");
  EXPECT_THROW(large->First(), ValueNotConverted);

  // A cast drops what it cannot convert; a required conversion stops there.
  auto mixed = Compile("1 as large integer; 9223372036854775808; 2 as large integer");
  mixed->ConvertResultTo(UText("integer"), UText("integer"));
  // Values are converted as they are drawn: 1 has already been delivered when 2^63 fails, and the
  // 2 behind it is not reached.
  EXPECT_EQ(Integer(mixed->First()), 1);
  EXPECT_THROW(mixed->Next(), ValueNotConverted);
}

// Writes the converted result type, a colon and the values as one string, so that a single
// comparison checks both. Compiling and converting happen inside the try, so their errors come
// back as a name just like those of evaluation. Components whose type is in the acceptable list
// stay as they are; the others are to become integers.
std::string ConvertedToTuple(const std::string& text, std::vector<UText> acceptable) {
  try {
    auto guard = Compile(text);
    guard->ConvertResultToTuple(acceptable, UText("integer"), UText("integer"));
    std::string out = guard->ResultTypeName().ToStdString() + ":";
    // The first value follows the colon after a space and later ones follow a semicolon, as in "(
    // integer, integer ): 1, 3; 2, 3".
    const char* separator = " ";
    for (const void* v = guard->First(); v; v = guard->Next()) {
      out += separator + ValueText(guard->ResultType(), v);
      separator = "; ";
      // A singular result ends after one value here; asking Next for another could raise
      // ArgumentNotUnique.
      if (guard->IsSingular()) break;
    }
    return out;
  } catch (const std::exception& e) {
    return ErrorName(e);
  }
}

TEST(CompiledGuard, ConvertingTupleComponents) {
  const std::vector<UText> integers = {UText("integer")};
  EXPECT_EQ(ConvertedToTuple("1, (5 as large integer)", integers), "( integer, integer ): 1, 5");
  EXPECT_EQ(ConvertedToTuple("1, 9223372036854775808", integers), "Error: ValueNotConverted");
  // The conversion reaches into nested tuples: the boolean is on the list and stays, while the
  // uinteger 2 inside the inner tuple becomes an integer.
  EXPECT_EQ(ConvertedToTuple("true, ((2 as uinteger), 3)", {UText("integer"), UText("boolean")}),
            "( boolean, ( integer, integer ) ): True, ( 2, 3 )");
  // Two first components make a plural result, and the conversion is applied to both tuples, (1,
  // 3) and (2, 3).
  EXPECT_EQ(ConvertedToTuple("(1; 2), (3 as uinteger)", integers), "( integer, integer ): 1, 3; 2, 3");
  EXPECT_EQ(ConvertedToTuple("1, true", integers), "Error: OperationNotDefined");
  // All components acceptable: no conversion node, the result type unchanged.
  auto guard = Compile("1, 2");
  guard->ConvertResultToTuple(integers, UText("integer"), UText("integer"));
  EXPECT_EQ(guard->ResultTypeName().ToStdString(), "( integer, integer )");
  EXPECT_NE(guard->First(), nullptr);
}

TEST(CompiledGuard, TypeNames) {
  auto unique = Compile("unique values of (1; 1)");
  // The parsed type name tells that the values carry a multiplicity, while the base name leaves it
  // out. ResultTypeIs accepts the base name, so callers that ask for integer also take such
  // results.
  EXPECT_EQ(unique->ParsedTypeName().ToStdString(), "integer with multiplicity");
  EXPECT_EQ(unique->ParsedBaseTypeName().ToStdString(), "integer");
  EXPECT_TRUE(unique->ResultTypeIs(UText("integer")));
  EXPECT_FALSE(unique->ResultTypeIs(UText("boolean")));
  auto tuple = Compile("1, (true, 2)");
  EXPECT_EQ(tuple->ResultTypeName().ToStdString(), "( integer, ( boolean, integer ) )");
  EXPECT_TRUE(tuple->ResultTypeIs(UText("( integer, ( boolean, integer ) )")));
}

TEST(CompiledGuard, RestartDuringAnEvaluation) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("unique values of (3; 1; 2)"));
  guard->EndParse();
  // One of three values is drawn, so Restart comes while the evaluation is still open. The 7
  // afterwards shows that nothing of the old expression is left.
  ASSERT_NE(guard->First(), nullptr);
  guard->Restart();
  guard->Parse(UText("7"));
  guard->EndParse();
  EXPECT_EQ(Integer(guard->First()), 7);
  guard->Restart();
  // Restart discards the expression, so until a new text has gone through Parse and EndParse there
  // is nothing to evaluate and First raises ParsingFailure.
  EXPECT_THROW(guard->First(), ParsingFailure);
  // After a failed parse nothing half-built is evaluated, until a restart and a good text.
  guard->Parse(UText("1 + foo"));
  EXPECT_THROW(guard->EndParse(), OperationNotDefined);
  EXPECT_THROW(guard->First(), ParsingFailure);
  guard->Restart();
  guard->Parse(UText("8"));
  guard->EndParse();
  EXPECT_EQ(Integer(guard->First()), 8);
}

TEST(CompiledGuard, EvaluationPaths) {
  auto guard = Compile("if 1 < 2 then 3 else 4");
  EvaluationPath path;
  // The same path object has to go through FirstWithPath and all following NextWithPath calls,
  // since they record into it. The call that returns null completes it.
  EXPECT_EQ(Integer(guard->FirstWithPath(path)), 3);
  EXPECT_EQ(guard->NextWithPath(path), nullptr);
  EXPECT_TRUE(path.IsUsable());
  EXPECT_TRUE(guard->StillHolds(path));
  EvaluationPath changed = path;
  // The stamp is computed from the flags and the sum, so it is made to match the altered sum. The
  // refusal then rests on the sum and not on a stale stamp.
  changed.keySum += 1;
  changed.stamp = CacheKey::Stamp(changed.keyFlags, changed.keySum);
  EXPECT_FALSE(guard->StillHolds(changed));

  EvaluationPath unusable = EvaluationPath::Unusable();
  // An unusable path does not stop the evaluation: the value 3 is still found, and the path stays
  // unusable afterwards.
  EXPECT_EQ(Integer(guard->FirstWithPath(unusable)), 3);
  EXPECT_FALSE(unusable.IsUsable());
  EXPECT_FALSE(guard->StillHolds(EvaluationPath::Unusable()));
  EXPECT_TRUE(guard->StillHolds(EvaluationPath{}));
}

// Drains an expression through evaluation paths; the recorded path must be confirmed again.
EvaluationPath Drain(CompiledGuard& guard) {
  EvaluationPath path;
  for (const void* v = guard.FirstWithPath(path); v; v = guard.NextWithPath(path)) {
    // A singular result needs one more step after its value to complete the path. That step raises
    // ArgumentNotUnique if there is a second value, so singular texts given to Drain must have at
    // most one.
    if (guard.IsSingular()) {
      guard.NextWithPath(path);
      break;
    }
  }
  return path;
}

TEST(CompiledGuard, KeyedEvaluationIsConfirmedByRecomputing) {
  struct Keyed {
    const char* text;
    // Whether the key of the drained path must carry ValueBit. It is true for the two texts in
    // which a bar passes over the error of 1 / 0.
    bool foldsValues;
  };
  for (const Keyed& k : std::vector<Keyed>{
           {"1 < 2", false},
           {"true", false},
           {"if 1 < 2 then 3 else 4", false},
           {"if 1 > 2 then 3 else 4", false},
           {"(1; 2) whose (it > 1)", false},
           {"number of (1; 2; 3) whose (it mod 2 = 1)", false},
           {"1 = 1 and (2 = 3 or 4 = 4)", false},
           {"false and (1 = 1)", false},
           {"(1; 2), (3; 4)", false},
           {"item 1 of (1, 2)", false},
           {"(it * 2) of (1; 2)", false},
           {"bit 1 of 3", false},
           {"1; 2; 3", false},
           {"(1 / 0) | 5", true},
           {"unique values of (3; 1; 3)", false},
           {"exists (1; 2) whose (it = 2)", false},
           {"(1 as large integer) + 1", false},
           {"number of ((1; 2), (3; 4))", false},
           {"number of ((1; 2); (3; 4)) whose (it > 1)", false},
           {"extrema of (1; 2; 3)", false},
           {"if true then (1; 2) else 3", false},
           {"(it; it + 1) of (1; 2)", false},
           {"(1; 2), ((3; 4) whose (it > 3))", false},
           {"((1; 2), (3; 4)), 5", false},
           {"items 0 of ((1; 2), 3)", false},
           {"maximum of ((1 / 0) | 4; 2)", true},
       }) {
    auto guard = Compile(k.text);
    const EvaluationPath path = Drain(*guard);
    EXPECT_TRUE(path.IsUsable()) << k.text;
    EXPECT_EQ((path.keyFlags & CacheKey::ValueBit) != 0, k.foldsValues) << k.text;
    EXPECT_TRUE(guard->StillHolds(path)) << k.text;
    // Without a host, IsCurrent is expected to accept exactly the paths whose key folds no values,
    // whereas StillHolds confirms both kinds.
    EXPECT_EQ(path.IsCurrent(nullptr), !k.foldsValues) << k.text;
  }
  // A singular result's second value is found with the path too; the stop that follows runs
  // after the keyed step has returned.
  auto twice = Compile("item 0 of ((1; 2), 3)");
  EvaluationPath path;
  EXPECT_EQ(Integer(twice->FirstWithPath(path)), 1);
  EXPECT_THROW(twice->NextWithPath(path), ArgumentNotUnique);
  // The decision of a conditional is one path bit below the leading 1.
  auto condition = Compile("if 1 < 2 then 3 else 4");
  // In binary 3 is 11, the leading 1 followed by a 1 for the "then" branch. The "else" branch
  // below gives 10, which is 2.
  EXPECT_EQ(Drain(*condition).pathBits, 3u);
  auto otherBranch = Compile("if 1 > 2 then 3 else 4");
  EXPECT_EQ(Drain(*otherBranch).pathBits, 2u);
}

// Interrupts at every check.
class InterruptingHost : public InspectorContext, public InspectorInterrupter {
 public:
  int checks = 0;
  bool MayContinue() override {
    ++checks;
    return false;
  }
  // An evaluation that asks for fresh timing gets the exception, so it cannot carry on with this
  // host.
  void RestartTiming() override { throw InspectorInterruption(); }
};

// Integers(3) gives "(1; 2; 3)". The first number is written in any case, so n below 2 gives
// "(1)".
std::string Integers(int n) {
  std::string text = "(1";
  for (int i = 2; i <= n; ++i) text += "; " + std::to_string(i);
  return text + ")";
}

TEST(CompiledGuard, InterruptionPassesThroughEveryLongLoop) {
  InterruptingHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  const std::string many = Integers(300);
  // The long list stands under different nodes: whose, tuples, a bar, exists, a cast and counts.
  // Some of these turn ordinary errors into an answer, as whose does with it / 0 and the bar with
  // its 5, but an interruption must come out through them.
  for (const std::string& text : {
           many + " whose (it / 0 = 1)",
           "number of (" + many + ", (1; 2)) | 5",
           "(1 | 2) + number of (" + many + " whose (true))",
           "exists (" + many + " as large integer) whose (it = 0)",
           "number of (" + many + ", " + many + ")",
           "number of integers ((it * -1) of " + many + ")",
       }) {
    // The guard is used again after an evaluation that was broken off, so Restart must clear what
    // the interruption left behind.
    guard->Restart();
    guard->Parse(UText(text));
    guard->EndParse();
    EXPECT_THROW(
        {
          for (const void* v = guard->First(); v; v = guard->Next()) {
          }
        },
        InspectorInterruption)
        << text;
  }
  EXPECT_GT(host.checks, 0);
}

// "counted numbers n": 1 to n, with a count step that "number of" takes instead of the
// values; it counts its calls, and for n = 13 raises NoSuchObject after counting 3.
int countCalls = 0;
// The state of one run through the numbers: next is the value that the following step will give.
// The registrations pass its size along with the step functions.
struct CountedNumbers {
  std::int64_t next = 1;
};
int FirstCounted(void* result, void* index, void*, void* state, void*) {
  // The start value is set here because the registration is told just the size of the state, and
  // because one evaluation may begin again for another index. For n = 3 the first step writes 1
  // and leaves next at 2.
  static_cast<CountedNumbers*>(state)->next = 1;
  if (*static_cast<std::int64_t*>(index) < 1) return 0;
  *static_cast<std::int64_t*>(result) = static_cast<CountedNumbers*>(state)->next++;
  return 1;
}
int NextCounted(void* result, void* index, void*, void* state, void*) {
  auto& s = *static_cast<CountedNumbers*>(state);
  // This test comes before the end test. For n = 13 the steps give 1, 2 and 3, then next is 4 and
  // NoSuchObject ends the sequence, which keeps the three values already given.
  if (*static_cast<std::int64_t*>(index) == 13 && s.next > 3) throw NoSuchObject();
  if (s.next > *static_cast<std::int64_t*>(index)) return 0;
  *static_cast<std::int64_t*>(result) = s.next++;
  return 1;
}
int CountCounted(void* result, void* index, void*, void*, void*) {
  ++countCalls;
  // The count is added to what result holds, not assigned. For the indexes (2; 0; 3) the three
  // calls add 2, 0 and 3, which makes 5.
  auto& count = *static_cast<std::int64_t*>(result);
  const std::int64_t n = *static_cast<std::int64_t*>(index);
  if (n == 13) {
    // The 3 is added before the exception, so the partial count stands, in agreement with stepping
    // through the values.
    count += 3;
    throw NoSuchObject();
  }
  // A negative n must not lower the sum of earlier calls; FirstCounted has no values for it
  // either.
  if (n > 0) count += n;
  return 1;
}
struct CountedNumbersFile {
  StaticRegistrations<0, 1> r;
  CountedNumbersFile() {
    r.PluralProperty("counted number", "counted numbers", "integer", "", "integer", sizeof(CountedNumbers),
                     FirstCounted, NextCounted, nullptr, nullptr, AddNothingToKey, CountCounted);
  }
};
// Constructed during static initialization, so the property is registered before a test parses its
// name.
const CountedNumbersFile countedNumbersFile;

TEST(CompiledGuard, NumberOfTakesTheCountStep) {
  struct Case {
    const char* text;
    const char* answer;
    // The expected calls of the count step, one per index. It is 0 where a whose has to see the
    // values or where the values themselves are the result.
    int countCalls;
  };
  for (const Case& c : std::vector<Case>{
           {"number of counted numbers 5", "integer: 5", 1},
           {"number of counted numbers (2; 0; 3)", "integer: 5", 3},
           {"number of counted numbers 13", "integer: 3", 1},
           {"number of (counted numbers 5) whose (true)", "integer: 5", 0},
           {"number of (counted numbers 13) whose (true)", "integer: 3", 0},
           {"counted numbers 3", "integer: 1; 2; 3", 0},
       }) {
    countCalls = 0;
    EXPECT_EQ(Evaluate(c.text), c.answer) << c.text;
    EXPECT_EQ(countCalls, c.countCalls) << c.text;
  }
  // Keyed: the count is keyed by the property and its index, as the values would be.
  countCalls = 0;
  auto guard = Compile("number of counted numbers 4");
  const EvaluationPath path = Drain(*guard);
  EXPECT_TRUE(path.IsUsable());
  EXPECT_EQ(path.keyFlags & CacheKey::ValueBit, 0u);
  EXPECT_TRUE(guard->StillHolds(path));
  EXPECT_EQ(Integer(Compile("number of counted numbers 4")->First()), 4);
  // The number of calls is left open, as the keyed run, its confirmation and the plain evaluation
  // may all count.
  EXPECT_GE(countCalls, 1);
}

// "breaking numbers n": 1 to n, whose step after 3 raises CannotEvaluateNow.
int NextBreaking(void* result, void* index, void*, void* state, void*) {
  auto& s = *static_cast<CountedNumbers*>(state);
  // Checked before the end, so n = 2 finishes normally with next at 3, but n = 5 raises after
  // giving 3. Unlike NoSuchObject, this error does not end the sequence quietly: it becomes the
  // answer of the whole evaluation, even inside a count.
  if (s.next > 3) throw CannotEvaluateNow();
  if (s.next > *static_cast<std::int64_t*>(index)) return 0;
  *static_cast<std::int64_t*>(result) = s.next++;
  return 1;
}
struct BreakingNumbersFile {
  StaticRegistrations<0, 1> r;
  BreakingNumbersFile() {
    // Shares the state and the first step with the counted numbers, but registers no count step.
    r.PluralProperty("breaking number", "breaking numbers", "integer", "", "integer", sizeof(CountedNumbers),
                     FirstCounted, NextBreaking);
  }
};
const BreakingNumbersFile breakingNumbersFile;

// Counts the checks and never interrupts.
class CountingHost : public InspectorContext, public InspectorInterrupter {
 public:
  int checks = 0;
  bool MayContinue() override {
    ++checks;
    return true;
  }
  void RestartTiming() override {}
};

TEST(CompiledGuard, WhoseOverAPropertyStepsAsItsValuesWould) {
  // More operators than one flat list of steps holds: computed node by node.
  std::string longSum = "it";
  // The sum is it + 20, so comparing it with 23 selects 3 and with 25 selects 5.
  for (int i = 0; i < 20; ++i) longSum += " + 1";
  // Inside whose, an error makes the test false for that value alone: with it / (it - 2) = 2, the
  // value 2 divides by zero and is dropped, and 4 passes. With "or", a true left side keeps the
  // value although the right side would fail. Outside whose, the same kind of error is the answer.
  CheckAnswers({
      {"(counted numbers 5) whose (" + longSum + " = 23)", "integer: 3"},
      {"(counted numbers 5) whose (" + longSum + " = 23 or " + longSum + " = 25)", "integer: 3; 5"},
      {"(counted numbers 6) whose (it mod 2 = 0)", "integer: 2; 4; 6"},
      {"(counted numbers (2; 0; 3)) whose (it mod 2 = 1)", "integer: 1; 1; 3"},
      {"(counted numbers 13) whose (it > 1)", "integer: 2; 3"},
      {"number of (counted numbers 13) whose (it > 0)", "integer: 3"},
      {"number of (counted numbers (3; 4)) whose (it > 1)", "integer: 5"},
      {"number of (counted numbers 5) whose (it / (it - 2) = 2)", "integer: 1"},
      {"number of ((counted numbers 9) whose (it > 3)) whose (it mod 2 = 0)", "integer: 3"},
      {"number of (counted numbers 0) whose (it > 1)", "integer: 0"},
      {"(counted numbers 5) whose (it / (it - 2) = 2)", "integer: 4"},
      {"(counted numbers 5) whose (it + 2 * 3 = 8)", "integer: 2"},
      {"(counted numbers 5) whose (- it < -3)", "integer: 4; 5"},
      {"(counted numbers 5) whose (it = 2 or it = 5)", "integer: 2; 5"},
      {"(counted numbers 5) whose (it > 1 and it < 4)", "integer: 2; 3"},
      {"(counted numbers 4) whose (it / (it - 2) = 2 or it = 1)", "integer: 1; 4"},
      {"(counted numbers 3) whose (it = 1 and it / 0 = 0)", "integer:"},
      {"(counted numbers 3) whose (it = 1 or it / 0 = 0)", "integer: 1"},
      {"(counted numbers 3) whose ((it > 1 and it < 3) = (it = 2))", "integer: 1; 2; 3"},
      {"(1 = 1 and 2 > 3) = false", "boolean: True"},
      {"(1 / 0 = 0 and 1 = 1) = true", "Error: ArgumentDoesNotExist"},
      {"(1 = 2 or 1 / 0 = 0) = true", "Error: ArgumentDoesNotExist"},
      {"(counted numbers 5) whose (it > 3) whose (it < 5)", "integer: 4"},
      {"(counted numbers 3) whose (exists (counted numbers it) whose (it = 2))", "integer: 2; 3"},
      {"exists (counted numbers 5) whose (it = 4)", "boolean: True"},
      {"(breaking numbers 2) whose (it > 1)", "integer: 2"},
      {"(breaking numbers 5) whose (it > 1)", "Error: CannotEvaluateNow"},
      {"number of (breaking numbers 5) whose (it > 9)", "Error: CannotEvaluateNow"},
  });
  // Keyed, the count drives the whose one value at a time and keys it by its source.
  auto keyed = Compile("number of (counted numbers 5) whose (it > 2)");
  const EvaluationPath path = Drain(*keyed);
  EXPECT_TRUE(path.IsUsable());
  EXPECT_TRUE(keyed->StillHolds(path));
  EXPECT_EQ(Integer(keyed->First()), 3);
  // The interrupter is asked as often as the steps one at a time ask it.
  struct Case {
    const char* text;
    int checks;
  };
  for (const Case& c : std::vector<Case>{
           {"number of (counted numbers 1000) whose (it = 0)", 1002},
           {"number of (counted numbers 1000) whose (it mod 3 = 0)", 1000},
           {"number of (counted numbers (600; 600)) whose (it > 599)", 1202},
           {"number of (counted numbers 1000) whose (it mod 3 = 0 and true)", 1000},
           {"exists (counted numbers 1000) whose (it = 999)", 1001},
       }) {
    // A new host for each case keeps the counts apart. The results are singular, so First alone
    // runs through all the values, and the number of checks has to match exactly.
    CountingHost host;
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    guard->Parse(UText(c.text));
    guard->EndParse();
    guard->First();
    EXPECT_EQ(host.checks, c.checks) << c.text;
  }
}

// A world property whose evaluation runs out of memory.
int FailAllocation(void*, void*, void*, void*, void*) { throw std::bad_alloc(); }
struct FailingAllocationFile {
  StaticRegistrations<0, 1> r;
  // Typed as boolean, so the name can stand as the test of a whose and beside "true" under a bar.
  FailingAllocationFile() { r.Property("failed allocation", "failed allocations", "", "", "boolean", FailAllocation); }
};
const FailingAllocationFile failingAllocationFile;

TEST(CompiledGuard, AllocationFailurePassesThroughWhoseAndBar) {
  // If whose took the failure for a false test, or the bar chose its right side, running out of
  // memory would give an ordinary looking answer. In the last text "it = 1" holds for the value 1,
  // so the "and" goes on to the failing side.
  for (const char* text : {"(1; 2) whose (failed allocation)", "failed allocation | true",
                           "exists (1; 2) whose (it = 1 and failed allocation)"}) {
    auto guard = Compile(text);
    EXPECT_THROW(
        {
          for (const void* v = guard->First(); v; v = guard->Next()) {
          }
        },
        std::bad_alloc)
        << text;
  }
}

TEST(CompiledGuard, ErrorsInsideWhoseAndBarOtherwiseSwallowed) {
  // An error raised by a property inside the test is a false test; on the left of "|" it
  // chooses the right side.
  EXPECT_EQ(Evaluate("(1; 2) whose (if it = 1 then foo else true)"), "integer: 2");
  // An unknown name in a branch does not stop the parse, as it does in "1 + foo"; the error is
  // raised when that branch is evaluated. The bar can then choose 3, while the "+" below lets the
  // error out.
  EXPECT_EQ(Evaluate("(if true then foo else 1) | 3"), "integer: 3");
  EXPECT_EQ(Evaluate("(if true then foo else 1) + 3"), "Error: OperationNotDefined");
}

// ClassName(children...) with integer literals written as their values.
class TreeWriter : public ExpressionVisitor {
 public:
  // Visit appends to this text, so a separate tree needs a new writer.
  std::string text;
  void Visit(Expression* node) override {
    if (auto* integer = dynamic_cast<IntegerExpression*>(node)) {
      text += std::to_string(integer->Number());
      return;
    }
    text += node->ClassNameText().ToStdString();
    // The operator's number follows the class name, since one class serves several operators.
    if (auto* binary = dynamic_cast<BinaryOperatorExpression*>(node)) text += std::to_string(binary->Number());
    // An "it" is written as its bare name, without looking at its children.
    if (dynamic_cast<ItExpression*>(node)) return;
    // The children are written to a separate writer first, because the parentheses are added only
    // if there turns out to be a child.
    TreeWriter children;
    bool any = false;
    struct Collect : ExpressionVisitor {
      TreeWriter* writer;
      bool* any;
      // Each child after the first gets a comma in front, and the writer's own Visit then descends
      // into it. Both pointers have no initial value and must be set before VisitChildren runs.
      void Visit(Expression* child) override {
        if (*any) writer->text += ", ";
        *any = true;
        writer->Visit(child);
      }
    } collect;
    collect.writer = &children;
    collect.any = &any;
    node->VisitChildren(collect);
    if (any) text += "(" + children.text + ")";
  }
};

// The expression is parsed but not evaluated, so an error name in the result comes from parsing.
std::string Tree(const std::string& text) {
  try {
    auto guard = Compile(text);
    TreeWriter writer;
    guard->VisitRoot(writer);
    return writer.text;
  } catch (const std::exception& e) {
    return ErrorName(e);
  }
}

TEST(CompiledGuard, TreeShapes) {
  // "Greater than" has no operator of its own: it is "less than" with the operands exchanged, as
  // the next line shows by keeping the order 2, 1 under a negation.
  EXPECT_EQ(Tree("2 > 1"), "BinaryOperatorExpression7(1, 2)");
  EXPECT_EQ(Tree("2 is not less than 1"), "UnaryExpression(BinaryOperatorExpression7(2, 1))");
  EXPECT_EQ(Tree("2 - 1"), "BinaryOperatorExpression1(2, 1)");
  EXPECT_EQ(Tree("- 2"), "UnaryExpression(2)");
  EXPECT_EQ(Tree("exists no 2"), "UnaryExpression(AggregateExpression(2))");
  // Tuples nest to the right, and the last component is paired with a WorldExpression that ends
  // the chain.
  EXPECT_EQ(Tree("1, 2"), "TupleExpression(1, TupleExpression(2, WorldExpression))");
  EXPECT_EQ(Tree("number of (1; 2)"), "AggregateExpression(CollectionExpression(1, 2))");
  // The second whose is the outer node and takes the first one as its source.
  EXPECT_EQ(Tree("(1; 2) whose (it > 1) whose (it < 3)"),
            "WhoseExpression(WhoseExpression(CollectionExpression(1, 2), BinaryOperatorExpression7(ItExpression, 3)), "
            "BinaryOperatorExpression7(1, ItExpression))");
  EXPECT_EQ(Tree("(it) of 3"), "ComputedPropertyExpression(ItExpression, 3)");
  EXPECT_EQ(Tree("bit 1 of 3"), "PropertyExpression(ComputedPropertyExpression(1, 3), 3)");
  EXPECT_EQ(Tree("greatest integer"), "PropertyExpression(WorldExpression)");
  EXPECT_EQ(Tree("item 1 of (1, 2)"), "ItemOfExpression(1, TupleExpression(1, TupleExpression(2, WorldExpression)))");
  // The bar binds more tightly than "*", so this is (1 | 2) * 3.
  EXPECT_EQ(Tree("1 | 2 * 3"), "BinaryOperatorExpression2(BarExpression(1, 2), 3)");
  // The comma binds more tightly than the semicolon, which puts the integer 4 beside the tuple (2,
  // 3). A collection needs matching types, as in the text below with two pairs.
  EXPECT_EQ(Tree("4; 2, 3"), "Error: IncompatibleTypes");
  EXPECT_EQ(Tree("(1, 4); 2, 3"),
            "CollectionExpression(TupleExpression(1, TupleExpression(4, WorldExpression)), "
            "TupleExpression(2, TupleExpression(3, WorldExpression)))");
  // The "else" branch takes the whole "2; 3", not just the 2.
  EXPECT_EQ(Tree("if true then 1 else 2; 3"),
            "IfExpression(PropertyExpression(WorldExpression), 1, CollectionExpression(2, 3))");
  // 2^63 no longer fits a 64-bit integer and becomes a large integer. 2^127 on the next line is
  // one more than a signed 128-bit integer holds and gets a node of its own instead of a parse
  // error.
  EXPECT_EQ(Tree("9223372036854775808"), "LargeIntegerExpression");
  EXPECT_EQ(Tree("170141183460469231731687303715884105728"), "NoIntegerExpression");
}

}  // namespace
