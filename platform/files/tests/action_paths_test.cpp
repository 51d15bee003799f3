// The named paths' face, as the agent's reports and archive extraction use it: report copies into
// private folders made exclusively, never through a link, and an extract's files below its
// destination, never carried out of it by a link.
#include "platform/files/action_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files/file_error.h"
#include "platform/files/file_streams.h"
#include "platform/files/tests/test_root.h"

namespace {

namespace fs = std::filesystem;
using FileTests::ModeOf;
using FileTests::ReadFile;
using FileTests::WriteFile;

class ActionPathsTest : public FileTests::ScratchTest {};

TEST_F(ActionPathsTest, APrivateFolderIsMadeWithItsAncestorsAndNeverThroughALink) {
  const ::mode_t before = ::umask(0);
  EXPECT_TRUE(ActionPaths::MakePrivateFolder(At("copies/of/reports")));
  ::umask(before);
  EXPECT_EQ(ModeOf(Path("copies/of/reports")), 0700u);
  EXPECT_EQ(ModeOf(Path("copies")), 0700u);
  EXPECT_TRUE(ActionPaths::MakePrivateFolder(At("copies/of/reports"))) << "one that stands is taken";
  fs::create_directories(Path("elsewhere"));
  fs::create_directory_symlink(Path("elsewhere"), Path("linked"));
  EXPECT_FALSE(ActionPaths::MakePrivateFolder(At("linked")));
  WriteFile(Path("file"), "x");
  EXPECT_FALSE(ActionPaths::MakePrivateFolder(At("file")));
}

TEST_F(ActionPathsTest, AnExclusiveFileHasItsModeAndNeverFollowsALink) {
  const ::mode_t before = ::umask(0);
  const int fd = ActionPaths::CreateExclusive(At("copy"), 0600);
  ::umask(before);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(ModeOf(Path("copy")), 0600u);
  EXPECT_EQ(ActionPaths::CreateExclusive(At("copy"), 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  WriteFile(Path("target"), "kept");
  fs::create_symlink(Path("target"), Path("link"));
  EXPECT_EQ(ActionPaths::CreateExclusive(At("link"), 0600), -1);
  EXPECT_EQ(ReadFile(Path("target")), "kept");
  // The link goes as a link; the file it named stays.
  EXPECT_TRUE(ActionPaths::RemoveFile(At("link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("link"))));
  EXPECT_EQ(ReadFile(Path("target")), "kept");
  EXPECT_TRUE(ActionPaths::RemoveFile(At("link"))) << "nothing there is removed already";
  const FileLocation unique = ActionPaths::UniqueFileIn(FileLocation(dir), UText("upl"));
  EXPECT_EQ(unique.Name().text.rfind("upl", 0), 0u);
  EXPECT_EQ(ModeOf(unique.NativePath()), 0600u);
}

TEST_F(ActionPathsTest, AnEntryBelowTheDestinationIsWrittenThereAlone) {
  fs::create_directories(Path("dest"));
  ActionPaths::MakeFolderBelow(At("dest"), {"tree", "inner"});
  EXPECT_TRUE(fs::is_directory(Path("dest/tree/inner")));
  {
    UnixPlatform::FileWritingPath file;
    ActionPaths::CreateFileBelow(At("dest"), {"tree", "inner", "data"}, At("dest/tree/inner/data"), file);
    FileWriter(file, 0).WriteBytes(UText("entry"));
  }
  EXPECT_EQ(ReadFile(Path("dest/tree/inner/data")), "entry");
  // A link at the entry's name is replaced, a linked folder on the way refused: nothing outside.
  WriteFile(Path("outside"), "kept");
  fs::create_symlink(Path("outside"), Path("dest/tree/named"));
  {
    UnixPlatform::FileWritingPath file;
    ActionPaths::CreateFileBelow(At("dest"), {"tree", "named"}, At("dest/tree/named"), file);
    FileWriter(file, 0).WriteBytes(UText("entry"));
  }
  EXPECT_EQ(ReadFile(Path("outside")), "kept");
  EXPECT_EQ(ReadFile(Path("dest/tree/named")), "entry");
  fs::create_directories(Path("away"));
  fs::create_directory_symlink(Path("away"), Path("dest/hop"));
  UnixPlatform::FileWritingPath file;
  EXPECT_THROW(ActionPaths::CreateFileBelow(At("dest"), {"hop", "file"}, At("dest/hop/file"), file), FileIOError);
  EXPECT_FALSE(fs::exists(Path("away/file")));
}

}  // namespace
