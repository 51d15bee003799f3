/*
 * Runs the file operations on a real scratch folder and checks what is left on disk, which error
 * comes out, and what was reported and waited for on the way. The shared fixture records the
 * pauses between attempts and the logged warnings and errors; gtest builds it anew for each test,
 * so both records start empty. An operation that recovers leaves one warning, and one that gives
 * up leaves one error with its attempt number. Some tests call the lower steps directly to see
 * their own errors, and those that change the process's identity or limits do so in a forked
 * child.
 */
#include "platform/files/file_operations.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/files/file_paths.h"
#include "platform/files/lower_level.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/retry.h"
#include "platform/files/tests/test_root.h"

namespace {

using FileTests::CountingLog;
using FileTests::PathExists;
using FileTests::PauseRecorder;
using FileTests::ReadFile;
using FileTests::WriteFile;

class FileOperationsTest : public FileTests::ScratchTest {
 protected:
  void MakeDir(const std::string& relative) { ASSERT_EQ(::mkdir(Path(relative).c_str(), 0755), 0); }
  // Holds the length of each pause in order. An empty list after a failure proves that the first
  // attempt was also the last.
  PauseRecorder pauses;
  CountingLog log;
};

TEST_F(FileOperationsTest, ForceNonexistence) {
  // A missing target already satisfies the call, so it is neither an error nor a warning.
  ForceNonexistence(At("missing"), log);
  WriteFile(Path("file"), "x");
  ForceNonexistence(At("file"), log);
  EXPECT_FALSE(PathExists(Path("file")));
  MakeDir("empty");
  ForceNonexistence(At("empty"), log);
  EXPECT_FALSE(PathExists(Path("empty")));
  EXPECT_TRUE(log.errors.empty());
  EXPECT_TRUE(log.warnings.empty());

  // A folder that is not empty cannot become empty by waiting: one attempt, one report.
  MakeDir("full");
  WriteFile(Path("full/x"), "x");
  // Caught by hand because EXPECT_THROW alone cannot look at the error code. ADD_FAILURE marks the
  // path on which nothing was thrown.
  try {
    ForceNonexistence(At("full"), log);
    ADD_FAILURE();
  } catch (const FileIOError& e) {
    EXPECT_EQ(e.Code(), ENOTEMPTY);
  }
  EXPECT_TRUE(pauses.pauses.empty());
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].operation, "ForceNonexistence");
  EXPECT_EQ(log.errors[0].attempt, 1);
}

TEST_F(FileOperationsTest, EmptyLocationsAreRefusedWithoutAReport) {
  // The refusal comes before any attempt that could be logged or repeated. For a move, an empty
  // target is enough, whatever the source is.
  EXPECT_THROW(DeleteFile(FileLocation(), log), EmptyFileLocationError);
  EXPECT_THROW(MoveFile(At("a"), FileLocation(), log), EmptyFileLocationError);
  EXPECT_THROW(DeleteRecursive(FileLocation()), EmptyFileLocationError);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_TRUE(pauses.pauses.empty());
}

TEST_F(FileOperationsTest, TransientFailureRecoversOnTheThirdAttempt) {
  // The parent of the new file is a regular file until the second pause replaces it.
  WriteFile(Path("blocker"), "x");
  // Attempt 1 fails and pauses 40, attempt 2 fails and pauses 80, and the hook swaps the file for
  // a folder during that second pause, so attempt 3 is the first that can succeed.
  pauses.hook = [&](std::size_t n) {
    if (n == 2) {
      ::unlink(Path("blocker").c_str());
      ::mkdir(Path("blocker").c_str(), 0755);
    }
  };
  CreateFile(At("blocker/new"), 0644u, log);
  EXPECT_TRUE(PathExists(Path("blocker/new")));
  EXPECT_EQ(pauses.pauses, (std::vector<unsigned>{40, 80}));
  // A recovery is reported once, as a warning that carries the number of the attempt that worked;
  // the two failures before it leave no errors.
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_EQ(log.warnings[0].operation, "CreateFile");
  EXPECT_EQ(log.warnings[0].attempt, 3);
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(FileOperationsTest, TransientFailureThatStaysRunsTheWholeLadder) {
  WriteFile(Path("blocker"), "x");
  EXPECT_THROW(CreateDirectory(At("blocker/new"), 0755u, log), DirectoryNotFoundError);
  // Each pause doubles the one before: eight pauses, 10200 in total, between nine attempts. Only
  // the last failure is reported, hence a single error with attempt 9.
  EXPECT_EQ(pauses.pauses, (std::vector<unsigned>{40, 80, 160, 320, 640, 1280, 2560, 5120}));
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].attempt, 9);
  EXPECT_FALSE(log.errors[0].hasSecond);
}

