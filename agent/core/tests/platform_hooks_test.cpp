/*
 * Calls the pass-through hooks, the counter and the replaceable removal handler directly; each
 * hook must return the pointer it was given.
 */
#include "agent/core/platform_hooks.h"

#include <gtest/gtest.h>

namespace {

std::uint64_t removed = 0;

TEST(PlatformHooks, HooksHandTheirArgumentBackAndTheCounterCounts) {
  int value = 0;
  void* arg = &value;
  using Hook = void* (*)(void*);
  const Hook hooks[] = {PlatformNoOp::SiteEvaluationStep, MastheadReplacementHook, GatherStepHook, ReturnArgument,
                        GatherCallbackPassThrough, ContentItemHook, SiteLoadHook};
  for (Hook hook : hooks) EXPECT_EQ(hook(arg), arg);
  EXPECT_EQ(OnSiteCreated(arg, nullptr), arg);
  const std::uint32_t before = SiteCounter::Value();
  EXPECT_EQ(SiteCounter::Bump(arg), arg);
  EXPECT_EQ(SiteCounter::Bump(nullptr), nullptr);
  EXPECT_EQ(SiteCounter::Value(), before + 2);
  EXPECT_FALSE(StopRequested());

  // This test has installed no handler yet, so the call only has to return.
  RemoveActionById(1, 2);
  InstallRemoveActionById([](std::uint64_t id) { removed = id; });
  RemoveActionById(1, 5);
  // The two halves are joined high word first: 1 * 4294967296 + 5 = 4294967301.
  EXPECT_EQ(removed, 4294967301u);
  InstallRemoveActionById(nullptr);
}

}  // namespace
