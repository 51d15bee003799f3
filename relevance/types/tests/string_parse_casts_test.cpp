// Texts read as integers, large integers, uintegers and booleans, through the casts from
// "string" and the world properties with a string index: the limits, signs, blanks and case;
// the "error" phrase; significant digits of hertz counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/engine/evaluation_errors.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// In Check, text is a whole expression and answer the whole result. In CheckBothWays, text is only
// the characters to be read and answer the bare value, without its type name.
struct Case {
  std::string text;
  std::string answer;
};

// One guard serves the whole table, so an expression that ends in an error is followed by others
// on the same guard. The text is added to the failure message to tell which row failed.
void Check(const std::vector<Case>& cases) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}

// Each text through both the cast and the property; "" as the answer means it does not read.
void CheckBothWays(const char* type, const std::vector<Case>& cases) {
  // For integer, the row "+42" becomes the cast of the quoted text and the property integer with
  // that text as index, both expected to give "integer: 42". The text is put between quotes
  // without escaping, so rows must not contain a quote themselves.
  std::vector<Case> all;
  for (const Case& c : cases) {
    const std::string missing = "Error: ArgumentDoesNotExist";
    const std::string answer = c.answer.empty() ? missing : std::string(type) + ": " + c.answer;
    all.push_back({"\"" + c.text + "\" as " + type, answer});
    all.push_back({std::string(type) + " \"" + c.text + "\"", answer});
  }
  Check(all);
}

// Reading takes an optional sign and decimal digits and nothing else; blanks, a lone sign, "0x10"
// and "1.5" have no value. Besides the first number beyond each limit, 2^64 = 18446744073709551616
// is tried because it would wrap round to 0 in 64-bit arithmetic.
TEST(StringParseCasts, Integer) {
  CheckBothWays("integer", {
                               {"9223372036854775807", "9223372036854775807"},
                               {"-9223372036854775808", "-9223372036854775808"},
                               {"9223372036854775808", ""},
                               {"-9223372036854775809", ""},
                               {"18446744073709551616", ""},
                               {"-0", "0"},
                               {"+42", "42"},
                               {"007", "7"},
                               {"", ""},
                               {"+", ""},
                               {"-", ""},
                               {" 1", ""},
                               {"1 ", ""},
                               {"1 2", ""},
                               {"0x10", ""},
                               {"1.5", ""},
                           });
  // In the plural, an unreadable text is skipped and the rest continue, so "x" simply drops out of
  // the list.
  Check({
      {"(\"12\" as integer) + 1", "integer: 13"},
      {"integers (\"1\"; \"x\"; \"3\")", "integer: 1; 3"},
      {"(5 as string) as integer", "integer: 5"},
  });
}

// The limits are those of a signed 128-bit integer, 2^127 - 1 and -2^127. The value just past 64
// bits, 9223372036854775808, must read here although integer refuses it.
TEST(StringParseCasts, LargeInteger) {
  CheckBothWays("large integer", {
                                     {"170141183460469231731687303715884105727",
                                      "170141183460469231731687303715884105727"},
                                     {"-170141183460469231731687303715884105728",
                                      "-170141183460469231731687303715884105728"},
                                     {"170141183460469231731687303715884105728", ""},
                                     {"-170141183460469231731687303715884105729", ""},
                                     {"9223372036854775808", "9223372036854775808"},
                                     {"+5", "5"},
                                     {"-0", "0"},
                                     {"", ""},
                                     {"-", ""},
                                     {" 5", ""},
                                     {"5x", ""},
                                 });
  // Negative zero must become the ordinary zero: equal to 0 and printed without a sign.
  Check({
      {"\"-0\" as large integer = 0", "boolean: True"},
      {"(\"-0\" as large integer) as string", "string: 0"},
      {"\"-5\" as large integer < -4", "boolean: True"},
  });
}

// Unlike the signed types, a uinteger accepts no sign at all, so "+5" and "-0" are refused even
// though their values would fit. The largest value is 2^64 - 1.
TEST(StringParseCasts, UInteger) {
  CheckBothWays("uinteger", {
                                {"18446744073709551615", "18446744073709551615"},
                                {"18446744073709551616", ""},
                                {"007", "7"},
                                {"0", "0"},
                                {"+5", ""},
                                {"-0", ""},
                                {"-1", ""},
                                {"", ""},
                                {" 5", ""},
                            });
}

// The two words are matched in full and without regard to case.
TEST(StringParseCasts, Boolean) {
  Check({
      {"\"TRUE\" as boolean", "boolean: True"},
      {"\"True\" as boolean", "boolean: True"},
      {"\"tRuE\" as boolean", "boolean: True"},
      {"\"FALSE\" as boolean", "boolean: False"},
      {"\"false\" as boolean", "boolean: False"},
      {"boolean \"True\"", "boolean: True"},
      {"boolean \"fAlSe\"", "boolean: False"},
      {"(true as string) as boolean", "boolean: True"},
  });
  // Near misses: the empty text, other words for true, a blank on either side, extra letters and a
  // word cut short. Both forms fail on them, and "exists" turns that failure into False.
  for (const char* text : {"", "yes", "1", "true ", " true", "truefalse", "tru"}) {
    Check({{std::string("\"") + text + "\" as boolean", "Error: ArgumentDoesNotExist"},
           {std::string("boolean \"") + text + "\"", "Error: ArgumentDoesNotExist"},
           {std::string("exists boolean \"") + text + "\"", "boolean: False"}});
  }
  Check({{"booleans (\"true\"; \"no\"; \"FALSE\")", "boolean: True; False"}});
}

// Evaluating "error" raises an error, in the plural too, and this one is not skipped as an
// unreadable text is. In an "if" only the chosen branch is evaluated, so the error in the other
// branch never appears.
TEST(StringParseCasts, UserError) {
  Check({
      {"error \"disk full\"", "Error: UserDefinedInspectionError"},
      {"errors \"disk full\"", "Error: UserDefinedInspectionError"},
      {"if true then 1 else error \"x\"", "integer: 1"},
  });
  // Evaluate's answer shows only the kind of error, so the guard is driven by hand to reach the
  // message. Parsing stays outside the try block: the phrase has to parse without fault, and the
  // error must come from First.
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("error \"disk full\""));
  guard->EndParse();
  try {
    guard->First();
    FAIL() << "no error raised";
  } catch (const UserDefinedInspectionError& e) {
    EXPECT_EQ(e.Message().ToStdString(), "disk full");
  }
}

// Rounds to the given number of leading digits, with halves going away from zero: 1250 to two
// digits is 1300, and -12500 is -13000. The unit is applied first, so 2556 mhz is 2556000000 hertz
// and becomes 3000000000. A negative count has no value, nor has 4294967296 (2^32), which would
// turn into 0 if cut to 32 bits.
TEST(StringParseCasts, SignificantDigitsOfHertz) {
  Check({
      {"(significant digits 2 of (12345 * hz)) as string", "string: 12000 hertz"},
      {"(significant digits 2 of (-12500 * hz)) as string", "string: -13000 hertz"},
      {"(significant digits 3 of (2400000000 * hz)) as string", "string: 2400000000 hertz"},
      {"(significant digits 1 of (2556 * mhz)) as string", "string: 3000000000 hertz"},
      {"significant digits 2 of (1250 * hz) = 1300 * hz", "boolean: True"},
      {"significant digits (-1) of hz", "Error: ArgumentDoesNotExist"},
      {"significant digits 4294967296 of hz", "Error: ArgumentDoesNotExist"},
  });
}

}  // namespace