// A refusal stays for longer than any pause: waiting on it only holds the caller.
TEST_F(FileOperationsTest, PermissionDeniedFailsAtOnceForAnUnprivilegedProcess) {
  MakeDir("locked");
  ASSERT_EQ(::chmod(Path("locked").c_str(), 0555), 0);
  // The child needs search permission on the folders above. Without it the refusal would come from
  // one of them and say nothing about "locked".
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(FileTests::Root().c_str(), 0755), 0);
  std::string target = Path("locked/new");
  // Root passes over permission bits, so the test has to give up its identity. That cannot be
  // undone, so a child does it and the parent keeps its rights for the clean-up.
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The exit status is the child's only way to report: 0 is the expected refusal, 10 no drop of
    // privileges, 11 a file that was created after all, 12 a refusal with a pause or a wrong
    // report, 13 another exception.
    int status = 10;
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      CountingLog childLog;
      try {
        CreateFile(FileLocation(target), 0644u, childLog);
        status = 11;
      } catch (const FilePermissionError&) {
        // After the fork the child has its own copy of the recorder, so its pauses must be checked
        // here; the parent's copy never sees them.
        status = pauses.pauses.empty() && childLog.errors.size() == 1 && childLog.errors[0].attempt == 1 ? 0 : 12;
      } catch (...) {
        status = 13;
      }
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(PathExists(target));
}

TEST_F(FileOperationsTest, CreateFileModes) {
  CreateFile(At("exact"), 0600u, log);
  EXPECT_EQ(FileTests::ModeOf(Path("exact")), 0600u);
  CreateFile(At("default"), 0666u, log);
  // The umask applies to the mode asked for: with a umask of 022, 0666 becomes 0644.
  EXPECT_EQ(FileTests::ModeOf(Path("default")), 0666u & ~ProcessUmask::Get());
  EXPECT_THROW(FileLayerAccess::CreateNewFile(At("exact"), 0600), FileFoundError);
  EXPECT_THROW(FileLayerAccess::CreateNewFile(FileLocation(), 0600), FileCreateFailed);
  EXPECT_THROW(FileLayerAccess::CreateNewDirectory(FileLocation(), 0700), DirectoryCreateFailed);
  // The error type follows what was to be made, not what is there: "exact" is a file, yet making a
  // folder over it reports a found directory.
  EXPECT_THROW(FileLayerAccess::CreateNewDirectory(At("exact"), 0700), DirectoryFoundError);
  // A dangling link is something there: nothing is created through it.
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  EXPECT_THROW(FileLayerAccess::CreateNewFile(At("link"), 0600), FileFoundError);
  EXPECT_FALSE(PathExists(Path("target")));
  FileLayerAccess::CreateFifo(At("pipe"), 0600);
  struct stat s;
  ASSERT_EQ(::lstat(Path("pipe").c_str(), &s), 0);
  EXPECT_TRUE(S_ISFIFO(s.st_mode));
}

