// Exhausted memory raises the agent's own failure class once the handler is installed.
#include "platform/memory/memory_full.h"

#include <gtest/gtest.h>

#include <string>

TEST(MemoryFull, InstalledHandlerRaisesMemoryFullError) {
  const std::new_handler before = std::get_new_handler();
  InstallNewHandler();
  const std::new_handler installed = std::get_new_handler();
  ASSERT_NE(installed, nullptr);
  // The allocator calls the handler when it finds no memory; what the handler raises is what
  // every failed allocation raises.
  try {
    installed();
    FAIL() << "the handler returned";
  } catch (const std::bad_alloc& failure) {
    EXPECT_NE(dynamic_cast<const MemoryFullError*>(&failure), nullptr);
    EXPECT_STREQ(failure.what(), "MemoryFullError");
  }
  std::set_new_handler(before);
}
