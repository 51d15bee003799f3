/*
 * Checks GetCurrentDirectory and ScopedWorkingDirectory by really moving the test process between
 * folders. The working directory belongs to the whole process, so each test starts with a KeepCwd
 * that puts it back. Results are compared with Cwd, which asks std::filesystem instead of the code
 * under test.
 */
#include "settings/working_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/file_error.h"
#include "settings/tests/settings_test_support.h"

namespace {

std::string Cwd() { return std::filesystem::current_path().string(); }

// Puts the test binary's working directory back whatever a test did.
struct KeepCwd {
  KeepCwd() : saved(Cwd()) {}
  // Declared first in a test, this runs last, after the ScopedWorkingDirectory has made its own
  // return.
  ~KeepCwd() { std::filesystem::current_path(saved); }
  std::string saved;
};

}  // namespace

TEST(ScopedWorkingDirectory, ChangesInAndBackOut) {
  KeepCwd keep;
  TestFolder folder;
  EXPECT_EQ(GetCurrentDirectory().Text(), Cwd());
  {
    ScopedWorkingDirectory scoped{FileLocation(folder.Path())};
    // The system reports the directory with symbolic links resolved, so the folder's path must be
    // resolved before comparing.
    EXPECT_EQ(Cwd(), std::filesystem::canonical(folder.Path()).string());
    EXPECT_EQ(scoped.Remembered().Text(), keep.saved);
  }
  EXPECT_EQ(Cwd(), keep.saved);
  {
    ScopedWorkingDirectory nothing{FileLocation()};
    EXPECT_TRUE(nothing.Remembered().IsEmpty());
    EXPECT_EQ(Cwd(), keep.saved);
  }
  EXPECT_EQ(Cwd(), keep.saved);
}

TEST(ScopedWorkingDirectory, RestoreReturnsOnceOnly) {
  KeepCwd keep;
  TestFolder folder;
  std::filesystem::create_directory(folder.At("/inner"));
  ScopedWorkingDirectory scoped{FileLocation(folder.Path())};
  scoped.Restore();
  EXPECT_EQ(Cwd(), keep.saved);
  // Moving elsewhere makes a second return visible: if Restore still remembered the old directory,
  // the process would leave "inner".
  std::filesystem::current_path(folder.At("/inner"));
  scoped.Restore();
  EXPECT_EQ(Cwd(), std::filesystem::canonical(folder.At("/inner")).string());
}

TEST(ScopedWorkingDirectory, AFolderThatCannotBeEnteredIsReported) {
  KeepCwd keep;
  EXPECT_THROW(ScopedWorkingDirectory{FileLocation("/nonexistent/folder")}, FileIOError);
  EXPECT_EQ(Cwd(), keep.saved);
}

// A path over 1100 bytes does not fit the 1024-byte buffer, so nothing is remembered and the
// process stays in the scoped folder afterwards.
TEST(ScopedWorkingDirectory, AVeryLongCurrentDirectoryIsNotRemembered) {
  KeepCwd keep;
  TestFolder folder;
  std::string deep = folder.Path();
  while (deep.size() <= 1100) deep += "/" + std::string(100, 'd');
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  EXPECT_TRUE(GetCurrentDirectory().IsEmpty());
  {
    ScopedWorkingDirectory scoped{FileLocation(folder.Path())};
    EXPECT_TRUE(scoped.Remembered().IsEmpty());
  }
  EXPECT_EQ(Cwd(), std::filesystem::canonical(folder.Path()).string());
}
