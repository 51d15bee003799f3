// A file's registrations stay for the life of the process and leave nothing to run at its
// end; scoped ones are withdrawn, last first, and leave the lists as they found them.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "relevance/engine/engine_context.h"
#include "relevance/types/static_registrations.h"

namespace {

struct FileHolder {
  StaticRegistrations<2, 5> r;
};

int Eight(void* result, void*, void*, void*, void*) {
  *static_cast<std::int64_t*>(result) = 8;
  return 1;
}

TEST(StaticRegistrations, AFileHolderNeedsNoExitHandler) {
  static_assert(std::is_trivially_destructible_v<FileHolder>);
  static_assert(!std::is_trivially_destructible_v<ScopedRegistrations<2, 5>>);
}

TEST(StaticRegistrations, ScopedOnesAreWithdrawnWithTheirScope) {
  TypeRegistry& lists = EngineContext::Default().Lists();
  const std::size_t types = lists.Types().Count();
  const std::size_t properties = lists.Properties().Count();
  const std::size_t casts = lists.Casts().Count();
  {
    ScopedRegistrations<1, 2> r;
    r.Type("scoped probe", sizeof(std::int64_t), nullptr, nullptr);
    r.Property("scoped eight", "scoped eights", "", "", "scoped probe", Eight);
    r.Cast("integer", "scoped probe", "integer", nullptr);
    const TypeRegistry& registry = EngineContext::Default().Registry();
    const TypeInfo* probe = registry.FindType(UText("scoped probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(registry.FindProperty(registry.WorldType(), UText("scoped eight"), registry.WorldType()).record->resultType,
              probe);
  }
  EXPECT_EQ(lists.Types().Count(), types);
  EXPECT_EQ(lists.Properties().Count(), properties);
  EXPECT_EQ(lists.Casts().Count(), casts);
  EXPECT_EQ(EngineContext::Default().Registry().FindType(UText("scoped probe")), nullptr);
}

}  // namespace