TEST_F(FileOperationsTest, DeleteRecursive) {
  // Deleting a tree that does not exist succeeds, with a log or without one.
  DeleteRecursive(At("missing"), log);
  DeleteRecursive(At("missing"));

  MakeDir("outside");
  WriteFile(Path("outside/keep"), "k");
  MakeDir("tree");
  MakeDir("tree/sub");
  MakeDir("tree/sub/deeper");
  WriteFile(Path("tree/sub/deeper/f"), "f");
  WriteFile(Path("tree/.hidden"), "h");
  // This link leads out of the tree. The walk must remove the link itself; following it would
  // delete "outside/keep", which is read back below.
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("tree/sub/escape").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", Path("tree/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("tree/pipe").c_str(), 0600), 0);
  DeleteRecursive(At("tree"), log);
  EXPECT_FALSE(PathExists(Path("tree")));
  EXPECT_EQ(ReadFile(Path("outside/keep")), "k");

  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("link").c_str()), 0);
  // The same holds when the starting point is itself a link: the link goes and the folder behind
  // it keeps its contents.
  DeleteRecursive(At("link"), log);
  EXPECT_FALSE(PathExists(Path("link")));
  EXPECT_EQ(ReadFile(Path("outside/keep")), "k");

  WriteFile(Path("plain"), "p");
  // A plain file is not deleted by the tree call. The error type is the one that creating a
  // directory waits out above, but here it comes with no pause.
  EXPECT_THROW(DeleteRecursive(At("plain"), log), DirectoryNotFoundError);
  EXPECT_TRUE(pauses.pauses.empty());
}

// A chain of `depth` nested folders below `top`, each holding a file; made one level at a time.
void MakeDeepTree(const std::string& top, int depth) {
  ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
  // Each level is reached from its parent's descriptor, not by path: at 20000 levels the path
  // would be over 40000 bytes, far past the 4096 that Linux accepts in one call.
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    // The child is opened before the parent is closed, so at most two folders are open at any
    // depth.
    const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(child, 0);
    fd = child;
  }
  ::close(fd);
}

// Runs `body` in a child process that may open at most `descriptors` files; its exit status.
template <typename Body>
int InChildWithDescriptorLimit(rlim_t descriptors, Body body) {
  // A lowered hard limit cannot be raised again without privilege, so it is set in the child and
  // ends with it.
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit limit{descriptors, descriptors};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Death by signal is kept apart from a normal exit: a stack overflow that ends in SIGSEGV,
  // signal 11, gives 111.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(FileOperationsTest, DeleteRecursiveReachesAnyDepthWithFewDescriptors) {
  // Deeper than the descriptor limit allows levels, and deep enough that a frame per level
  // would show on the stack of a small thread.
  MakeDeepTree(Path("deep"), 20000);
  const FileLocation deep = At("deep");
  EXPECT_EQ(InChildWithDescriptorLimit(32,
                                       [&] {
                                         // Exceptions are turned into status 1 here, so that the
                                         // child ends through _exit and never runs on into the
                                         // rest of the test program.
                                         try {
                                           DeleteRecursive(deep);
                                         } catch (...) {
                                           return 1;
                                         }
                                         return 0;
                                       }),
            0);
  EXPECT_FALSE(PathExists(Path("deep")));
}

// Running out of descriptors counts as transient for a single operation but not for a tree walk,
// while EBUSY is transient for both. The table checks both answers for each code.
TEST(FileRetries, TreeWalksDoNotWaitForDescriptors) {
  struct Case {
    int code;
    bool transient, transientForTreeWalk;
  } cases[] = {{EMFILE, true, false}, {ENFILE, true, false}, {EBUSY, true, true},   {EEXIST, false, false},
               // A refusal or a full disk stays longer than any pause.
               {EPERM, false, false}, {EACCES, false, false}, {EROFS, false, false}, {ENOSPC, false, false},
               {EDQUOT, false, false}};
  for (const Case& c : cases) {
    std::exception_ptr failure;
    try {
      RaiseFileError(FileLocation("/tree"), c.code);
    } catch (...) {
      failure = std::current_exception();
    }
    // If nothing had been thrown the pointer would be null; stopping here keeps a null exception
    // away from the two classifiers.
    ASSERT_TRUE(failure) << c.code;
    EXPECT_EQ(FileRetries::IsTransient(failure), c.transient) << c.code;
    EXPECT_EQ(FileRetries::IsTransientForTreeWalk(failure), c.transientForTreeWalk) << c.code;
  }
}

