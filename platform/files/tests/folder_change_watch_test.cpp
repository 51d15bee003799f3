// The folder watch: readable after a file is written into the folder, quiet otherwise, closed
// when the folder goes away, and unable to watch a folder that does not exist.
#include "platform/files/folder_change_watch.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/tests/test_root.h"

namespace {

using FileTests::ScratchTest;

bool Readable(const FolderChangeWatch& watch, int milliseconds) {
  pollfd entry{watch.Descriptor(), POLLIN, 0};
  return ::poll(&entry, 1, milliseconds) == 1;
}

class FolderChangeWatchTest : public ScratchTest {};

TEST_F(FolderChangeWatchTest, AFileWrittenIntoTheFolderMakesItReadable) {
  FolderChangeWatch watch;
  ASSERT_TRUE(watch.Open(FileLocation(dir)));
  EXPECT_FALSE(Readable(watch, 20));
  FileTests::WriteFile(Path("request.xml"), "<request/>");
  EXPECT_TRUE(Readable(watch, 1000));
  EXPECT_TRUE(watch.Drain());
  EXPECT_FALSE(Readable(watch, 20));
}

TEST_F(FolderChangeWatchTest, AMissingFolderCannotBeWatchedAndARemovedOneEndsTheWatch) {
  FolderChangeWatch watch;
  EXPECT_FALSE(watch.Open(At("absent")));
  EXPECT_FALSE(watch.IsOpen());
  ASSERT_EQ(::mkdir(Path("inner").c_str(), 0700), 0);
  ASSERT_TRUE(watch.Open(At("inner")));
  ASSERT_EQ(::rmdir(Path("inner").c_str()), 0);
  EXPECT_TRUE(Readable(watch, 1000));
  EXPECT_FALSE(watch.Drain());
  EXPECT_FALSE(watch.IsOpen());
}

}  // namespace
