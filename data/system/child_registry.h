// The registry of the agent's own child processes. A child forked through it is registered
// before the agent's SIGCHLD reaper can collect it; when the reaper (ReapEndedChildren) does,
// the exit status is kept for the child's own waiter. Signals go to a child only while it is
// unreaped, so a pid the kernel has given to another process is never signalled.
#pragma once

#include <sys/types.h>

#include <cstdint>

enum class ChildWaitState : std::int32_t {
  Running = 0,
  Ended = 1,   // reaped; `status` holds its wait status when `statusKnown`
  Failed = 2,  // waiting failed; `error` holds the error number
};

struct ChildWaitResult {
  ChildWaitState state = ChildWaitState::Running;
  int status = 0;
  bool statusKnown = false;
  int error = 0;
};

namespace ChildRegistry {

// fork with the registry locked; the parent registers the child before anyone can reap it.
// In the child only async-signal-safe work may follow (then exec or _exit).
pid_t ForkRegistered();
// Whether a child is registered and not yet reaped.
bool IsUnreaped(pid_t pid);
// Looks once without waiting; an ended child is forgotten after its status is handed out.
// A pid of 0 or less is refused (Failed, EINVAL): waitpid would take any child for it.
ChildWaitResult TryWait(pid_t pid);
// Waits until the child ends.
ChildWaitResult Wait(pid_t pid);
// Sends `signal` while the child is registered and unreaped; false (nothing sent) otherwise.
bool Signal(pid_t pid, int signal);
// Drops the registration (the status of a later end is not kept).
void Forget(pid_t pid);
// The reaper's call: collects every ended child, keeping the statuses of registered ones.
// Answers how many were collected.
int ReapEndedChildren();

}  // namespace ChildRegistry
