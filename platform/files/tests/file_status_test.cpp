/*
 * Checks how the status of a path is read, told apart and compared, and how a modification time is
 * set from it. LStat reports trouble as an errno value and sorts what it found into a kind, while
 * FileEntry raises for a path it cannot read. Times go in and out as microseconds, though setting
 * one keeps whole seconds. The retried form of setting is run with recorded pauses and a counting
 * log, so its attempts can be checked one by one. The last test compares free disk space with what
 * Python reports.
 */
#include "platform/files/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <string>

#include "platform/files/file_error.h"
#include "platform/files/tests/test_root.h"
#include "testsupport/peer.h"

namespace {

using FileTests::ScratchTest;

class FileStatusTest : public ScratchTest {};

TEST_F(FileStatusTest, KindsOfWhatIsThere) {
  FileTests::WriteFile(Path("file"), "x");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("folder", Path("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);

  FileStatus s;
  // One status object serves all the calls, so each must replace the kind the call before it left.
  EXPECT_EQ(FileStatus::LStat(s, At("none")), ENOENT);
  EXPECT_EQ(s.kind, FileStatus::Absent);
  // A dangling link gives the same ENOENT as a missing name; the kind alone tells them apart.
  EXPECT_EQ(FileStatus::LStat(s, At("dangling")), ENOENT);
  EXPECT_EQ(s.kind, FileStatus::DanglingLink);
  EXPECT_FALSE(s.ShowsFolder());
  EXPECT_EQ(FileStatus::LStat(s, At("to-folder")), 0);
  EXPECT_EQ(s.kind, FileStatus::Link);
  EXPECT_TRUE(s.ShowsFolder());
  // For a link both sides are kept: link holds the status of the link itself, while ShowsFolder
  // answers for what it leads to.
  EXPECT_TRUE(S_ISLNK(s.link.st_mode));
  EXPECT_EQ(FileStatus::LStat(s, At("file")), 0);
  EXPECT_EQ(s.kind, FileStatus::Plain);
  EXPECT_TRUE(s.ShowsRegularFile());

  EXPECT_TRUE(At("to-folder").IsDirectory());
  EXPECT_FALSE(At("dangling").IsDirectory());
  // A name with nothing at it raises, where the dangling link above answers false.
  EXPECT_THROW(At("none").IsDirectory(), InvalidStats);
  EXPECT_TRUE(At("file").IsRegularFile());
  EXPECT_FALSE(At("folder").IsRegularFile());
  EXPECT_FALSE(At("dangling").IsRegularFile());
  EXPECT_THROW(At("none").IsRegularFile(), InvalidStats);
}

TEST_F(FileStatusTest, EqualsAndTimes) {
  // Two statuses that were never filled do not count as equal, so "nothing known" is not taken for
  // "unchanged".
  EXPECT_FALSE(FileStatus::Equals(FileStatus(), FileStatus()));
  FileTests::WriteFile(Path("f"), "x");
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(Path("f").c_str(), times), 0);
  FileStatus a, b;
  FileStatus::LStat(a, At("f"));
  FileStatus::LStat(b, At("f"));
  EXPECT_TRUE(FileStatus::Equals(a, b));
  // 1000000000 seconds times 1000000 microseconds gives 10^15.
  EXPECT_EQ(a.ModificationTime(), 1000000000000000LL);
}

TEST_F(FileStatusTest, EntryRaisesForWhatCannotBeRead) {
  EXPECT_THROW(FileEntry(At("none")), FileNotFoundError);
  ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
  EXPECT_THROW(FileEntry(At("dangling")), FileNotFoundError);
  FileTests::WriteFile(Path("f"), "");
  EXPECT_NO_THROW(FileEntry(At("f")));
}

TEST_F(FileStatusTest, SetModificationTimeKeepsWholeSeconds) {
  FileTests::WriteFile(Path("f"), "x");
  struct timeval times[2] = {{500, 700000}, {600, 0}};
  ASSERT_EQ(::utimes(Path("f").c_str(), times), 0);
  FileEntry entry(At("f"));
  // 1900000 microseconds is 1.9 seconds and is cut to 1, not rounded to 2. The access time stays
  // at 500 but loses its 0.7 seconds as well.
  entry.SetModificationTime(1900000);
  struct stat after;
  ASSERT_EQ(::stat(Path("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, 1);
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  EXPECT_EQ(after.st_atime, 500);
  EXPECT_EQ(after.st_atim.tv_nsec, 0);
}

TEST_F(FileStatusTest, SetModificationTimeOfMissingFile) {
  FileTests::WriteFile(Path("f"), "x");
  // The entry is built while the file exists, so the exception below comes from setting the time
  // and not from the constructor.
  FileEntry entry(At("f"));
  ::unlink(Path("f").c_str());
  EXPECT_THROW(entry.SetModificationTime(0), FileNotFoundError);
}

TEST_F(FileStatusTest, RetriedSetModificationTimeOnAbsentStatusGivesUpAfterEight) {
  FileTests::PauseRecorder recorder;
  FileTests::CountingLog log;
  FileEntry entry;
  // Only the location is filled in, so the status is still absent and each attempt raises
  // InvalidStats, not the FileNotFoundError of the test above.
  entry.location = At("f");
  EXPECT_THROW(SetModificationTime(entry, 0, log), InvalidStats);
  // The pause doubles from 16 up to 1024 between the eight attempts, 2032 in all.
  EXPECT_EQ(recorder.pauses, (std::vector<unsigned>{16, 32, 64, 128, 256, 512, 1024}));
  EXPECT_EQ(std::accumulate(recorder.pauses.begin(), recorder.pauses.end(), 0u), 2032u);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].operation, "SetModificationTime");
  EXPECT_EQ(log.errors[0].attempt, 8);
  EXPECT_TRUE(log.warnings.empty());
}

TEST_F(FileStatusTest, RetriedSetModificationTimeThatRecovers) {
  FileTests::WriteFile(Path("f"), "x");
  FileEntry entry(At("f"));
  ::unlink(Path("f").c_str());
  FileTests::PauseRecorder recorder;
  recorder.hook = [&](std::size_t n) {
    // The hook counts pauses from one: attempts 1 and 2 fail, the file comes back during the
    // second pause, and attempt 3 succeeds. That one recovery is logged as a single warning
    // carrying the number 3.
    if (n == 2) FileTests::WriteFile(Path("f"), "back");
  };
  FileTests::CountingLog log;
  SetModificationTime(entry, 42000000, log);
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_EQ(log.warnings[0].attempt, 3);
  struct stat after;
  ASSERT_EQ(::stat(Path("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, 42);
}

}  // namespace

TEST(FreeDiskBytes, AgreesWithStatvfsOfPython) {
  const std::string folder = FileTests::Root();
  // f_bavail counts the blocks open to ordinary users, and f_frsize is the unit it is counted in.
  const std::string expected = TestPeer::Run("python3 -c 'import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)' '" +
                                             folder + "'");
  const std::uint64_t got = FreeDiskBytes(FileLocation(folder));
  // Other writers on the machine may change it a little between the two readings.
  const double ratio = static_cast<double>(got) / std::stod(expected);
  EXPECT_NEAR(ratio, 1.0, 0.01) << got << " " << expected;
  EXPECT_THROW(FreeDiskBytes(FileLocation(folder + "/no/such/folder")), FileNotFoundError);
}
