// The exec-error pipe with real children, the texts of the process error kinds, and the scan
// for the processes of a session, on a real session and on a fixture /proc tree.
#include "data/system/child_exec_error_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "data/system/session_processes.h"
#include "data/system/tests/scratch_tree.h"

namespace {

// Forks a child that runs `program` (or, with null, waits without exec until it is killed)
// and reports a failed exec through the reporter.
pid_t StartChild(ChildExecErrorReporter& reporter, const char* program) {
  reporter.CreatePipe();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!program) {
      for (;;) ::pause();
    }
    ::execl(program, program, static_cast<char*>(nullptr));
    reporter.ReportErrnoFromChild();
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string Text(const AutoUString<UTF8>& text) { return text.AsUText().ToStdString(); }

}  // namespace

TEST(ChildExecErrorReporter, SuccessfulExecGivesEndOfFile) {
  ChildExecErrorReporter reporter;
  const pid_t pid = StartChild(reporter, "/bin/true");
  EXPECT_EQ(reporter.ReadChildStatus(), 0);
  EXPECT_EQ(reporter.WriteEnd(), -1);
  EXPECT_EQ(Reap(pid), 0);
  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int errorNumber = 0;
  ChildExecErrorReporter again;
  const pid_t second = StartChild(again, "/bin/true");
  again.WaitResult(kind, errorNumber);
  EXPECT_EQ(kind, ProcessErrorKind::NoError);
  EXPECT_EQ(errorNumber, 0);
  Reap(second);
}