TEST_F(FileOperationsTest, DeleteContentsKeepsTheFolder) {
  MakeDir("box");
  MakeDir("box/a");
  WriteFile(Path("box/a/b"), "b");
  WriteFile(Path("box/c"), "c");
  DeleteContents(At("box"), log);
  EXPECT_TRUE(PathExists(Path("box")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("box")));
  // Through a link, nothing is touched.
  WriteFile(Path("box/kept"), "k");
  ASSERT_EQ(::symlink(Path("box").c_str(), Path("via").c_str()), 0);
  // A link to a folder is no error here, but the folder behind it keeps its file.
  DeleteContents(At("via"));
  EXPECT_TRUE(PathExists(Path("box/kept")));
}

TEST_F(FileOperationsTest, DeleteFileAndFolder) {
  WriteFile(Path("f"), "x");
  DeleteFile(At("f"), log);
  EXPECT_FALSE(PathExists(Path("f")));
  // The bare step treats an empty location as a file that is not found; the logged DeleteFile
  // above refuses it earlier with EmptyFileLocationError.
  EXPECT_THROW(FileSteps::DeleteFile(FileLocation()), FileNotFoundError);
  EXPECT_THROW(DeleteDirectory(At("none"), log), DirectoryNotFoundError);
  MakeDir("d");
  ASSERT_EQ(::symlink(Path("d").c_str(), Path("dl").c_str()), 0);
  // Removing a folder through a link removes the link only. The folder stays until it is named
  // itself.
  DeleteDirectory(At("dl"), log);
  EXPECT_FALSE(PathExists(Path("dl")));
  EXPECT_TRUE(PathExists(Path("d")));
  DeleteDirectory(At("d"), log);
  EXPECT_FALSE(PathExists(Path("d")));
}

TEST_F(FileOperationsTest, CopyFile) {
  // 200003 bytes whose last three differ from the rest, so a copy that stops early or loses its
  // tail shows up in the comparison.
  WriteFile(Path("src"), std::string(200000, 'q') + "end");
  CopyFile(At("src"), At("dst"), log);
  EXPECT_EQ(ReadFile(Path("dst")), ReadFile(Path("src")));
  EXPECT_EQ(FileTests::ModeOf(Path("dst")), 0666u & ~ProcessUmask::Get());

  WriteFile(Path("other"), "other");
  EXPECT_THROW(CopyFile(At("other"), At("dst"), log), FileExistsError);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].attempt, 1);
  // An operation on two files reports both locations, unlike the directory creation above, which
  // has only one.
  EXPECT_TRUE(log.errors[0].hasSecond);
  ForceCopyFile(At("other"), At("dst"), log);
  EXPECT_EQ(ReadFile(Path("dst")), "other");

  EXPECT_THROW(CopyFile(At("missing"), At("x"), log), FileNotFoundError);
  ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
  // The source is opened through its link, so a link that leads nowhere counts as a missing file.
  EXPECT_THROW(CopyFile(At("dangling"), At("x"), log), FileNotFoundError);
  EXPECT_TRUE(pauses.pauses.empty());
}

TEST_F(FileOperationsTest, FailedCopyLeavesNoPartialTarget) {
  // The process's memory file is a regular file whose first page cannot be read.
  EXPECT_THROW(CopyFile(FileLocation("/proc/self/mem"), At("dst"), log), FileIOError);
  EXPECT_FALSE(PathExists(Path("dst")));
  // The whole folder is checked, not just "dst", so a temporary file left under another name would
  // be caught too.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // A forced copy that fails keeps the file it was to replace.
  WriteFile(Path("old"), "old");
  EXPECT_THROW(ForceCopyFile(FileLocation("/proc/self/mem"), At("old"), log), FileIOError);
  EXPECT_EQ(ReadFile(Path("old")), "old");
  // One entry means that "old" is alone: the failed copy left nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(FileOperationsTest, ForcedCopyOntoAFolderOrALink) {
  WriteFile(Path("src"), "new");
  MakeDir("empty");
  // An empty folder at the target gives way to the file. A plain rename of a file onto a folder
  // would fail with EISDIR.
  ForceCopyFile(At("src"), At("empty"), log);
  EXPECT_EQ(ReadFile(Path("empty")), "new");
  WriteFile(Path("target"), "target");
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  // The link itself is replaced. Writing through it would have changed "target", which must keep
  // its text.
  ForceCopyFile(At("src"), At("link"), log);
  EXPECT_EQ(ReadFile(Path("link")), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("target")), "target");
}

