// The usage instance list: matching ignoring case, the adjustments, and memory from the
// owner's resource only.
#include <gtest/gtest.h>

#include <array>
#include <memory_resource>

#include "inspectors/os/usage_instance_list.h"

namespace {

int Length(const UsageInstanceList& list) {
  int n = 0;
  for (UsageInstance* i = list.Head(); i; i = i->next) ++n;
  return n;
}

}  // namespace

TEST(UsageInstanceList, AddKeepsTheFirstOfInstancesDifferingInCase) {
  UsageInstanceList list;
  list.Add(UText("/usr/bin/Vi"), UText("vi"), 7, 3);
  list.Add(UText("/USR/BIN/vi"), UText("VI"), 7, 9);
  ASSERT_EQ(Length(list), 1);
  EXPECT_EQ(list.Head()->count, 3);
  // Another key, or an empty against a non-empty text, is another instance; the newest is first.
  list.Add(UText("/usr/bin/vi"), UText("vi"), 8, 1);
  list.Add(UText(""), UText("vi"), 7, 1);
  list.Add(UText(""), UText("vi"), 7, 5);
  EXPECT_EQ(Length(list), 3);
  EXPECT_EQ(list.Head()->second, "");
  EXPECT_EQ(list.Head()->count, 1);
}

TEST(UsageInstanceList, Adjustments) {
  UsageInstanceList list;
  EXPECT_EQ(list.Adjust(UsageAdjustment::Decrement, UText("a"), UText("b"), 1), nullptr);
  EXPECT_EQ(list.Head(), nullptr);

  UsageInstance* made = list.Adjust(UsageAdjustment::Other, UText("a"), UText("b"), 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->count, 1);
  EXPECT_EQ(list.Adjust(UsageAdjustment::Increment, UText("A"), UText("B"), 1), made);
  EXPECT_EQ(made->count, 2);
  EXPECT_EQ(list.Adjust(UsageAdjustment::Decrement, UText("a"), UText("b"), 1), made);
  EXPECT_EQ(list.Adjust(UsageAdjustment::Other, UText("a"), UText("b"), 1), made);
  EXPECT_EQ(made->count, 0);
  // At 0 the count stays and nothing is returned.
  EXPECT_EQ(list.Adjust(UsageAdjustment::Other, UText("a"), UText("b"), 1), nullptr);
  EXPECT_EQ(made->count, 0);
  EXPECT_EQ(Length(list), 1);
  // Increment without a match makes the instance with count 1.
  UsageInstance* other = list.Adjust(UsageAdjustment::Increment, UText("c"), UText(""), 1);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->count, 1);
  EXPECT_EQ(list.Head(), other);
}

TEST(UsageInstanceList, MemoryComesFromTheOwnerAndGoesBack) {
  static std::array<std::byte, 1 << 18> arena;
  std::pmr::monotonic_buffer_resource buffer(arena.data(), arena.size(), std::pmr::null_memory_resource());
  std::pmr::unsynchronized_pool_resource pool(&buffer);
  UsageScanState state(&pool);
  // Nothing may fall back to the default resource.
  std::pmr::memory_resource* previous = std::pmr::set_default_resource(std::pmr::null_memory_resource());
  // Texts beyond any inline capacity must come from the arena too.
  const std::string longText(200, 'x');
  state.instances.Add(UText(longText), UText("p"), 1, 4);
  state.instances.Add(UText("q"), UText("p"), 2, 5);
  state.StartScan(100);
  EXPECT_EQ(state.cursor, state.instances.Head());
  EXPECT_EQ(state.mode, 1);
  EXPECT_TRUE(state.firstTimeSet);
  EXPECT_FALSE(state.secondTimeSet);
  state.StartRescan(200);
  EXPECT_EQ(state.mode, 2);
  EXPECT_EQ(state.firstTime, 200);
  EXPECT_EQ(state.secondTime, 200);
  state.Restart(5, 6);
  EXPECT_EQ(state.cursor, nullptr);
  for (UsageInstance* i = state.instances.Head(); i; i = i->next) EXPECT_EQ(i->count, 0);
  EXPECT_EQ(state.firstTime, 5);
  EXPECT_EQ(state.secondTime, 6);
  state.instances.Clear();
  EXPECT_EQ(state.instances.Head(), nullptr);
  std::pmr::set_default_resource(previous);
}