TEST(ChildExecErrorReporter, FailedExecSendsItsErrorNumber) {
  ChildExecErrorReporter reporter;
  const pid_t pid = StartChild(reporter, "/nonexistent");
  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int errorNumber = 0;
  reporter.WaitResult(kind, errorNumber);
  EXPECT_EQ(kind, ProcessErrorKind::ExecFailed);
  EXPECT_EQ(errorNumber, ENOENT);
  EXPECT_EQ(Text(ChildExecErrorReporter::Message(kind, errorNumber)),
            "child exec() failed (errno is 2: No such file or directory");
  const int status = Reap(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(ChildExecErrorReporter, ChildThatNeverExecsTimesOut) {
  ChildExecErrorReporter reporter;
  reporter.SetTimeoutMilliseconds(50);
  const pid_t pid = StartChild(reporter, nullptr);
  EXPECT_THROW(reporter.ReadChildStatus(), ChildExecErrorReporter::Error);
  EXPECT_EQ(reporter.CurrentState(), ChildExecErrorReporter::State::ReadTimeout);
  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int errorNumber = 0;
  reporter.Result(kind, errorNumber);
  EXPECT_EQ(kind, ProcessErrorKind::PipeReadTimeout);
  EXPECT_EQ(errorNumber, 0);
  EXPECT_EQ(Text(ChildExecErrorReporter::Message(kind, errorNumber)), "timeout reading from child pipe");
  ::kill(pid, SIGKILL);
  Reap(pid);
}

TEST(ChildExecErrorReporter, ReadingWithoutPipeIsAnInternalError) {
  ChildExecErrorReporter reporter;
  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int errorNumber = 7;
  reporter.WaitResult(kind, errorNumber);
  EXPECT_EQ(kind, ProcessErrorKind::InternalError);
  EXPECT_EQ(errorNumber, 7);  // no number to give: the caller's stays
}

TEST(ChildExecErrorReporter, ShortWordIsAShortRead) {
  ChildExecErrorReporter reporter;
  reporter.CreatePipe();
  ASSERT_EQ(::write(reporter.WriteEnd(), "ab", 2), 2);
  EXPECT_THROW(reporter.ReadChildStatus(), ChildExecErrorReporter::Error);
  EXPECT_EQ(reporter.StatusCode().kind, ProcessErrorKind::PipeShortRead);
}

TEST(ChildExecErrorReporter, KindTexts) {
  struct Case {
    ProcessErrorKind kind;
    int errorNumber;
    const char* text;
  };
  const auto kind = [](int value) { return static_cast<ProcessErrorKind>(value); };
  const Case cases[] = {
      {kind(0), 0, "no error"},
      {kind(1), 0, "unknown error"},
      {kind(2), 5, "command empty"},
      {kind(3), 0, "unknown error"},
      {kind(4), 11, "fork() failed (errno is 11: Resource temporarily unavailable"},
      {kind(5), 0, "child exited with unexpected signal"},
      {kind(6), 0, "timeout reading from child pipe"},
      {kind(7), 0, "short read from child pipe"},
      {kind(8), 24, "pipe() failed (errno is 24: Too many open files"},
      {kind(9), 9, "fcntl() failed (errno is 9: Bad file descriptor"},
      {kind(10), 4, "select() failed (errno is 4: Interrupted system call"},
      {kind(11), 5, "read() from child pipe failed (errno is 5: Input/output error"},
      {kind(12), 32, "write() to child pipe failed (errno is 32: Broken pipe"},
      {kind(13), 0, "internal error"},
      {kind(14), 13, "child exec() failed (errno is 13: Permission denied"},
      {kind(15), 0, "unknown error"},
      {kind(16), 0, "process killed after timeout"},
      {kind(17), 0, "process abandoned after timeout"},
      {kind(18), 0, "unknown error"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(ChildExecErrorReporter::Message(c.kind, c.errorNumber)), c.text)
        << static_cast<int>(c.kind);
}

TEST(SessionHasProcesses, SessionLivesWhileItsBackgroundProcessRuns) {
  // Orphans of this test come back to it, so the background process can be reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setsid();
    const pid_t background = ::fork();
    if (background == 0) {
      ::execl("/bin/sleep", "sleep", "2", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::int32_t pid = background;
    (void)!::write(ends[1], &pid, sizeof pid);
    ::_exit(0);
  }
  ::close(ends[1]);
  std::int32_t background = 0;
  ASSERT_EQ(::read(ends[0], &background, sizeof background), static_cast<ssize_t>(sizeof background));
  ::close(ends[0]);
  Reap(leader);
  // The session is named after its leader, which has ended; its sleep still runs.
  EXPECT_TRUE(SessionHasProcesses(leader));
  ::kill(background, SIGKILL);
  Reap(background);
  EXPECT_FALSE(SessionHasProcesses(leader));
  EXPECT_TRUE(SessionHasProcesses(::getsid(0)));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(SessionHasProcesses, ReadsSessionsOfAFixtureTree) {
  ScratchTree tree;
  const auto stat = [](int pid, int session) {
    std::string line = std::to_string(pid) + " (prog name) S 1 " + std::to_string(pid) + " " + std::to_string(session);
    for (int i = 0; i < 40; ++i) line += " 0";
    return line + "\n";
  };
  const std::string status = "Uid:\t5\t5\t5\t5\nGid:\t5\t5\t5\t5\n";
  for (const char* pid : {"12", "40", "41"}) tree.Write(std::string("proc/") + pid + "/status", status);
  tree.Write("proc/12/stat", stat(12, 700));
  tree.Write("proc/40/stat", stat(40, 800));
  tree.Write("proc/41/stat", "41 (cut short) S 1");
  tree.Write("proc/stat", "cpu 0 0 0 0\n");
  tree.Folder("proc/self");
  const LinuxProcessFacts facts(tree.Path());
  struct Case {
    std::int64_t session;
    bool found;
  };
  for (const Case c : {Case{700, true}, Case{800, true}, Case{41, false}, Case{1, false}})
    EXPECT_EQ(SessionHasProcesses(c.session, facts), c.found) << c.session;
  EXPECT_FALSE(SessionHasProcesses(700, LinuxProcessFacts(tree.At("nowhere"))));
}