// A copy from an open file takes at most the bytes asked for, from the start whatever the
// offset, and the bytes the file has when it is shorter; it replaces what is there.
TEST_F(FileOperationsTest, CopyOfAnOpenFileStopsAtItsLimit) {
  WriteFile(Path("src"), std::string(100000, 'g') + "grown");
  UnixPlatform::FileReadingPath input;
  FileLayerAccess::Open(input, At("src"));
  // Moves the read position away from the start; a copy that used the current offset would lose
  // the first 500 bytes.
  ASSERT_EQ(::lseek(input.descriptor, 500, SEEK_SET), 500);
  struct Case {
    std::uint64_t limit;
    std::size_t expected;
  };
  // The file has 100005 bytes. A limit of 100000 cuts off "grown", 0 gives an empty file, and 1u
  // << 30 is past the end, so the whole file is copied.
  for (const Case& c : {Case{100000, 100000}, Case{0, 0}, Case{7, 7}, Case{1u << 30, 100005}}) {
    // Each round starts from a target with other contents, so a copy that did nothing would fail
    // even for limit 0.
    WriteFile(Path("dst"), "old");
    ForceCopyOpenedFile(input, c.limit, At("dst"), log);
    const std::string copied = ReadFile(Path("dst"));
    EXPECT_EQ(copied.size(), c.expected) << c.limit;
    EXPECT_EQ(copied, ReadFile(Path("src")).substr(0, c.expected)) << c.limit;
  }
  EXPECT_TRUE(log.errors.empty());
}

TEST_F(FileOperationsTest, MoveFile) {
  WriteFile(Path("a"), "a");
  WriteFile(Path("b"), "b");
  try {
    MoveFile(At("a"), At("b"), log);
    ADD_FAILURE();
  } catch (const FileFoundError& e) {
    // The message must name the target, since that is the path in the way.
    EXPECT_NE(std::string(e.what()).find(Path("b")), std::string::npos);
  }
  MoveFile(At("a"), At("c"), log);
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_EQ(ReadFile(Path("c")), "a");
  EXPECT_THROW(MoveFile(At("a"), At("d"), log), FileNotFoundError);
}

TEST_F(FileOperationsTest, ForceMoveFile) {
  WriteFile(Path("file"), "f");
  MakeDir("folder");
  try {
    ForceMoveFile(At("file"), At("folder"), log);
    ADD_FAILURE();
  } catch (const DirectoryFoundError& e) {
    // A file moved onto a folder is refused, and the message names the folder at the target.
    EXPECT_NE(std::string(e.what()).find(Path("folder")), std::string::npos);
  }
  try {
    ForceMoveFile(At("folder"), At("file"), log);
    ADD_FAILURE();
  } catch (const DirectoryFoundError& e) {
    // Moved the other way, the folder is the source. It is still the one named, and the file it
    // would have replaced is not mentioned.
    EXPECT_EQ(std::string(e.what()).find(Path("file")), std::string::npos);
    EXPECT_NE(std::string(e.what()).find(Path("folder")), std::string::npos);
  }
  WriteFile(Path("other"), "o");
  ForceMoveFile(At("other"), At("file"), log);
  EXPECT_EQ(ReadFile(Path("file")), "o");
  EXPECT_FALSE(PathExists(Path("other")));
}

