// The whole-file lock against python3's fcntl.lockf in another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/inter_process_lock.h"
#include "testsupport/peer.h"

namespace {

// mkdtemp writes the chosen name over the X's, so the template has to be an array that can be
// changed and not a pointer to a literal.
std::string Scratch() {
  char name[] = "/tmp/tvk_lock_XXXXXX";
  return ::mkdtemp(name) ? name : "";
}


// Whether python3 can take the lock now (without waiting).
bool FreeForPython(const std::string& path) {
  // The question is put to another process because locks of this kind do not conflict within one
  // process. The file is opened for writing too, which an exclusive lock requires, and LOCK_NB
  // makes a held lock raise at once.
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(
             "python3 -c \"import fcntl,sys\nf=open(sys.argv[1],'r+')\ntry:\n fcntl.lockf(f, fcntl.LOCK_EX | "
             "fcntl.LOCK_NB); print('free')\nexcept OSError: print('busy')\" '" + path + "'")) == "free";
}

}  // namespace

TEST(InterProcessLock, AnotherProcessHoldingItMakesTryLockFail) {
  const std::string folder = Scratch();
  const std::string path = folder + "/requests.lock";
  std::ofstream(path) << "kept";
  // The holder's "held" line goes to a file we can poll for.
  const std::string ready = folder + "/ready";
  // The holder takes the lock before it writes the ready file, then waits on its standard input,
  // so it keeps the lock until pclose closes the pipe.
  FILE* holder = ::popen(("python3 -c \"import fcntl,sys\nf=open(sys.argv[1],'r+')\nfcntl.lockf(f, fcntl.LOCK_EX)\n"
                          "open(sys.argv[2],'w').write('held')\nsys.stdin.read()\" '" + path + "' '" + ready + "'")
                             .c_str(),
                         "w");
  ASSERT_NE(holder, nullptr);
  // Waits at most 500 times 10 ms, about five seconds, for the holder to start.
  for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) ::usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(ready));

  InterProcessLock lock;
  lock.Open(FileLocation(path));
  EXPECT_FALSE(lock.TryLock());
  EXPECT_FALSE(lock.IsHeld());
  ::pclose(holder);  // the holder ends, and its lock with it
  // pclose waits for the holder to exit, so the lock is free by now and needs no second wait.
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(FreeForPython(path));
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(FreeForPython(path));
  EXPECT_TRUE(lock.TryLock());
  // The lock is held again at this point, so this shows that Close gives it up without a call to
  // Unlock.
  lock.Close();
  EXPECT_TRUE(FreeForPython(path));
  lock.Close();  // twice: nothing

  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "kept");  // opened without truncation
  std::filesystem::remove_all(folder);
}

TEST(InterProcessLock, CreatesAMissingFileAndRefusesAMissingFolder) {
  const std::string folder = Scratch();
  InterProcessLock lock;
  lock.Open(FileLocation(folder + "/new.lock"));
  EXPECT_EQ(std::filesystem::file_size(folder + "/new.lock"), 0u);
  struct stat status {};
  ::stat((folder + "/new.lock").c_str(), &status);
  // The umask can be read only by setting it, so it is put back at once. With 022, for example,
  // the new file is expected to have mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
  EXPECT_TRUE(lock.Descriptor() >= 0 && (::fcntl(lock.Descriptor(), F_GETFD) & FD_CLOEXEC));
  lock.Close();

  InterProcessLock missing;
  EXPECT_THROW(missing.Open(FileLocation(folder + "/no/such/folder/x.lock")), InterProcessLockCreateError);
  EXPECT_EQ(missing.Descriptor(), -1);
  // After a failed Open the object can still be used: TryLock answers false and does not raise.
  EXPECT_FALSE(missing.TryLock());
  std::filesystem::remove_all(folder);
}
