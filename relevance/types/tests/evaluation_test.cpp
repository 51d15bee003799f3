// Relevance texts and their exact answers or errors: literals and integer limits, floored
// arithmetic, whose and it, plurals and singulars, "|", if-then-else with deferred binding
// errors, tuples and item n of, aggregates, casts between the integer types, parse errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"

namespace {

using Case = AnswerCase;

void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

TEST(Evaluation, LiteralsAndIntegerLimits) {
  Check({
      {"1", "integer: 1"},
      {"9223372036854775807", "integer: 9223372036854775807"},
      {"9223372036854775807 + 1", "Error: ArgumentDoesNotExist"},
      {"9223372036854775808", "large integer: 9223372036854775808"},
      {"170141183460469231731687303715884105727", "large integer: 170141183460469231731687303715884105727"},
      {"170141183460469231731687303715884105728", "Error: ArgumentDoesNotExist"},
      {"340282366920938463463374607431768211456", "Error: IntegerConstantTooLarge"},
      {"-9223372036854775807 - 1", "integer: -9223372036854775808"},
      {"-9223372036854775807 - 2", "Error: ArgumentDoesNotExist"},
      {"-9223372036854775808", "large integer: -9223372036854775808"},
      {"- (-9223372036854775807 - 1)", "Error: ArgumentDoesNotExist"},
      {"4294967296 * 2147483648", "Error: ArgumentDoesNotExist"},
      {"3037000499 * 3037000499", "integer: 9223372030926249001"},
      {"greatest integer + 0", "integer: 9223372036854775807"},
      {"least integer - 1", "Error: ArgumentDoesNotExist"},
      {"least integer", "integer: -9223372036854775808"},
  });
}

TEST(Evaluation, FlooredDivisionAndModulo) {
  Check({
      {"-7 / 2", "integer: -4"},
      {"7 / -2", "integer: -4"},
      {"-7 / -2", "integer: 3"},
      {"7 / 2", "integer: 3"},
      {"0 / -5", "integer: 0"},
      {"-7 mod 2", "integer: 1"},
      {"7 mod -2", "integer: -1"},
      {"-7 mod -2", "integer: -1"},
      {"6 mod -3", "integer: 0"},
      {"5 / 0", "Error: ArgumentDoesNotExist"},
      {"5 mod 0", "Error: ArgumentDoesNotExist"},
      {"least integer / -1", "Error: ArgumentDoesNotExist"},
      {"least integer mod -1", "integer: 0"},
      {"2 + 3 * 4", "integer: 14"},
      {"(2 + 3) * 4", "integer: 20"},
      {"10 - 2 - 3", "integer: 5"},
      {"- 3 * 4", "integer: -12"},
      {"5 - -3", "integer: 8"},
  });
}

TEST(Evaluation, IntegerProperties) {
  Check({
      {"absolute value of least integer", "Error: ArgumentDoesNotExist"},
      {"absolute value of (-5)", "integer: 5"},
      {"absolute value of -5", "Error: ParsingFailure"},
      {"bit 0 of 5", "boolean: True"},
      {"bit 1 of 5", "boolean: False"},
      {"bit 63 of (-1)", "boolean: True"},
      {"bit 64 of (-1)", "boolean: True"},
      {"bit 1000 of (-1)", "boolean: True"},
      {"bit 64 of 1", "boolean: False"},
      {"bit (-1) of 5", "Error: ArgumentDoesNotExist"},
      {"integer 0", "integer: 0"},
      {"integer (-1)", "Error: ArgumentDoesNotExist"},
      {"integers (1; -2; 3)", "integer: 1; 3"},
      {"bits (0; 1; 2) of 5", "boolean: True; False; True"},
      {"significant digits 2 of 12345", "integer: 12000"},
      {"significant digits 2 of 12500", "integer: 13000"},
      {"significant digits 2 of 12499", "integer: 12000"},
      {"significant digits 2 of (-12500)", "integer: -13000"},
      {"significant digits 1 of 96", "integer: 100"},
      {"significant digits 3 of 5", "integer: 5"},
      {"significant digits 0 of 56789", "integer: 100000"},
      {"significant digits 0 of 12345", "integer: 0"},
      {"significant digits 1 of least integer", "integer: -9000000000000000000"},
      {"significant digits 15 of greatest integer", "Error: ArgumentDoesNotExist"},
      {"significant digits (-1) of 5", "Error: ArgumentDoesNotExist"},
      {"significant digits 4294967296 of 5", "Error: ArgumentDoesNotExist"},
  });
}

TEST(Evaluation, RelationsAndLogic) {
  Check({
      {"2 > 1", "boolean: True"},
      {"1 < 2 and 2 <= 2", "boolean: True"},
      {"1 = 2 or 3 = 3", "boolean: True"},
      {"not (1 = 1)", "boolean: False"},
      {"not 1 = 1", "Error: BooleanExpressionRequired"},
      {"true or (1 / 0 = 1)", "boolean: True"},
      {"false and (1 / 0 = 1)", "boolean: False"},
      {"true and (1 / 0 = 1)", "Error: ArgumentDoesNotExist"},
      {"not 1", "Error: BooleanExpressionRequired"},
      {"not (true; false)", "Error: SingularExpressionRequired"},
      {"true = false", "boolean: False"},
      {"1 + true", "Error: OperationNotDefined"},
      {"(1; 2) + 1", "Error: SingularExpressionRequired"},
      {"foo", "Error: OperationNotDefined"},
  });
}

TEST(Evaluation, WhoseAndIt) {
  Check({
      {"(1; 2; 3; 4) whose (it mod 2 = 0)", "integer: 2; 4"},
      {"number of (1; 2; 3) whose (it > 1)", "integer: 2"},
      {"(1; 2; 3) whose (it > 5)", "integer:"},
      {"1 whose (it > 5)", "Error: ArgumentDoesNotExist"},
      {"1 whose (it > 0)", "integer: 1"},
      {"it", "Error: ItUsedWithoutWhose"},
      {"(1; 2) whose (it)", "Error: BooleanExpressionRequired"},
      {"(it + 1) of (1; 2)", "integer: 2; 3"},
      {"(it * it) of (2; 3) whose (it > 2)", "integer: 9"},
      {"(1; 2) whose (true; it = 1)", "integer: 1"},
      {"(1; 2) whose ((true; false) whose (false))", "integer: 1; 2"},
      {"(1; 2; 3) whose (exists (10; 20) whose (it = 20))", "integer: 1; 2; 3"},
      {"(1; 2; 3) whose (it = 2 or it / 0 = 1)", "integer: 2"},
      {"(1; 2) whose (it / (it - 1) = 2)", "integer: 2"},
      {"(1; 2; 3) whose (- it < -1)", "integer: 2; 3"},
      {"(1; 2; 3) whose (it + 9223372036854775806 > 0)", "integer: 1"},
      {"(1; 2; 3) whose (not (it = 2))", "integer: 1; 3"},
      {"(it * 2) of (1 + 2)", "integer: 6"},
      {"(1 + 2) whose (it = 3)", "integer: 3"},
      {"(1; 2; 3) whose (it > 1) whose (it < 3)", "integer: 2"},
      {"(1; 2; 3) whose ((5; 6) whose (it > 5) = 6)", "Error: SingularExpressionRequired"},
      {"(1; 2; 3) whose (item 0 of ((5; 6) whose (it > 5), 0) = 6)", "integer: 1; 2; 3"},
      {"(it, (it * 10) of (1; 2)) of (3; 4)", "( integer, integer ): 3, 10; 3, 20; 4, 10; 4, 20"},
  });
}

TEST(Evaluation, PluralsAndSingulars) {
  Check({
      {"item 0 of ((1; 2), 3)", "Error: ArgumentNotUnique"},
      {"items 0 of ((1; 2), 3)", "integer: 1; 2"},
      {"(1 / 0); 2", "Error: ArgumentDoesNotExist"},
      {"1; (2; 3); 4", "integer: 1; 2; 3; 4"},
      {"1; (2, 3)", "Error: IncompatibleTypes"},
      {"nothing", "undefined:"},
      {"null", "Error: ArgumentDoesNotExist"},
      {"1; nothing; 2", "integer: 1; 2"},
      {"exists nothing", "boolean: False"},
      {"exists (1 / 0)", "boolean: False"},
      {"exists (1; 2)", "boolean: True"},
      {"exists no 5", "boolean: False"},
      {"not exists nothing", "boolean: True"},
      {"number of nothing", "integer: 0"},
      {"number of (1; 2; 3)", "integer: 3"},
      {"bit 0 of (1; 2)", "Error: ArgumentNotUnique"},
      {"bits 0 of (1; 2)", "boolean: True; False"},
      {"exists bit 0 of (1 / 0)", "Error: ArgumentDoesNotExist"},
      {"number of bits 0 of (1; 2)", "integer: 2"},
      {"(1; 2) whose (it = 1) | 3", "Error: SingularExpressionRequired"},
      {"number 2 of 5", "Error: OperationNotDefined"},
  });
}

TEST(Evaluation, FallbackAndConditional) {
  Check({
      {"(1 / 0) | 5", "integer: 5"},
      {"null | 4", "integer: 4"},
      {"3 | 4", "integer: 3"},
      {"item 0 of ((1; 2), 3) | 7", "Error: ArgumentNotUnique"},
      {"(1; 2) | 3", "Error: SingularExpressionRequired"},
      {"1 | true", "Error: IncompatibleTypes"},
      {"if true then 1 else 2", "integer: 1"},
      {"if 1 > 2 then 1 else 2", "integer: 2"},
      {"if false then 1 else nothing", "integer:"},
      {"if 1 = 1 then 5 else foo bar", "integer: 5"},
      {"if 1 = 2 then 5 else foo bar", "Error: OperationNotDefined"},
      {"if 1 = 2 then foo bar else 6", "integer: 6"},
      {"if true then it else 6", "Error: ItUsedWithoutWhose"},
      {"if true then 1 else true", "integer: 1"},
      {"if false then 1 else true", "Error: IncompatibleTypes"},
      {"if 1 then 2 else 3", "Error: BooleanExpressionRequired"},
      {"if (true; false) then 1 else 2", "Error: SingularExpressionRequired"},
      {"if foo then 1 else 2", "Error: OperationNotDefined"},
      {"if true then (1; 2) else 3", "integer: 1; 2"},
      {"if true then 1 else 2; 3", "integer: 1"},
      {"if false then 1 else 2; 3", "integer: 2; 3"},
      {"(if true then 1 else 2), 3", "( integer, integer ): 1, 3"},
  });
}

TEST(Evaluation, Tuples) {
  Check({
      {"1, 2, 3", "( integer, integer, integer ): 1, 2, 3"},
      {"1, true", "( integer, boolean ): 1, True"},
      {"(1, 2), 3", "( ( integer, integer ), integer ): ( 1, 2 ), 3"},
      {"(1; 2), (3; 4)", "( integer, integer ): 1, 3; 1, 4; 2, 3; 2, 4"},
      {"(1; 2), nothing", "( integer, undefined ):"},
      {"item 1 of (1, 2, 3)", "integer: 2"},
      {"item 0 of (1, true)", "integer: 1"},
      {"item 1 of (1, true)", "boolean: True"},
      {"item 3 of (1, 2, 3)", "Error: TupleIndexOutOfRange"},
      {"item (0 + 0) of (1, 2)", "Error: TupleIndexNotAnIntegerLiteral"},
      {"item 0 of 5", "Error: TupleIndexOutOfRange"},
      {"item 1 of item 0 of ((1, 2), 3)", "integer: 2"},
      {"(1, 2) < (1, 3)", "boolean: True"},
      {"(1, 2) = (1, 2)", "boolean: True"},
      {"(2, 1) <= (1, 5)", "boolean: False"},
      {"(1, 5) <= (1, 5)", "boolean: True"},
      {"(1, 2) > (1, 1)", "boolean: True"},
      {"(1, (2, 3)) = (1, (2, 3))", "boolean: True"},
      {"(1, (2, 3)) < (1, (2, 4))", "boolean: True"},
      {"(true, 1) < (false, 2)", "Error: OperationNotDefined"},
      {"(true, 1) = (true, 1)", "boolean: True"},
      {"(1, 2) = (1, true)", "Error: OperationNotDefined"},
  });
}

TEST(Evaluation, Aggregates) {
  Check({
      {"unique values of (3; 1; 3; 2; 3)", "integer with multiplicity: 1; 2; 3"},
      {"multiplicities of unique values of (3; 1; 3; 2; 3)", "integer: 1; 1; 3"},
      {"unique value of (4; 4) + 1", "integer: 5"},
      {"minimum of (5; -2; 7)", "integer: -2"},
      {"maximum of (5; -2; 7)", "integer: 7"},
      {"extrema of (5; -2; 7)", "( integer, integer ): -2, 7"},
      {"extrema of 4", "( integer, integer ): 4, 4"},
      {"minima of (1; 2) whose (it > 5)", "integer:"},
      {"minimum of (1; 2) whose (it > 5)", "Error: ArgumentDoesNotExist"},
      {"unique values of nothings", "Error: OperationNotDefined"},
      {"number of unique values of (1; 1; 2)", "integer: 2"},
      {"maximum of (9223372036854775808; 1 as large integer)", "large integer: 9223372036854775808"},
      {"minimum of (greatest uinteger; 3 as uinteger)", "uinteger: 3"},
  });
}

// More distinct values than fit in the aggregate's own buffer, and a second evaluation of the
// same compiled expression that must start from nothing.
TEST(Evaluation, UniqueValuesOfManyValuesTwice) {
  std::string many, multiplicities;
  for (int round = 0; round < 2; ++round) {
    for (int i = 99; i >= 0; --i) many += (many.empty() ? "" : "; ") + std::to_string(i * 1000003 % 997);
  }
  for (int i = 0; i < 100; ++i) multiplicities += i ? "; 2" : " 2";
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("multiplicities of unique values of (" + many + ")"));
  guard->EndParse();
  for (int run = 0; run < 2; ++run) {
    std::string out;
    for (const void* v = guard->First(); v; v = guard->Next()) {
      out += (out.empty() ? " " : "; ") + ValueText(guard->ResultType(), v);
    }
    EXPECT_EQ(out, multiplicities) << "run " << run;
  }
  EXPECT_EQ(Evaluate("number of unique values of (" + many + ")"), "integer: 100");
}