// Gives a test a second folder on another file system, where rename fails with EXDEV and a move
// has to go another way.
class CrossDeviceTest : public FileOperationsTest {
 protected:
  void SetUp() override {
    FileOperationsTest::SetUp();
    struct stat here, there;
    // Equal device numbers mean that both folders are on one file system, where a plain rename
    // would do and these tests would prove nothing.
    if (::stat(dir.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
      GTEST_SKIP() << "no second file system";
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/dev/shm/tvk-move-XXXXXX";
    away = ::mkdtemp(pattern);
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test; "away" is then still empty and there is
    // nothing to remove.
    if (!away.empty()) std::filesystem::remove_all(away);
    FileOperationsTest::TearDown();
  }
  std::string away;
};

TEST_F(CrossDeviceTest, TreesAndFilesAreCopiedThenRemoved) {
  MakeDir("tree");
  MakeDir("tree/sub");
  WriteFile(Path("tree/sub/f"), "deep");
  WriteFile(Path("tree/g"), "top");
  // The source must be gone and every file readable at the new place, including the one a level
  // down.
  MoveFile(At("tree"), FileLocation(away + "/tree"), log);
  EXPECT_FALSE(PathExists(Path("tree")));
  EXPECT_EQ(ReadFile(away + "/tree/sub/f"), "deep");
  EXPECT_EQ(ReadFile(away + "/tree/g"), "top");

  WriteFile(Path("single"), "one");
  MoveFile(At("single"), FileLocation(away + "/single"), log);
  EXPECT_EQ(ReadFile(away + "/single"), "one");
  EXPECT_FALSE(PathExists(Path("single")));

  ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
  MoveFile(At("dangling"), FileLocation(away + "/dangling"), log);
  // A link is moved as a link: its text arrives unchanged, though it points at nothing.
  EXPECT_EQ(std::filesystem::read_symlink(away + "/dangling"), "nowhere");
  EXPECT_FALSE(PathExists(Path("dangling")));
}

TEST_F(CrossDeviceTest, SpecialFileThatCannotMoveIsAnError) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  // A pipe has no contents to copy, so the move is refused, with the source kept and nothing made
  // at the target.
  EXPECT_THROW(MoveFile(At("pipe"), FileLocation(away + "/pipe"), log), MoveAcrossVolumes);
  EXPECT_TRUE(PathExists(Path("pipe")));
  EXPECT_FALSE(PathExists(away + "/pipe"));
}

TEST_F(FileOperationsTest, CreateDirectoryRecursive) {
  MakeDir("a");
  CreateDirectoryRecursive(At("a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  // A second call finds every level in place and succeeds.
  CreateDirectoryRecursive(At("a/b/c"));
  WriteFile(Path("x"), "file");
  try {
    CreateDirectoryRecursive(At("x/y/z"));
    ADD_FAILURE();
  } catch (const FileFoundError& e) {
    // The message names "x", the level that blocks the way, not the full path asked for. The type
    // appears as the Itanium C++ ABI writes it, with its length in front: FileFoundError has 14
    // letters.
    EXPECT_EQ(e.GetMessage().ToStdString(), "File error \"14FileFoundError\" on \"" + Path("x") + "\"");
  }
}

TEST_F(FileOperationsTest, ForceDirectoryExistence) {
  ForceDirectoryExistence(At("d"), log);
  EXPECT_TRUE(std::filesystem::is_directory(Path("d")));
  ASSERT_EQ(::chmod(Path("d").c_str(), 0700), 0);
  ForceDirectoryExistenceWithInfo(At("d"), 0755u, log);
  // An existing folder keeps its own mode: 0755 was asked for, 0700 stays.
  EXPECT_EQ(FileTests::ModeOf(Path("d")), 0700u);
  WriteFile(Path("f"), "x");
  EXPECT_THROW(ForceDirectoryExistence(At("f"), log), FileFoundError);
}

TEST_F(FileOperationsTest, CopyDirectoryRecursive) {
  MakeDir("src");
  MakeDir("src/sub");
  MakeDir("elsewhere");
  WriteFile(Path("src/sub/f"), "f");
  WriteFile(Path("src/g"), "g");
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("src/linked").c_str()), 0);
  // Neither "dst" nor "inner" exists yet; the copy makes both.
  CopyDirectoryRecursive(At("src"), At("dst/inner"));
  EXPECT_EQ(ReadFile(Path("dst/inner/sub/f")), "f");
  EXPECT_EQ(ReadFile(Path("dst/inner/g")), "g");
  // A link to a folder is left out of the copy, neither followed nor made again.
  EXPECT_FALSE(PathExists(Path("dst/inner/linked")));
  EXPECT_THROW(CopyDirectoryRecursive(At("src/g"), At("x")), DirectoryNotFoundError);
  // Folders that exist are no obstacle, since "dst" and its levels are there already, but a file
  // is never overwritten.
  EXPECT_THROW(CopyDirectoryRecursive(At("src"), At("dst/inner")), FileExistsError);
}

// A name the locale cannot read as text is copied as its bytes, in a folder of such a name too.
TEST_F(FileOperationsTest, CopyDirectoryRecursiveKeepsNamesThatAreNotText) {
  MakeDir("src");
  // Not valid UTF-8: the byte 0xef opens a sequence that 'v' cannot continue. In the source, 'v'
  // also ends the hex escape because it is no hex digit.
  MakeDir("src/na\xefve");
  WriteFile(Path("src/na\xefve/caf\xe9"), "inner");
  WriteFile(Path("src/\xff"), "top");
  CopyDirectoryRecursive(At("src"), At("dst"));
  EXPECT_EQ(ReadFile(Path("dst/na\xefve/caf\xe9")), "inner");
  EXPECT_EQ(ReadFile(Path("dst/\xff")), "top");
}

}  // namespace

