// Tuples cast to "string": components in the tuple text form, nested tuples and texts with
// commas or parentheses wrapped so they read back, plural tuples, types made by the build,
// and tuples whose components have no string cast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/tuple_text.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

struct Case {
  const char* text;
  std::string answer;
};

TEST(TupleStringCast, ComponentsInTheTupleTextForm) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : std::vector<Case>{
           {"(1, 2) as string", "string: 1, 2"},
           {"(1, \"a\", true) as string", "string: 1, a, True"},
           {"(\"a\", \"b, c\") as string", "string: a, ( b, c )"},
           {"(\"b, c\", \"a\") as string", "string: ( b, c ), a"},
           {"(1, (2, 3)) as string", "string: 1, ( 2, 3 )"},
           {"((1, 2), 3) as string", "string: ( 1, 2 ), 3"},
           {"(\"(x\", \"y)\", \"(z)\") as string", "string: ( (x )), (( y) ), ( (z) )"},
           {"(\"\", \"a\") as string", "string: , a"},
           {"(\"e%cc%81\", 1) as string", "string: \xc3\xa9, 1"},
           {"((1; 2), (\"a\"; \"b\")) as string", "string: 1, a; 1, b; 2, a; 2, b"},
           {"(1, nothing) as string", "string:"},
           {"extrema of (5; -2; 7) as string", "string: -2, 7"},
           {"(1, 2) as string = \"1, 2\"", "boolean: True"},
       }) {
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
}

TEST(TupleStringCast, TextsReadBackAsTheComponents) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  const std::string answer = Evaluate(*guard, "(\"a, (b\", (\"c)\", \"d\"), \"\") as string");
  ASSERT_EQ(answer.rfind("string: ", 0), 0u) << answer;
  const std::string text = answer.substr(8);
  std::vector<std::string> items;
  TupleStringCursor cursor = TupleStringCursor::FromText(UText(text));
  for (int i = 0; i < 3; ++i, cursor.Next()) items.push_back(cursor.Item().ToStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"a, (b", "(( c) ), d", ""}));
}

TEST(TupleStringCast, NoCastWithoutComponentCasts) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  EXPECT_EQ(Evaluate(*guard, "(1, undefined) as string"), "Error: OperationNotDefined");
}

// A component text that depends on the local time zone keeps the tuple's text from being
// cached as if it depended on nothing.
TEST(TupleStringCast, KeyFollowsTheComponentCasts) {
  TypeRegistry& registry = EngineContext::Current().Registry();
  const UText string("string");
  const TypeInfo* integers = registry.FindType(UText("( integer, integer, integer )"));
  ASSERT_NE(integers, nullptr);
  EXPECT_EQ(registry.FindCast(integers, string).key, registry.FindCast(registry.IntegerType(), string).key);
  const TypeInfo* timed = registry.FindType(UText("( time, integer )"));
  ASSERT_NE(timed, nullptr);
  EXPECT_EQ(registry.FindCast(timed, string).key, nullptr);
  const TypeInfo* times = registry.FindType(UText("( time, time )"));
  EXPECT_EQ(registry.FindCast(times, string).key, registry.FindCast(registry.FindType(UText("time")), string).key);
  EXPECT_NE(registry.FindCast(times, string).key, nullptr);
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  // The time's own text (in the local zone) holds ", ", so it is wrapped.
  const std::string time = Evaluate(*guard, "\"1 Jan 2020 00:00:00 +0000\" as time as string").substr(8);
  ASSERT_NE(time.find(", "), std::string::npos) << time;
  EXPECT_EQ(Evaluate(*guard, "(\"1 Jan 2020 00:00:00 +0000\" as time, 1) as string"),
            "string: ( " + time + " ), 1");
}

}  // namespace
