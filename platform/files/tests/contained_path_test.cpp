/*
 * Runs one table of path spellings through ResolveContainedPath; each must come out at or below
 * /b.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/files/contained_path.h"

namespace {

TEST(ResolveContainedPath, NeverLeavesTheBase) {
  const FileLocation base("/b");
  // Backslashes part names as slashes do, a NUL ends the path, and ".." at the base stays there:
  // "../../x" gives /b/x.
  const struct {
    std::string path;
    const char* expected;
  } cases[] = {
      {"a/./c", "/b/a/c"},          {"../../x", "/b/x"},       {"a\\..\\..\\y", "/b/y"}, {"//a//", "/b/a"},
      {std::string("a\0/etc", 6), "/b/a"}, {"", "/b"},        {std::string("\0a", 2), "/b"},
      {"a/b/../../..", "/b"},       {"x/../y\\z", "/b/y/z"},   {"/etc/passwd", "/b/etc/passwd"},
      {"...", "/b/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveContainedPath(base, UText(c.path)).Text(), c.expected) << c.path;
}

}  // namespace
