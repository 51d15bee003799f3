// A registered child keeps its exit status for its own waiter when another thread's reaper
// collects it, and is never signalled once it has been reaped.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "data/system/child_registry.h"

namespace {

pid_t ChildExiting(int code) {
  const pid_t pid = ChildRegistry::ForkRegistered();
  if (pid == 0) ::_exit(code);
  return pid;
}

}  // namespace

TEST(ChildRegistry, ReapedByTheReaperStillHandsItsStatusToItsWaiter) {
  const pid_t pid = ChildExiting(7);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ChildRegistry::IsUnreaped(pid));
  // The agent's reaper runs on another thread and collects with waitpid(-1).
  std::thread reaper([] {
    while (ChildRegistry::ReapEndedChildren() == 0) ::usleep(1000);
  });
  reaper.join();
  EXPECT_FALSE(ChildRegistry::IsUnreaped(pid));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // truly collected already
  EXPECT_FALSE(ChildRegistry::Signal(pid, SIGTERM));  // no signal to a freed pid

  const ChildWaitResult result = ChildRegistry::TryWait(pid);
  EXPECT_EQ(result.state, ChildWaitState::Ended);
  ASSERT_TRUE(result.statusKnown);
  EXPECT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 7);
}

TEST(ChildRegistry, BlockingWaitAndSignalsWhileUnreaped) {
  const pid_t sleeper = ChildRegistry::ForkRegistered();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(sleeper, 0);
  EXPECT_EQ(ChildRegistry::TryWait(sleeper).state, ChildWaitState::Running);
  EXPECT_TRUE(ChildRegistry::Signal(sleeper, SIGTERM));
  const ChildWaitResult ended = ChildRegistry::Wait(sleeper);
  EXPECT_EQ(ended.state, ChildWaitState::Ended);
  EXPECT_TRUE(WIFSIGNALED(ended.status));
  EXPECT_EQ(WTERMSIG(ended.status), SIGTERM);
  EXPECT_FALSE(ChildRegistry::Signal(sleeper, SIGTERM));
  // Group and wildcard numbers are never waited on or signalled.
  for (pid_t wildcard : {0, -1}) {
    EXPECT_EQ(ChildRegistry::TryWait(wildcard).state, ChildWaitState::Failed);
    EXPECT_EQ(ChildRegistry::Wait(wildcard).state, ChildWaitState::Failed);
    EXPECT_FALSE(ChildRegistry::Signal(wildcard, 0));
  }

  // A waiter blocked while the reaper takes the child still gets the status.
  const pid_t late = ChildRegistry::ForkRegistered();
  if (late == 0) {
    ::usleep(50000);
    ::_exit(3);
  }
  ChildWaitResult waited;
  std::thread waiter([&] { waited = ChildRegistry::Wait(late); });
  std::thread reaper([&] {
    while (ChildRegistry::IsUnreaped(late)) {
      ChildRegistry::ReapEndedChildren();
      ::usleep(1000);
    }
  });
  waiter.join();
  reaper.join();
  EXPECT_EQ(waited.state, ChildWaitState::Ended);
  ASSERT_TRUE(waited.statusKnown);
  EXPECT_EQ(WEXITSTATUS(waited.status), 3);
}
