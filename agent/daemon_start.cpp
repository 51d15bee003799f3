#include "agent/daemon_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files/file_paths.h"

namespace {

// The daemon's end of the pipe its starter waits on; -1 once the word is given, or in a process
// that no starter waits for.
int wordDescriptor = -1;

// The descriptor moved above 0, 1 and 2, which the daemon gives other uses.
int AboveStandardDescriptors(int descriptor) {
  if (descriptor > STDERR_FILENO) return descriptor;
  const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(descriptor);
  return moved;
}

pid_t ForkOrExit() {
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  return child;
}

// The starter's side: the daemon's status once it gives its word. Without a word the first
// child's own failure tells, or the daemon ended before it could say anything.
[[noreturn]] void AwaitWord(int descriptor, pid_t firstChild) {
  std::int32_t status = 0;
  std::size_t have = 0;
  while (have < sizeof status) {
    const ssize_t got = ::read(descriptor, reinterpret_cast<char*>(&status) + have, sizeof status - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  int childStatus = 0;
  while (::waitpid(firstChild, &childStatus, 0) < 0 && errno == EINTR) {
  }
  if (have == sizeof status) std::exit(status);
  if (WIFEXITED(childStatus) && WEXITSTATUS(childStatus) != 0) std::exit(WEXITSTATUS(childStatus));
  static const char kEnded[] = "TVKClient ended during its start-up; its log may say why.\n";
  WriteAllRetryingEintr(STDERR_FILENO, kEnded, sizeof kEnded - 1);
  std::exit(1);
}

}  // namespace

// Fork, new session, fork again; the grandchild keeps /dev/null as 0 and 1, the caller's
// standard error as 2 until its word, and the pipe its word goes through.
void BecomeDaemon() {
  int word[2];
  if (::pipe2(word, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const int readEnd = AboveStandardDescriptors(word[0]);
  const int writeEnd = AboveStandardDescriptors(word[1]);
  if (readEnd < 0 || writeEnd < 0) {
    std::perror("fcntl");
    std::exit(1);
  }
  if (const pid_t child = ForkOrExit(); child > 0) {
    ::close(writeEnd);
    AwaitWord(readEnd, child);
  }
  ::close(readEnd);
  ::setsid();
  if (ForkOrExit() > 0) std::exit(0);
  const bool hasStandardError = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long descriptor = 0; descriptor < limit; ++descriptor)
    if (descriptor != writeEnd && descriptor != STDERR_FILENO) ::close(static_cast<int>(descriptor));
  ::open("/dev/null", O_RDWR);
  [[maybe_unused]] const int out = ::dup(0);
  if (!hasStandardError) ::dup2(0, STDERR_FILENO);
  wordDescriptor = writeEnd;
}

void TellStarter(std::int32_t status) {
  if (wordDescriptor < 0) return;
  // Standard error is let go first: a caller that reads it to its end is not held up.
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  WriteAllRetryingEintr(wordDescriptor, reinterpret_cast<const char*>(&status), sizeof status);
  ::close(wordDescriptor);
  wordDescriptor = -1;
}