TEST(Evaluation, LargeIntegersAndUintegers) {
  Check({
      {"9223372036854775808 - 1", "large integer: 9223372036854775807"},
      {"9223372036854775808 as integer", "Error: ArgumentDoesNotExist"},
      {"(-9223372036854775808) as integer", "integer: -9223372036854775808"},
      {"-9223372036854775808 as integer", "Error: ArgumentDoesNotExist"},
      {"greatest large integer + 1", "Error: ArgumentDoesNotExist"},
      {"least large integer - 1", "Error: ArgumentDoesNotExist"},
      {"- least large integer", "Error: ArgumentDoesNotExist"},
      {"least large integer / -1", "Error: ArgumentDoesNotExist"},
      {"(-7 as large integer) / 2", "large integer: -4"},
      {"(7 as large integer) / -2", "large integer: -4"},
      {"(-7 as large integer) / -2", "large integer: 3"},
      {"(-7 as large integer) mod 2", "large integer: 1"},
      {"(7 as large integer) mod -2", "large integer: -1"},
      {"(-7 as large integer) mod -2", "large integer: -1"},
      {"(0 as large integer) * -5", "large integer: 0"},
      {"(10 as large integer) + -1", "large integer: 9"},
      {"(-1 as large integer) = -1", "boolean: True"},
      {"-2 < (-1 as large integer)", "boolean: True"},
      {"bit 0 of (-1 as large integer)", "boolean: True"},
      {"bit 1 of (-1 as large integer)", "boolean: False"},
      {"bit 200 of greatest large integer", "boolean: False"},
      {"(-1) as uinteger", "uinteger: 18446744073709551615"},
      {"-1 as uinteger", "Error: OperationNotDefined"},
      {"greatest uinteger + 1", "uinteger: 0"},
      {"greatest uinteger + (1 as uinteger)", "Error: ArgumentDoesNotExist"},
      {"(5 as uinteger) - (7 as uinteger)", "Error: ArgumentDoesNotExist"},
      {"(5 as uinteger) - 7", "uinteger: 18446744073709551614"},
      {"(5 as uinteger) / 0", "Error: ArgumentDoesNotExist"},
      {"(5 as uinteger) < -1", "boolean: True"},
      {"uinteger (-1)", "Error: ArgumentDoesNotExist"},
      {"(-1 as large integer) as uinteger", "Error: ArgumentDoesNotExist"},
      {"18446744073709551615 as uinteger", "uinteger: 18446744073709551615"},
      {"18446744073709551616 as uinteger", "Error: ArgumentDoesNotExist"},
      {"(18446744073709551615 as uinteger) as integer", "integer: -1"},
      {"(greatest uinteger) as large integer", "large integer: 18446744073709551615"},
      {"bit 63 of greatest uinteger", "boolean: True"},
      {"bit 64 of greatest uinteger", "boolean: False"},
      {"(1; -1; 2) as uinteger", "uinteger: 1; 18446744073709551615; 2"},
      {"(1; 9223372036854775808; 2) as integer", "Error: IncompatibleTypes"},
      {"(1 as large integer; 9223372036854775808; 2 as large integer) as integer", "integer: 1; 2"},
  });
}

