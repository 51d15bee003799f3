// Value texts of types without a writer of their own come from their "string" cast, also as
// tuple components; a value the cast cannot write keeps its type name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"

namespace {

struct Case {
  const char* text;
  const char* answer;
};

TEST(ValueText, TypesWithoutAWriterUseTheirStringCast) {
  const std::vector<Case> cases{
      {"version \"1.2.3\"", "version: 1.2.3"},
      {"floating point \"12.50\"", "floating point: 12.50"},
      {"(floating point \"0.5\"; floating point \"1e23\")", "floating point: 0.5; 1.0e+23"},
      {"floating point \"1e16\"", "floating point: <floating point>"},
      {"month 3", "month: March"},
      {"day", "time interval: 1 day"},
      {"(version \"2.0\", 3, floating point \"1.5\")", "( version, integer, floating point ): 2.0, 3, 1.5"},
      {"\"21 Dec 2026\" as date", "date: Mon, 21 Dec 2026"},
  };
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}

}  // namespace
