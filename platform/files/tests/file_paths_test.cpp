/*
 * Checks, on real files, how reading and writing paths take hold of a descriptor: which things
 * each way of opening accepts, what a refusal leaves behind, and how size, resizing and syncing
 * behave. The tests open a path object through FileLayerAccess and then look at its descriptor,
 * its location and the exception raised, sometimes reading on through a FileReader bound to it.
 * Opens that are given an earlier stat result also have to notice that another file has taken the
 * name since. The last test stands apart and sends bytes through a pipe.
 */
#include "platform/files/file_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_streams.h"
#include "platform/files/lower_level.h"
#include "platform/files/tests/test_root.h"

namespace {

using UnixPlatform::FileReadingPath;
using UnixPlatform::FileWritingPath;

class FilePathsTest : public FileTests::ScratchTest {};

TEST_F(FilePathsTest, SizeLeavesTheOffsetAndDescriptorsAreCloseOnExec) {
  FileTests::WriteFile(Path("f"), "0123456789");
  FileReadingPath path;
  FileLayerAccess::Open(path, At("f"));
  // The offset is moved to 3 first so that a Size that seeks to the end and does not come back is
  // caught: the lseek after it would then report 10.
  ASSERT_EQ(::lseek(path.descriptor, 3, SEEK_SET), 3);
  EXPECT_EQ(path.Size(), 10u);
  EXPECT_EQ(::lseek(path.descriptor, 0, SEEK_CUR), 3);
  EXPECT_TRUE(::fcntl(path.descriptor, F_GETFD) & FD_CLOEXEC);
  FileWritingPath writing;
  FileLayerAccess::OpenWriting(writing, At("g"), FileWritingPath::Mode::CreateNew);
  EXPECT_TRUE(::fcntl(writing.descriptor, F_GETFD) & FD_CLOEXEC);
  path.Close();
  EXPECT_FALSE(path.IsOpen());
  // Closing twice is allowed, but asking a closed path for its size raises instead of returning
  // zero or the old value.
  EXPECT_NO_THROW(path.Close());
  EXPECT_THROW(path.Size(), FileNotOpenError);
}

TEST_F(FilePathsTest, SizeOfAFileThatCannotSeekToItsEnd) {
  // Seeking to the end of a process status file fails with EINVAL.
  FileReadingPath path;
  FileLayerAccess::Open(path, FileLocation("/proc/self/status"));
  // UINT64_MAX stands for a size that cannot be found, with sizeUnavailable set beside it; the
  // second call must give the same answer and not raise.
  EXPECT_EQ(path.Size(), UINT64_MAX);
  EXPECT_TRUE(path.sizeUnavailable);
  EXPECT_EQ(path.Size(), UINT64_MAX);

  FileReader reader(path, 0);
  // With no size to compare against, HasMore cannot work from position alone. It leaves peeked at
  // 1 and position at 0, and the read below must still begin with the "N" of "Name:", so nothing
  // looked at ahead is lost.
  EXPECT_TRUE(reader.HasMore());
  EXPECT_EQ(reader.position, 0u);
  EXPECT_EQ(reader.peeked, 1);
  char buffer[8] = {};
  MutableUText range(buffer, sizeof buffer);
  reader.ReadSome(range);
  EXPECT_EQ(std::string(buffer, 5), "Name:");
}

TEST_F(FilePathsTest, OpeningModes) {
  FileTests::WriteFile(Path("f"), "keep");
  EXPECT_THROW(
      {
        FileWritingPath opened;
        FileLayerAccess::OpenWriting(opened, At("f"), FileWritingPath::Mode::CreateNew);
      },
      FileExistsError);
  EXPECT_THROW(
      {
        FileWritingPath opened;
        FileLayerAccess::OpenWriting(opened, At("none"), FileWritingPath::Mode::OpenExisting);
      },
      FileNotFoundError);
  { FileWritingPath keep;
  // Of the two modes that accept a file already there, this one keeps its four bytes, while
  // CreateOrTruncate below empties it.
  FileLayerAccess::OpenWriting(keep, At("f"), FileWritingPath::Mode::OpenOrCreate); }
  EXPECT_EQ(FileTests::ReadFile(Path("f")), "keep");
  { FileWritingPath empty;
  FileLayerAccess::OpenWriting(empty, At("f"), FileWritingPath::Mode::CreateOrTruncate); }
  EXPECT_EQ(FileTests::ReadFile(Path("f")), "");
  FileReadingPath reading;
  EXPECT_THROW(FileLayerAccess::Open(reading, At("none")), FileNotFoundError);
  // The location is set even though the open failed, so an error can still name the file; IsOpen
  // is what tells whether the descriptor can be used.
  EXPECT_EQ(reading.location.Text(), Path("none"));
  EXPECT_FALSE(reading.IsOpen());
  // A symbolic link at the name counts as something there for exclusive creation.
  ASSERT_EQ(::symlink("elsewhere", Path("link").c_str()), 0);
  // The link dangles, so a check that followed it would find nothing there and go on to create
  // "elsewhere".
  EXPECT_THROW(
      {
        FileWritingPath opened;
        FileLayerAccess::OpenWriting(opened, At("link"), FileWritingPath::Mode::CreateNew);
      },
      FileExistsError);
}

TEST_F(FilePathsTest, ReopeningClosesTheOldDescriptor) {
  FileTests::WriteFile(Path("a"), "a");
  // Counts the entries of /proc/self/fd. Listing the folder takes a descriptor of its own, but it
  // does so in both counts, so the comparison below is not disturbed.
  auto openDescriptors = [] {
    int n = 0;
    UnixPlatform::FileLoop loop;
    for (FileLayerAccess::Start(loop, FileLocation("/proc/self/fd"), UText()); loop.HasCurrent(); loop.Advance()) ++n;
    return n;
  };
  FileWritingPath path;
  FileLayerAccess::OpenWriting(path, At("a"), FileWritingPath::Mode::OpenExisting);
  int before = openDescriptors();
  FileLayerAccess::CreateNew(path, At("b"));
  // The path held "a" when the first count was taken. Had CreateNew left that descriptor open when
  // it moved on to "b", this count would be one higher.
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(path.location.Text(), Path("b"));
}

TEST_F(FilePathsTest, KernelLogIsRefused) {
  FileReadingPath path;
  // This stands before the skip below, so the refusal is expected even on a machine that has no
  // such file.
  EXPECT_THROW(FileLayerAccess::Open(path, FileLocation("/proc/kmsg")), FileIOError);
  EXPECT_FALSE(path.IsOpen());
  // Also under another name: the opened file itself is recognised before anything is read.
  if (::access("/proc/kmsg", F_OK) != 0) GTEST_SKIP() << "no kernel log here";
  ASSERT_EQ(::symlink("/proc/kmsg", Path("log").c_str()), 0);
  EXPECT_THROW(FileLayerAccess::Open(path, At("log")), FileIOError);
  EXPECT_FALSE(path.IsOpen());
  // The null status means there is no earlier file to compare with, so the refusal must come from
  // what the opened file is.
  EXPECT_THROW(FileLayerAccess::OpenRegular(path, At("log"), nullptr), FileIOError);
  EXPECT_FALSE(path.IsOpen());
}

TEST_F(FilePathsTest, SetSize) {
  FileTests::WriteFile(Path("f"), "12345");
  FileWritingPath path;
  FileLayerAccess::OpenWriting(path, At("f"), FileWritingPath::Mode::OpenExisting);
  path.SetSize(10);
  // The length is given because the literal holds zero bytes and would otherwise end at the first
  // one. Growing from 5 to 10 adds five of them.
  EXPECT_EQ(FileTests::ReadFile(Path("f")), std::string("12345\0\0\0\0\0", 10));
  path.SetSize(3);
  EXPECT_EQ(FileTests::ReadFile(Path("f")), "123");
  path.SetSize(3);
  EXPECT_EQ(FileTests::ReadFile(Path("f")), "123");
}

TEST_F(FilePathsTest, SyncAtTheFirstAttemptLogsNothing) {
  FileWritingPath path;
  FileLayerAccess::OpenWriting(path, At("f"), FileWritingPath::Mode::CreateNew);
  FileTests::CountingLog log;
  path.SyncWithRetries(At("f"), log);
  EXPECT_TRUE(log.warnings.empty());
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(FilePathsTest, SyncOfAClosedPathGivesUpAfterEight) {
  FileWritingPath path;
  FileTests::PauseRecorder recorder;
  FileTests::CountingLog log;
  // The path was never opened, so no attempt can succeed and the last failure reaches the caller.
  EXPECT_THROW(path.SyncWithRetries(At("f"), log), FileIOError);
  // Eight attempts have seven pauses between them; there is no pause after the last failure.
  EXPECT_EQ(recorder.pauses.size(), 7u);
  ASSERT_EQ(log.errors.size(), 1u);
  // The log names the operation by this text and not by the name of the method, so a search of the
  // logs has to use it.
  EXPECT_EQ(log.errors[0].operation, "FlushOnBrokenFilesystems");
  EXPECT_EQ(log.errors[0].attempt, 8);
}

}  // namespace

namespace {

// A FIFO with no writer would block an ordinary open for ever; the regular-file open refuses
// it at once, as it refuses folders and devices, and reads a regular file like Open.
TEST_F(FilePathsTest, OpenRegularFileRefusesWhatIsNoRegularFileWithoutWaiting) {
  FileTests::WriteFile(Path("f"), "0123456789");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  FileReadingPath path;
  FileLayerAccess::OpenRegular(path, At("f"));
  EXPECT_EQ(path.Size(), 10u);
  FileReader reader(path, 0);
  char buffer[10];
  reader.ReadExactly(MutableUText(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, 10), "0123456789");

  EXPECT_THROW(FileLayerAccess::OpenRegular(path, At("fifo")), FileIOError);
  // The path was still open on "f" when the FIFO was refused. A failed open therefore does not
  // leave the earlier file in place: the caller ends up with a closed path.
  EXPECT_FALSE(path.IsOpen());
  // A folder has an exception of its own, where a FIFO or a device is reported as a plain
  // FileIOError.
  EXPECT_THROW(FileLayerAccess::OpenRegular(path, FileLocation(dir)), DirectoryFoundError);
  EXPECT_THROW(FileLayerAccess::OpenRegular(path, FileLocation("/dev/null")), FileIOError);
  EXPECT_THROW(FileLayerAccess::OpenRegular(path, At("missing")), FileNotFoundError);
  EXPECT_FALSE(path.IsOpen());
}

// A file put in the place of the one whose status was read is refused after the open.
TEST_F(FilePathsTest, OpenRegularFileRefusesAFileSwappedInSinceItsStatus) {
  FileTests::WriteFile(Path("f"), "first");
  struct stat64 seen;
  ASSERT_EQ(::stat64(Path("f").c_str(), &seen), 0);
  FileReadingPath path;
  FileLayerAccess::OpenRegular(path, At("f"), &seen);
  EXPECT_TRUE(path.IsOpen());
  path.Close();
  // "g" is written while "f" still exists, so the two cannot share an inode number. Removing "f"
  // first could let the file system give its number to the new file, and the swap might go unseen.
  FileTests::WriteFile(Path("g"), "second");
  ASSERT_EQ(::rename(Path("g").c_str(), Path("f").c_str()), 0);
  EXPECT_THROW(FileLayerAccess::OpenRegular(path, At("f"), &seen), FileIOError);
  EXPECT_FALSE(path.IsOpen());
}

// A link put at the name a selection saw as a regular file is never followed, even to a
// file that is the same one; the file itself still opens.
TEST_F(FilePathsTest, OpenSelectedFileRefusesALinkAndAnotherFile) {
  FileTests::WriteFile(Path("f"), "selected");
  struct stat64 seen;
  ASSERT_EQ(::lstat64(Path("f").c_str(), &seen), 0);
  FileReadingPath path;
  FileLayerAccess::OpenSelected(path, At("f"), seen);
  EXPECT_EQ(path.Size(), 8u);
  path.Close();

  // A rename keeps the inode, so the link made next leads to the very file whose status was taken.
  // Comparing statuses after following it would find no difference; the refusal has to come from
  // the link itself.
  ASSERT_EQ(::rename(Path("f").c_str(), Path("kept").c_str()), 0);
  ASSERT_EQ(::symlink(Path("kept").c_str(), Path("f").c_str()), 0);
  try {
    FileLayerAccess::OpenSelected(path, At("f"), seen);
    ADD_FAILURE();
  } catch (const FileIOError& e) {
    // ELOOP is what an open with O_NOFOLLOW gives for a link at the last name, which tells this
    // refusal apart from the one for a different file below.
    EXPECT_EQ(e.Code(), ELOOP);
  }
  EXPECT_FALSE(path.IsOpen());

  // This removes the link alone. The selected file lives on as "kept" and holds its inode number,
  // so the new "f" is sure to have another.
  ASSERT_EQ(::unlink(Path("f").c_str()), 0);
  FileTests::WriteFile(Path("f"), "another");
  EXPECT_THROW(FileLayerAccess::OpenSelected(path, At("f"), seen), FileIOError);
  EXPECT_FALSE(path.IsOpen());
}

}  // namespace

TEST(WriteAllRetryingEintr, APipeTakesEveryByteAcrossPartialWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // More than a pipe holds at once, so the writes come back partial until the reader drains.
  const std::string bytes(300000, 'p');
  std::string read;
  // Reading has to go on beside the writing: with no one draining it, the full pipe would block
  // the writer for ever.
  std::thread reader([&] {
    char buffer[8192];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(WriteAllRetryingEintr(ends[1], bytes.data(), bytes.size()));
  ::close(ends[1]);
  // The write end is closed before the join because the reader stops when read returns 0, which
  // happens once no write end is left open. Joining first would hang.
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(read, bytes);
  // A bad descriptor is reported by the return value, not by an exception.
  EXPECT_FALSE(WriteAllRetryingEintr(-1, "x", 1));
}