TEST(Evaluation, ParseErrors) {
  Check({
      {"(1", "Error: ParsingFailure"},
      {"1)", "Error: ParsingFailure"},
      {"()", "Error: ParsingFailure"},
      {"", "Error: ParsingFailure"},
      {"/* only */  ", "Error: ParsingFailure"},
      {"1 = 2 = 3", "Error: ParsingFailure"},
      {"1 < 2 > 3", "Error: ParsingFailure"},
      {"1 * 2 | 3", "Error: ParsingFailure"},
      {"1, if true then 1 else 2", "Error: ParsingFailure"},
      {"if true then 1", "Error: ParsingFailure"},
      {"1 and", "Error: ParsingFailure"},
      {"1 2", "Error: ParsingFailure"},
      {"1 . 2", "Error: UnexpectedCharacter"},
      {"1 ! 2", "Error: InvalidOperator"},
      {"1 /* open", "Error: UnfinishedCommentError"},
      {"\"abc", "Error: UnfinishedStringConstant"},
  });
}

TEST(Evaluation, NestingIsBounded) {
  const std::size_t n = 1000000;
  std::string nots;
  for (std::size_t i = 0; i < n; ++i) nots += "not ";
  EXPECT_EQ(Evaluate(nots + "true"), "Error: ParsingFailure");
  EXPECT_EQ(Evaluate(std::string(n, '(') + "1" + std::string(n, ')')), "Error: ParsingFailure");
  std::string sum = "1";
  for (std::size_t i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_EQ(Evaluate(sum), "Error: ParsingFailure");
  // Long lists and chains of the sizes machine-written content has still evaluate.
  std::string negations;
  for (int i = 0; i < 3000; ++i) negations += "not ";
  EXPECT_EQ(Evaluate(negations + "true"), "boolean: True");
  std::string list = "number of (0";
  for (int i = 1; i < 3000; ++i) list += "; " + std::to_string(i);
  EXPECT_EQ(Evaluate(list + ") whose (it mod 2 = 0)"), "integer: 1500");
  std::string deep(3000, '(');
  EXPECT_EQ(Evaluate(deep + "7" + std::string(3000, ')')), "integer: 7");
}

}  // namespace
