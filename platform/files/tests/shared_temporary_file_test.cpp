/*
 * Checks how long a temporary file stays on disk when several objects hold it. Copies and assigned
 * objects name the same file, which goes when its last holder is destroyed or assigned over. Inner
 * scopes end the holders, so paths are saved outside and looked up afterwards.
 */
#include "platform/files/shared_temporary_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files/file_error.h"
#include "platform/files/tests/test_root.h"

namespace {

using FileTests::PathExists;

class SharedTemporaryFileTest : public FileTests::ScratchTest {};

TEST_F(SharedTemporaryFileTest, TwoHoldersTwoFiles) {
  FileTests::Root();
  SharedTemporaryFile a;
  SharedTemporaryFile b;
  EXPECT_NE(a.Location().Text(), b.Location().Text());
  std::string name = a.Location().Name().text;
  EXPECT_EQ(name.rfind("vantor", 0), 0u);
  // The prefix takes six characters, which leaves six more to tell one file from another.
  EXPECT_EQ(name.size(), 12u);
  EXPECT_TRUE(PathExists(a.Location().Text()));
}

TEST_F(SharedTemporaryFileTest, LastHolderRemovesTheFile) {
  std::string path;
  {
    SharedTemporaryFile single{FileLocation(dir)};
    path = single.Location().Text();
    EXPECT_TRUE(PathExists(path));
  }
  EXPECT_FALSE(PathExists(path));

  std::string shared;
  {
    SharedTemporaryFile first{FileLocation(dir)};
    shared = first.Location().Text();
    {
      SharedTemporaryFile copy(first);
      EXPECT_EQ(copy.Location().Text(), shared);
    }
    EXPECT_TRUE(PathExists(shared));
  }
  EXPECT_FALSE(PathExists(shared));
}

TEST_F(SharedTemporaryFileTest, AssignmentDropsTheOldFile) {
  std::string aPath, bPath;
  {
    SharedTemporaryFile a{FileLocation(dir)};
    aPath = a.Location().Text();
    {
      SharedTemporaryFile b{FileLocation(dir)};
      bPath = b.Location().Text();
      // b was the sole holder of bPath, so the assignment removes that file at once and not at the
      // end of the scope.
      b = a;
      EXPECT_FALSE(PathExists(bPath));
      EXPECT_EQ(b.Location().Text(), aPath);
    }
    EXPECT_TRUE(PathExists(aPath));
  }
  EXPECT_FALSE(PathExists(aPath));
}

TEST_F(SharedTemporaryFileTest, FileRemovedByOthersAndEmptyFolder) {
  {
    // The file is already gone when its holder ends, so the destructor has to cope with a missing
    // file.
    SharedTemporaryFile gone{FileLocation(dir)};
    ::unlink(gone.Location().Text().c_str());
  }
  EXPECT_THROW(SharedTemporaryFile{FileLocation()}, EmptyFileLocationError);
}

}  // namespace
