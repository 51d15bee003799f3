// C streams on file locations: reading, writing and the errno of a failed open.
#include "data/system/c_file_streams.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "data/system/tests/scratch_tree.h"

TEST(CFileStreams, OpensWritesReadsAndReportsFailure) {
  ScratchTree tree;
  const FileLocation location(tree.At("f.txt"));
  std::FILE* out = OpenFile(location, "w");
  ASSERT_NE(out, nullptr);
  std::fputs("line one\n", out);
  CloseFile(out);
  std::FILE* in = OpenFile(location, "r");
  ASSERT_NE(in, nullptr);
  char buffer[64] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, in), nullptr);
  EXPECT_STREQ(buffer, "line one\n");
  CloseFile(in);

  errno = 0;
  EXPECT_EQ(OpenFile(FileLocation(tree.At("missing/f")), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  CloseFile(nullptr);
}
