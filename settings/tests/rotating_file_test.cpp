/*
 * Checks on disk how appending and rotating treat a file and its numbered backups. An append
 * compares the size before it writes, so a file may end up past its limit and is moved aside by
 * the next append. A rotation shifts each backup up by one, with 0 the newest, and the tests tell
 * the moved files apart by their contents.
 */
#include "settings/rotating_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "settings/tests/settings_test_support.h"

namespace {

// Looks at the link itself, so a dangling link counts as existing.
bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

}  // namespace

TEST(RotatingFile, BackupsAreNamedByNumberBesideTheFile) {
  const FileLocation file("/var/log/status.txt");
  EXPECT_EQ(RotatingBackupLocation(file, 0).Text(), "/var/log/status.txt.0");
  EXPECT_EQ(RotatingBackupLocation(file, 9).Text(), "/var/log/status.txt.9");
}

TEST(RotatingFile, RotatesOnlyPastTheLimit) {
  TestFolder folder;
  const std::string path = folder.At("/out");
  const FileLocation file(path);
  AppendToRotatingFile(file, 0, "0123456789");
  AppendToRotatingFile(file, 0, "0123456789");
  EXPECT_EQ(ReadWhole(path).size(), 20u);  // limit 0: never rotates
  EXPECT_EQ(RotatingFileSize(file), 20u);

  // The size of 20 is not past 20, so the file grows to 22; the next append finds 22 and rotates.
  AppendToRotatingFile(file, 20, "ab");  // exactly at the limit: appended
  EXPECT_EQ(ReadWhole(path), std::string("01234567890123456789ab"));
  EXPECT_FALSE(Exists(path + ".0"));
  AppendToRotatingFile(file, 20, "new");  // past it: rotated first
  EXPECT_EQ(ReadWhole(path), "new");
  EXPECT_EQ(ReadWhole(path + ".0"), "01234567890123456789ab");
}

TEST(RotatingFile, ARotationShiftsTheBackupsAndKeepsTheirGaps) {
  TestFolder folder;
  const std::string path = folder.At("/log");
  WriteFileStamped(path, "current");
  for (int n = 0; n < 10; ++n) {
    // Each backup holds its old number, which lets the checks below trace where it went.
    if (n != 3) WriteFileStamped(path + "." + std::to_string(n), "backup" + std::to_string(n));
  }
  RotateFile(FileLocation(path));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(ReadWhole(path + ".0"), "current");
  EXPECT_EQ(ReadWhole(path + ".1"), "backup0");
  EXPECT_EQ(ReadWhole(path + ".3"), "backup2");
  EXPECT_FALSE(Exists(path + ".4"));  // the gap moved up with the backups
  EXPECT_EQ(ReadWhole(path + ".5"), "backup4");
  EXPECT_EQ(ReadWhole(path + ".9"), "backup8");  // the old backup 9 is gone
  EXPECT_FALSE(Exists(path + ".10"));
}

TEST(RotatingFile, AMissingFileIsCreatedWithTheUsualMode) {
  TestFolder folder;
  const std::string path = folder.At("/fresh");
  // The umask belongs to the process and affects the mode of new files, so it is fixed for the
  // append and then put back.
  const mode_t saved = ::umask(022);
  AppendToRotatingFile(FileLocation(path), 100, "line\n");
  ::umask(saved);
  struct stat status {};
  ::stat(path.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadWhole(path), "line\n");
  EXPECT_EQ(RotatingFileSize(FileLocation(folder.At("/absent"))), 0u);
  std::filesystem::create_symlink(folder.At("/nowhere"), folder.At("/dangling"));
  EXPECT_EQ(RotatingFileSize(FileLocation(folder.At("/dangling"))), 0u);
}