namespace {

// Whatever stands where a folder belongs is kept beside it, and the folder is made.
TEST_F(FileOperationsTest, MakingAFolderSetsAsideWhatStandsInItsPlace) {
  // Each row puts something at the path and says whether it must be moved aside and under which
  // suffix. When ".bak" is taken the next name is ".bak2", so older copies are never replaced.
  const struct {
    const char* name;
    std::function<void(FileOperationsTest&, const std::string&)> place;
    bool setAside;
    const char* asideName = ".bak";
  } cases[] = {
      {"nothing", [](FileOperationsTest&, const std::string&) {}, false},
      {"a folder", [](FileOperationsTest&, const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, false},
      {"a file", [](FileOperationsTest&, const std::string& p) { WriteFile(p, "kept"); }, true},
      // What an earlier start set aside stays.
      {"a file with an older copy aside",
       [](FileOperationsTest&, const std::string& p) {
         WriteFile(p + ".bak", "older");
         WriteFile(p, "kept");
       },
       true, ".bak2"},
      {"a file with a full folder aside",
       [](FileOperationsTest&, const std::string& p) {
         ASSERT_EQ(::mkdir((p + ".bak").c_str(), 0755), 0);
         WriteFile(p + ".bak/inside", "older");
         WriteFile(p, "kept");
       },
       true, ".bak2"},
      {"a dangling link", [](FileOperationsTest&, const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
       true},
      {"a pipe", [](FileOperationsTest&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own name, as they share one scratch folder and leave their results in
    // it.
    const std::string relative = "folder" + std::to_string(n++);
    const std::string path = Path(relative);
    c.place(*this, path);
    const FileLocation aside = MakeFolderSettingAsideWhatIsThere(At(relative), 0700, log);
    struct stat status;
    // lstat does not follow links, so a link to a folder would not pass for the folder itself.
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    if (!c.setAside) {
      // An empty location is the caller's sign that nothing was moved.
      EXPECT_TRUE(aside.IsEmpty());
      EXPECT_FALSE(PathExists(path + ".bak"));
      continue;
    }
    const std::string asidePath = path + c.asideName;
    EXPECT_EQ(aside.NativePath(), asidePath);
    ASSERT_EQ(::lstat(asidePath.c_str(), &status), 0);
    EXPECT_FALSE(S_ISDIR(status.st_mode));
    // Only a regular file is read back: opening the pipe would block for want of a writer, and the
    // dangling link cannot be opened.
    if (S_ISREG(status.st_mode)) {
      EXPECT_EQ(ReadFile(asidePath), "kept");
    }
    // With ".bak2" in use, the older ".bak" must still be there.
    if (std::string(c.asideName) != ".bak") EXPECT_TRUE(PathExists(path + ".bak"));
    EXPECT_EQ(FolderSetAsideText(At(relative), aside),
              path + " was no folder: moved aside to " + asidePath + " and the folder made.");
  }
  EXPECT_TRUE(log.errors.empty());
}

}  // namespace
