// Lock files against another process: a Python holder takes the record locks with
// fcntl.lockf, as a second agent would with fcntl.
#include "settings/lock_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/files/file_error.h"
#include "settings/tests/settings_test_support.h"
#include "testsupport/immutable_file.h"

namespace {

// A python3 process holding a lockf lock on `path` (exclusive or shared) until it is stopped.
class PythonLockHolder {
 public:
  PythonLockHolder(const std::string& path, bool exclusive) : ready_(path + ".holder-ready") {
    std::filesystem::remove(ready_);
    const std::string script = std::string("import fcntl,time\n") + "f=open('" + path + "','a+')\n" +
                               "fcntl.lockf(f, fcntl." + (exclusive ? "LOCK_EX" : "LOCK_SH") + ")\n" +
                               "open('" + ready_ + "','w').close()\n" + "time.sleep(60)\n";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("python3", "python3", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~PythonLockHolder() { Stop(); }
  bool Ready() const { return std::filesystem::exists(ready_); }
  pid_t Pid() const { return pid_; }
  // Ends the holder the hard way, as a crash would.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::filesystem::remove(ready_);
  }

 private:
  std::string ready_;
  pid_t pid_ = -1;
};

// Whether a python3 process can take the lock at once (lockf with LOCK_NB).
bool PythonCanLock(const std::string& path) {
  int status = -1;
  TestPeer::Run("python3 -c \"import fcntl\nf=open('" + path + "','a+')\nfcntl.lockf(f, fcntl.LOCK_EX|fcntl.LOCK_NB)\"" +
                    " 2>/dev/null",
                &status);
  return status == 0;
}

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

}  // namespace

TEST(LockFile, AnotherProcessSeesTheHeldWriteLockUntilTheHolderDies) {
  TestFolder folder;
  const FileLocation location(folder.At("/.TVKClientRunning"));
  EXPECT_FALSE(LockFile::IsWriteLockHeld(location));
  PythonLockHolder holder(folder.At("/.TVKClientRunning.write"), true);
  ASSERT_TRUE(holder.Ready());
  EXPECT_TRUE(LockFile::IsWriteLockHeld(location));
  holder.Stop();
  EXPECT_FALSE(LockFile::IsWriteLockHeld(location));
}

TEST(LockFile, AcquireWaitsOutItsLimitAgainstAnotherHolder) {
  TestFolder folder;
  const FileLocation location(folder.At("/.IDAccess"));
  PythonLockHolder holder(folder.At("/.IDAccess.write"), true);
  ASSERT_TRUE(holder.Ready());
  LockFile lock;
  ASSERT_TRUE(lock.LockLocation(location, 0) == false);
  EXPECT_FALSE(lock.IsHeld());
  // A limit of 0 still tries, for the rest of the clock's current second at most.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.Acquire(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2100));
  holder.Stop();
  EXPECT_TRUE(lock.Acquire(0));
  EXPECT_FALSE(PythonCanLock(folder.At("/.IDAccess.write")));
  lock.Release();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(PythonCanLock(folder.At("/.IDAccess.write")));
}

namespace {

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// Waiting for a writer or for a reader pauses between attempts: the calling thread uses a
// small part of the time it waits, and the outcome is as before.
TEST(LockFile, WaitingPausesBetweenAttempts) {
  struct Case {
    const char* held;
    bool exclusive;
  };
  for (const Case& c : {Case{".write", true}, Case{".read", false}}) {
    TestFolder folder;
    const FileLocation location(folder.At("/lock"));
    PythonLockHolder holder(folder.At("/lock") + c.held, c.exclusive);
    ASSERT_TRUE(holder.Ready()) << c.held;
    // A limit of 0 waits out the clock's current second: start as a second begins.
    const std::time_t second = std::time(nullptr);
    while (std::time(nullptr) == second) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    LockFile lock;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    EXPECT_FALSE(lock.LockLocation(location, 0)) << c.held;
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(wall, 0.5) << c.held;
    EXPECT_LT(cpu, wall / 4) << c.held << ": " << cpu << " s of processor in " << wall << " s";
    holder.Stop();
    EXPECT_TRUE(lock.Acquire(0)) << c.held;
  }
}

TEST(LockFile, AReaderKeepsTheWriterWaitingWithTheWriteLockTaken) {
  TestFolder folder;
  const FileLocation location(folder.At("/.HostIDAccess"));
  PythonLockHolder reader(folder.At("/.HostIDAccess.read"), false);
  ASSERT_TRUE(reader.Ready());
  const pid_t child = ::fork();
  if (child == 0) {
    LockFile lock;
    const bool taken = lock.LockLocation(location, 2000000);
    ::_exit(taken ? 1 : 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(LockFile::IsWriteLockHeld(location));
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(LockFile::IsWriteLockHeld(location));
  reader.Stop();
  LockFile lock(location, 0);
  EXPECT_TRUE(lock.IsHeld());
}

TEST(LockFile, AHeldLockIsKeptWithoutTouchingItsFiles) {
  TestFolder folder;
  const FileLocation location(folder.At("/lock"));
  LockFile lock(location, LockFile::kNoLimit);
  ASSERT_TRUE(lock.IsHeld());
  std::filesystem::remove(folder.At("/lock.write"));
  std::filesystem::remove(folder.At("/lock.read"));
  EXPECT_TRUE(lock.Acquire(0));
  EXPECT_TRUE(lock.LockLocation(FileLocation(folder.At("/lock")), 0));
  EXPECT_FALSE(std::filesystem::exists(folder.At("/lock.write")));
  EXPECT_FALSE(std::filesystem::exists(folder.At("/lock.read")));
}

TEST(LockFile, LockLocationMovesTheLockToAnotherLocation) {
  TestFolder folder;
  LockFile lock(FileLocation(folder.At("/first")), 0);
  ASSERT_TRUE(lock.IsHeld());
  EXPECT_FALSE(PythonCanLock(folder.At("/first.write")));
  EXPECT_TRUE(lock.LockLocation(FileLocation(folder.At("/second")), 0));
  EXPECT_TRUE(PythonCanLock(folder.At("/first.write")));
  EXPECT_FALSE(PythonCanLock(folder.At("/second.write")));
  EXPECT_EQ(lock.Location().Text(), folder.At("/second"));
}

TEST(LockFile, LockFilesAreOwnerOnlyAndNeverFollowALink) {
  TestFolder folder;
  const mode_t saved = ::umask(022);
  EXPECT_FALSE(LockFile::IsWriteLockHeld(FileLocation(folder.At("/probe"))));
  EXPECT_EQ(ModeOf(folder.At("/probe.write")), 0600u);
  {
    LockFile lock(FileLocation(folder.At("/lock")), 0);
    EXPECT_EQ(ModeOf(folder.At("/lock.write")), 0600u);
    EXPECT_EQ(ModeOf(folder.At("/lock.read")), 0600u);
    ::chmod(folder.At("/lock.read").c_str(), 0644);
    lock.RestrictModes();
    EXPECT_EQ(ModeOf(folder.At("/lock.read")), 0600u);
  }
  ::umask(saved);

  // A planted link is refused instead of creating or locking its target.
  std::filesystem::create_symlink(folder.At("/target"), folder.At("/planted.write"));
  testing::internal::CaptureStderr();
  EXPECT_THROW(LockFile(FileLocation(folder.At("/planted")), 0), FileIOError);
  EXPECT_THROW(LockFile::IsWriteLockHeld(FileLocation(folder.At("/planted"))), FileIOError);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(folder.At("/target")));
}

// A FIFO or a socket swapped in at either name since the rule looked is refused at once, never
// waited on or locked, and left as it was.
TEST(LockFile, ALockIsTakenOnlyOnARegularFile) {
  for (const char* swapped : {".write", ".read"}) {
    for (const char* make :
         {"mkfifo", "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])'"}) {
      SCOPED_TRACE(std::string(swapped) + " " + make);
      TestFolder folder;
      const std::string name = folder.At("/lock") + swapped;
      int status = -1;
      TestPeer::Run(std::string(make) + " '" + name + "'", &status);
      ASSERT_EQ(status, 0);
      // A FIFO opens and is refused; a socket does not open at all.
      testing::internal::CaptureStderr();
      EXPECT_THROW(LockFile(FileLocation(folder.At("/lock")), 0), FileIOError);
      if (std::string(swapped) == ".write") {
        EXPECT_THROW(LockFile::IsWriteLockHeld(FileLocation(folder.At("/lock"))), FileIOError);
      }
      testing::internal::GetCapturedStderr();
      EXPECT_FALSE(std::filesystem::is_regular_file(name));
      EXPECT_TRUE(std::filesystem::exists(name));
    }
  }
}

// The modes are set on the files the lock was taken with: a link swapped in under either name
// afterwards leaves the file it names as it was.
TEST(LockFile, RestrictingModesNeverFollowsASwappedInLink) {
  TestFolder folder;
  const std::string victim = folder.At("/victim");
  std::ofstream(victim) << "someone else's";
  ::chmod(victim.c_str(), 0644);
  for (const char* swapped : {".write", ".read"}) {
    const std::string name = folder.At("/lock") + swapped;
    LockFile lock(FileLocation(folder.At("/lock")), 0);
    ASSERT_TRUE(lock.IsHeld());
    ::chmod(name.c_str(), 0644);
    std::filesystem::rename(name, name + ".moved");
    std::filesystem::create_symlink(victim, name);
    if (std::string(swapped) == ".write") {
      lock.RestrictModes();
      EXPECT_EQ(ModeOf(name + ".moved"), 0600u);
    } else {
      EXPECT_THROW(lock.RestrictModes(), FileIOError);
    }
    EXPECT_EQ(ModeOf(victim), 0644u) << swapped;
    lock.Release();
    std::filesystem::remove(name);
    std::filesystem::rename(name + ".moved", name);
  }
}

TEST(LockFile, AMissingFolderIsFileNotFoundAfterTheOpenErrorLine) {
  TestFolder folder;
  testing::internal::CaptureStderr();
  EXPECT_THROW(LockFile(FileLocation(folder.At("/missing/lock")), 0), FileNotFoundError);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("OpenError: ", 0), 0u) << said;
  EXPECT_EQ(std::filesystem::exists(folder.At("/missing")), false);
}

// The file at the lock's path removed or replaced while the lock is held: the file at the path
// is locked instead and the old lock dropped, unless another process holds it or it cannot be
// opened, when the old lock stays. A second name of the held file shows which lock is held.
TEST(LockFile, AFileRemovedOrReplacedAtTheLocksPathIsLockedInstead) {
  using State = LockFile::PathState;
  const struct {
    const char* name;
    std::string damage;  // run in the folder
    bool otherHolder;
    State state;
    const char* setAside;  // what went aside to "<name>.bak": "lock.write", "lock.read" or ""
    bool pinned = false;   // what stands at the path is made immutable first
  } cases[] = {
      {"left alone", "true", false, State::AtPath, ""},
      {"removed", "rm lock.write", false, State::Retaken, ""},
      {"removed with its companion", "rm lock.write lock.read", false, State::Retaken, ""},
      {"replaced by another file", "echo other > new && mv new lock.write", false, State::Retaken, ""},
      {"removed and locked by another process", "rm lock.write", true, State::HeldByOther, ""},
      // Whatever is no regular file is no lock file: it goes aside and a file is made there.
      {"a link in its place", "rm lock.write && ln -s held lock.write", false, State::Retaken, "lock.write"},
      {"a dangling link in its place", "rm lock.write && ln -s missing lock.write", false, State::Retaken,
       "lock.write"},
      {"a FIFO in its place", "rm lock.write && mkfifo lock.write", false, State::Retaken, "lock.write"},
      {"a socket in its place",
       "rm lock.write && python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"lock.write\")'", false,
       State::Retaken, "lock.write"},
      {"a folder in its place", "rm lock.write && mkdir lock.write", false, State::Retaken, "lock.write"},
      {"a FIFO at its companion", "rm lock.write lock.read && mkfifo lock.read", false, State::Retaken,
       "lock.read"},
      {"a folder in its place that cannot be moved", "rm lock.write && mkdir lock.write", false, State::Failed, "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const std::string path = folder.At("/lock.write");
    LockFile lock(FileLocation(folder.At("/lock")), 0);
    ASSERT_TRUE(lock.IsHeld());
    ASSERT_EQ(::link(path.c_str(), folder.At("/held").c_str()), 0);
    int status = -1;
    TestPeer::Run("cd '" + folder.At("") + "' && " + c.damage, &status);
    ASSERT_EQ(status, 0);
    std::optional<TestPeer::ImmutableFile> pin;
    if (c.pinned) {
      pin.emplace(path);
      ASSERT_TRUE(pin->Made()) << "chattr +i is refused on " << path;
    }
    std::optional<PythonLockHolder> other;
    if (c.otherHolder) {
      other.emplace(path, true);
      ASSERT_TRUE(other->Ready());
    }
    const LockFile::PathCheck check = lock.HoldAtPath();
    EXPECT_EQ(check.state, c.state);
    EXPECT_TRUE(lock.IsHeld());
    const std::string write = std::string(c.setAside) == "lock.write" ? path + ".bak" : "";
    const std::string read = std::string(c.setAside) == "lock.read" ? folder.At("/lock.read.bak") : "";
    EXPECT_EQ(check.aside.NativePath(), write);
    EXPECT_EQ(check.readAside.NativePath(), read);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path + ".bak")), !write.empty());
    if (!read.empty()) {
      EXPECT_TRUE(std::filesystem::is_fifo(read));
    }
    const bool moved = c.state == State::Retaken;
    EXPECT_EQ(PythonCanLock(folder.At("/held")), moved);
    if (moved) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder.At("/lock.read"))));
      EXPECT_FALSE(PythonCanLock(path));
      EXPECT_EQ(lock.HoldAtPath().state, State::AtPath);
    }
    if (c.state == State::Failed) {
      EXPECT_NE(check.error, 0);
    }
    if (c.otherHolder) {
      EXPECT_EQ(check.holder, other->Pid());
      // Once the other lets go, the file at the path is taken up.
      other->Stop();
      EXPECT_EQ(lock.HoldAtPath().state, State::Retaken);
      EXPECT_TRUE(PythonCanLock(folder.At("/held")));
      EXPECT_FALSE(PythonCanLock(path));
    }
    lock.Release();
    EXPECT_EQ(lock.HoldAtPath().state, State::NotHeld);
  }
}
