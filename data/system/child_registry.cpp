// One lock over the registry; every waitpid that collects a child runs under it.
#include "data/system/child_registry.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {

struct Entry {
  bool reaped = false;
  int status = 0;
};

// Never destroyed: a thread that waits for a child may still end while the process exits, and
// an exit that freed the map under it freed its nodes twice.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::map<pid_t, Entry>& Registry() {
  static auto* registry = new std::map<pid_t, Entry>;
  return *registry;
}

// 0 and negative numbers name process groups or every child to waitpid: never one child.
ChildWaitResult NotAChild() {
  ChildWaitResult result;
  result.state = ChildWaitState::Failed;
  result.error = EINVAL;
  return result;
}

// Under the lock: the result for a child that waitpid reported ended with `status`.
ChildWaitResult Ended(pid_t pid, int status, bool known) {
  Registry().erase(pid);
  ChildWaitResult result;
  result.state = ChildWaitState::Ended;
  result.status = status;
  result.statusKnown = known;
  return result;
}

}  // namespace

namespace ChildRegistry {

pid_t ForkRegistered() {
  std::lock_guard<std::mutex> guard(RegistryLock());
  // Allocate the entry first: after fork the parent only stores into it.
  auto& registry = Registry();
  const pid_t pid = ::fork();
  if (pid > 0) registry[pid] = Entry{};
  return pid;
}

bool IsUnreaped(pid_t pid) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  const auto found = Registry().find(pid);
  return found != Registry().end() && !found->second.reaped;
}

ChildWaitResult TryWait(pid_t pid) {
  if (pid <= 0) return NotAChild();
  std::lock_guard<std::mutex> guard(RegistryLock());
  const auto found = Registry().find(pid);
  if (found != Registry().end() && found->second.reaped) return Ended(pid, found->second.status, true);
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  if (got == pid) return Ended(pid, status, true);
  if (got == 0) return ChildWaitResult{};
  if (errno == EINTR) return ChildWaitResult{};
  if (errno == ECHILD) return Ended(pid, 0, false);  // gone, and no status to hand out
  ChildWaitResult failed;
  failed.state = ChildWaitState::Failed;
  failed.error = errno;
  return failed;
}

ChildWaitResult Wait(pid_t pid) {
  if (pid <= 0) return NotAChild();
  for (;;) {
    // Waits for the end without collecting it, so the child is only ever reaped under the lock
    // and Signal never sees a pid that was freed but not yet forgotten.
    siginfo_t info{};
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    if (waited == -1 && errno == EINTR) continue;
    if (waited == -1 && errno != ECHILD) {
      ChildWaitResult failed;
      failed.state = ChildWaitState::Failed;
      failed.error = errno;
      return failed;
    }
    const ChildWaitResult result = TryWait(pid);
    if (result.state != ChildWaitState::Running) return result;
  }
}

bool Signal(pid_t pid, int signal) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  const auto found = Registry().find(pid);
  if (found == Registry().end() || found->second.reaped) return false;
  return ::kill(pid, signal) == 0;
}

void Forget(pid_t pid) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().erase(pid);
}

int ReapEndedChildren() {
  std::lock_guard<std::mutex> guard(RegistryLock());
  int collected = 0;
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) {
      if (pid == -1 && errno == EINTR) continue;
      return collected;
    }
    ++collected;
    const auto found = Registry().find(pid);
    if (found != Registry().end()) {
      found->second.reaped = true;
      found->second.status = status;
    }
  }
}

}  // namespace ChildRegistry
