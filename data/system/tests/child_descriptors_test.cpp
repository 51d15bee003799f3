// Descriptors of a child process: the highest open one, and close-on-exec marks that keep
// the agent's descriptors out of an executed program.
#include "data/system/child_descriptors.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `body` in a forked child and answers its exit status.
template <typename Body>
int InChild(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CloseAbove(int last) {
  for (int fd = last + 1; fd < 1024; ++fd) ::close(fd);
}

}  // namespace

TEST(ChildDescriptors, HighestOpenDescriptorIgnoresTheListingItself) {
  // With only 0, 1 and 2 open the listing's own descriptor would be 3.
  EXPECT_EQ(InChild([] {
              CloseAbove(2);
              return HighestOpenDescriptor();
            }),
            2);
  EXPECT_EQ(InChild([] {
              CloseAbove(2);
              ::dup2(0, 7);
              return HighestOpenDescriptor();
            }),
            7);
}

TEST(ChildDescriptors, MarkedDescriptorsDoNotSurviveExec) {
  const int kept = ::dup2(0, 200);
  ASSERT_EQ(kept, 200);
  // The process may hold higher descriptors it inherited.
  const int highest = HighestOpenDescriptor();
  EXPECT_GE(highest, 200);
  // Without the marks the program sees descriptor 200; with them it does not.
  EXPECT_EQ(InChild([] { return ::execl("/bin/sh", "sh", "-c", "test -e /proc/self/fd/200", nullptr), 99; }), 0);
  EXPECT_EQ(InChild([highest] {
              SetCloseOnExecRange(3, highest);
              return ::execl("/bin/sh", "sh", "-c", "test -e /proc/self/fd/200", nullptr), 99;
            }),
            1);
  ::close(kept);
}

TEST(ChildDescriptors, RangeSetsTheFlagAndAnEmptyRangeDoesNothing) {
  const int fd = ::dup2(0, 150);
  ASSERT_EQ(fd, 150);
  SetCloseOnExecRange(151, 150);
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  SetCloseOnExecRange(150, 150);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

// Descriptors opened after the count (by another thread, say) are marked too.
TEST(ChildDescriptors, MarkingFromADescriptorCoversThoseAboveTheCount) {
  const int early = ::dup2(0, 210);
  const int late = ::dup2(0, 930);
  ASSERT_EQ(early, 210);
  ASSERT_EQ(late, 930);
  const char* const probe = "test -e /proc/self/fd/210 || test -e /proc/self/fd/930";
  EXPECT_EQ(InChild([probe] { return ::execl("/bin/sh", "sh", "-c", probe, nullptr), 99; }), 0);
  EXPECT_EQ(InChild([probe] {
              SetCloseOnExecFrom(3, 210);
              return ::execl("/bin/sh", "sh", "-c", probe, nullptr), 99;
            }),
            1);
  ::close(early);
  ::close(late);
}
