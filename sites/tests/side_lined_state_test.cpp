#include <gtest/gtest.h>

#include <string>

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/cache_key.h"
#include "sites/site_content.h"

namespace {

// The evaluation path of a real guard, drained to its end.
EvaluationPath PathOf(const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText(text));
  guard->EndParse();
  EvaluationPath path;
  for (const void* value = guard->FirstWithPath(path); value && guard->IsPlural(); value = guard->NextWithPath(path)) {
  }
  return path;
}

// The same path with a stamp that no longer matches its key.
EvaluationPath Outdated(EvaluationPath path) {
  path.stamp = CacheKey::Stamp(path.keyFlags, path.keySum) + 1;
  return path;
}

}  // namespace

TEST(SideLinedState, AddKeepsThreeDistinctStampsAndTestsThemAll) {
  const EvaluationPath first = PathOf("if 1 < 2 then 3 else 4");
  const EvaluationPath second = PathOf("number of (1; 2; 3) whose (it > 1)");
  const EvaluationPath third = PathOf("exists (\"a\"; \"b\") whose (it = \"b\")");
  ASSERT_TRUE(first.IsUsable() && second.IsUsable() && third.IsUsable());

  SideLinedState state;
  EXPECT_FALSE(state.StillHolds(nullptr)) << "an empty state holds nothing";
  state.Add(SideLinedState::FromPath(first));
  state.Add(SideLinedState::FromPath(first));
  EXPECT_EQ(state.Count(), 1u) << "an equal stamp is kept once";
  state.Add(SideLinedState::FromPath(second));
  state.Add(SideLinedState::FromPath(third));
  EXPECT_TRUE(state.StillHolds(nullptr));
  EXPECT_THROW(state.Add(SideLinedState::FromPath(Outdated(first))), SideLinedStateTooManyFingerprints);
  EXPECT_NO_THROW(state.Add(SideLinedState::FromPath(second))) << "a held one is no fourth";
  EXPECT_EQ(SideLinedState::ToPath(state.At(1)).stamp, second.stamp);
  EXPECT_THROW(state.At(3), SideLinedStateBadIndex);

  SideLinedState changed;
  changed.Add(SideLinedState::FromPath(first));
  changed.Add(SideLinedState::FromPath(Outdated(second)));
  EXPECT_FALSE(changed.StillHolds(nullptr)) << "one stamp that no longer holds is enough";
  changed.Clear();
  EXPECT_FALSE(changed.StillHolds(nullptr));
}
