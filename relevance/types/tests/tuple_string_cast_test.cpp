// Tuples cast to "string": components in the tuple text form, nested tuples and texts with
// commas or parentheses wrapped so they read back, plural tuples, types made by the build,
// and tuples whose components have no string cast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
