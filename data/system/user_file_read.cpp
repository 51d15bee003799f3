// The child looks at the path with lstat, opens it without following a link or blocking on a
// FIFO, and judges what it opened (the same file, regular, the user's); it then writes its
// answer and the bytes into a pipe. Everything it needs is prepared before the fork, so it
// only makes system calls.
#include "data/system/user_file_read.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/system/child_registry.h"
#include "data/system/user_lookup.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_paths.h"

namespace {

struct ChildPlan {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string path;
  std::size_t limit = 0;
};

// What the child writes first; the file's bytes follow for Read.
struct ChildAnswer {
  std::int32_t result = 0;
  std::int32_t errorNumber = 0;
};

[[noreturn]] void Answer(int out, UserFileReadResult result, int errorNumber) {
  const ChildAnswer answer{static_cast<std::int32_t>(result), errorNumber};
  WriteAllRetryingEintr(out, reinterpret_cast<const char*>(&answer), sizeof answer);
  ::_exit(0);
}

[[noreturn]] void ReadInChild(const ChildPlan& plan, int out) {
  if (::geteuid() != plan.uid) {
    if (::setgroups(plan.groups.size(), plan.groups.data()) != 0 || ::setgid(plan.gid) != 0 ||
        ::setuid(plan.uid) != 0)
      Answer(out, UserFileReadResult::CannotTakeOnUser, errno);
  }
  const char* path = plan.path.c_str();
  struct stat seen;
  if (::lstat(path, &seen) != 0) Answer(out, UserFileReadResult::CannotOpen, errno);
  if (S_ISLNK(seen.st_mode)) Answer(out, UserFileReadResult::SymbolicLink, 0);
  if (!S_ISREG(seen.st_mode)) Answer(out, UserFileReadResult::NotRegularFile, 0);
  if (seen.st_uid != plan.uid) Answer(out, UserFileReadResult::NotOwnedByUser, 0);
  const int fd = ComputerFiles::OpenInChild(path);
  if (fd < 0) Answer(out, errno == ELOOP ? UserFileReadResult::SymbolicLink : UserFileReadResult::CannotOpen, errno);
  // What was opened is judged: the path may have been replaced since the first look.
  struct stat opened;
  if (::fstat(fd, &opened) != 0) Answer(out, UserFileReadResult::CannotOpen, errno);
  if (!S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
    Answer(out, UserFileReadResult::NotRegularFile, 0);
  if (opened.st_uid != plan.uid) Answer(out, UserFileReadResult::NotOwnedByUser, 0);
  if (static_cast<std::uint64_t>(opened.st_size) > plan.limit) Answer(out, UserFileReadResult::TooLarge, 0);

  const ChildAnswer answer{static_cast<std::int32_t>(UserFileReadResult::Read), 0};
  if (!WriteAllRetryingEintr(out, reinterpret_cast<const char*>(&answer), sizeof answer)) ::_exit(1);
  // One byte past the limit is enough for the parent to see a file that grew.
  char buffer[4096];
  std::size_t total = 0;
  while (total <= plan.limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ::_exit(1);
    if (got == 0) ::_exit(0);
    if (!WriteAllRetryingEintr(out, buffer, static_cast<std::size_t>(got))) ::_exit(1);
    total += static_cast<std::size_t>(got);
  }
  ::_exit(0);
}

// Reads the child's pipe to its end, or until more than `most` bytes came or the time is up;
// true when the end was reached.
bool ReadPipe(int fd, std::size_t most, std::chrono::milliseconds timeLimit, std::string& received) {
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd ready = {fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    received.append(buffer, static_cast<std::size_t>(got));
    if (received.size() > most) return false;
  }
}

}  // namespace

UserFileRead ReadOwnFileAsUser(const struct passwd& user, const std::string& path, std::size_t limit,
                               std::chrono::milliseconds timeLimit) {
  UserFileRead read;
  ChildPlan plan;
  plan.uid = user.pw_uid;
  plan.gid = user.pw_gid;
  if (::geteuid() != user.pw_uid) plan.groups = SupplementaryGroupsOf(user);
  plan.path = path;
  plan.limit = limit;

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    read.errorNumber = errno;
    return read;
  }
  const pid_t child = ChildRegistry::ForkRegistered();
  if (child == 0) {
    ::close(ends[0]);
    ReadInChild(plan, ends[1]);
  }
  const int forkError = errno;
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    read.errorNumber = forkError;
    return read;
  }
  std::string received;
  const bool ended = ReadPipe(ends[0], sizeof(ChildAnswer) + limit, timeLimit, received);
  ::close(ends[0]);
  if (!ended) {
    // Stuck (a hung file system) or sending more than asked: it is not waited for.
    ChildRegistry::Signal(child, SIGKILL);
    ChildRegistry::Forget(child);
  } else {
    const ChildWaitResult exit = ChildRegistry::Wait(child);
    if (exit.state != ChildWaitState::Ended || !exit.statusKnown || exit.status != 0) return read;
  }
  if (received.size() < sizeof(ChildAnswer)) {
    if (!ended) read.result = UserFileReadResult::TimedOut;
    return read;
  }
  ChildAnswer answer;
  std::memcpy(&answer, received.data(), sizeof answer);
  read.result = static_cast<UserFileReadResult>(answer.result);
  read.errorNumber = answer.errorNumber;
  if (read.result != UserFileReadResult::Read) return read;
  if (received.size() - sizeof answer > limit) {
    read.result = UserFileReadResult::TooLarge;
    return read;
  }
  if (!ended) {
    read.result = UserFileReadResult::TimedOut;
    return read;
  }
  read.bytes = received.substr(sizeof answer);
  return read;
}

std::string UserFileReadReason(const UserFileRead& read, std::size_t limit) {
  const auto withError = [&](const char* text) {
    return read.errorNumber ? std::string(text) + " (" + std::strerror(read.errorNumber) + ")" : std::string(text);
  };
  switch (read.result) {
    case UserFileReadResult::Read: return "was read";
    case UserFileReadResult::CannotTakeOnUser: return withError("cannot be read: the user's rights cannot be taken on");
    case UserFileReadResult::CannotOpen: return withError("cannot be read by the user");
    case UserFileReadResult::SymbolicLink: return "is a symbolic link";
    case UserFileReadResult::NotRegularFile: return "is not a regular file";
    case UserFileReadResult::NotOwnedByUser: return "is not the user's own file";
    case UserFileReadResult::TooLarge: return "is larger than " + std::to_string(limit) + " bytes";
    case UserFileReadResult::TimedOut: return "could not be read in time";
    case UserFileReadResult::Failed: break;
  }
  return withError("could not be read");
}
