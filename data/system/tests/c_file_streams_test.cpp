// C streams on file locations: reading, the errno of a failed open, and nothing but a regular
// file (a FIFO in a file's place is refused rather than waited on).
#include "data/system/c_file_streams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "data/system/tests/scratch_tree.h"

TEST(CFileStreams, ReadsAndReportsFailure) {
  ScratchTree tree;
  const FileLocation location(tree.At("f.txt"));
  std::ofstream(location.NativePath()) << "line one\n";
  std::FILE* in = OpenFileForReading(location);
  ASSERT_NE(in, nullptr);
  char buffer[64] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, in), nullptr);
  EXPECT_STREQ(buffer, "line one\n");
  CloseFile(in);

  errno = 0;
  EXPECT_EQ(OpenFileForReading(FileLocation(tree.At("missing/f"))), nullptr);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(::mkfifo(tree.At("fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenFileForReading(FileLocation(tree.At("fifo"))), nullptr);
  EXPECT_EQ(OpenFileForReading(FileLocation(tree.At(""))), nullptr) << "a folder is no file to read";
  CloseFile(nullptr);
}
