// The "primary language" type: its cast to the English name, codes without a name, and the
// code's part in the keys of cached results.
#include <gtest/gtest.h>

#include "inspectors/general/primary_language.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// "test language "xx"" makes a value of any code; "current test language" one of `current`,
// which the tests change between evaluations.
std::string current = "en";

int FromText(void* result, void* code, void*, void*, void*) {
  PrimaryLanguage::Make(result, StringValueBytes(code));
  return 1;
}
int Current(void* result, void*, void*, void*, void*) {
  PrimaryLanguage::Make(result, UText(current));
  return 1;
}

struct TestLanguageProperties {
  StaticRegistrations<0, 2> r;
  TestLanguageProperties() {
    r.Property("test language", "test languages", "string", "", "primary language", FromText);
    // Without a key callback its values are folded in: the language type's own key.
    r.Property("current test language", "current test languages", "", "", "primary language", Current, nullptr,
               nullptr);
  }
};
const TestLanguageProperties testLanguageProperties;

TEST(PrimaryLanguageType, CastNamesTheLanguage) {
  CheckAnswers({
      {"(test language \"en\") as string", "string: English"},
      {"(test language \"de\") as string", "string: German"},
      {"(test language \"iw\") as string", "string: Hebrew"},
      // A long code keeps more than its inline storage; only its first two letters count.
      {"(test language \"en" + std::string(100, 'x') + "\") as string", "string: English"},
  });
}

TEST(PrimaryLanguageType, CodesWithoutANameAreNoValue) {
  for (const char* code : {"zz", "us", "", "e", "1a"}) {
    EXPECT_EQ(Evaluate("exists (test language \"" + std::string(code) + "\") as string"), "boolean: False") << code;
  }
}

TEST(PrimaryLanguageType, CachedResultsDifferByCode) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("current test language as string"));
  guard->EndParse();
  current = "en";
  EvaluationPath path;
  ASSERT_NE(guard->FirstWithPath(path), nullptr);
  ASSERT_TRUE(path.IsUsable());
  EXPECT_TRUE(guard->StillHolds(path));
  current = "fr";
  EXPECT_FALSE(guard->StillHolds(path));
  current = "en";
  EXPECT_TRUE(guard->StillHolds(path));
}

}  // namespace
