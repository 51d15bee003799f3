// The parent waits with poll rather than select, so a descriptor above FD_SETSIZE (an agent
// with many files open) is waited on safely; the reporter state keeps its name.
#include "data/system/child_exec_error_reporter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/exceptions/error_number_text.h"

namespace {

struct KindText {
  ProcessErrorKind kind;
  const char* text;
  bool withErrorNumber;
};

constexpr KindText kKindTexts[] = {
    {ProcessErrorKind::NoError, "no error", false},
    {ProcessErrorKind::CommandEmpty, "command empty", false},
    {ProcessErrorKind::ForkFailed, "fork() failed", true},
    {ProcessErrorKind::UnexpectedSignal, "child exited with unexpected signal", false},
    {ProcessErrorKind::PipeReadTimeout, "timeout reading from child pipe", false},
    {ProcessErrorKind::PipeShortRead, "short read from child pipe", false},
    {ProcessErrorKind::PipeFailed, "pipe() failed", true},
    {ProcessErrorKind::FcntlFailed, "fcntl() failed", true},
    {ProcessErrorKind::SelectFailed, "select() failed", true},
    {ProcessErrorKind::PipeReadFailed, "read() from child pipe failed", true},
    {ProcessErrorKind::PipeWriteFailed, "write() to child pipe failed", true},
    {ProcessErrorKind::InternalError, "internal error", false},
    {ProcessErrorKind::ExecFailed, "child exec() failed", true},
    {ProcessErrorKind::KilledAfterTimeout, "process killed after timeout", false},
    {ProcessErrorKind::AbandonedAfterTimeout, "process abandoned after timeout", false},
};

bool MarkCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags != -1 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != -1;
}

}  // namespace

ChildExecErrorReporter::~ChildExecErrorReporter() { CloseEnds(); }

void ChildExecErrorReporter::CloseEnds() {
  if (readEnd_ != -1) ::close(readEnd_);
  if (writeEnd_ != -1) ::close(writeEnd_);
  readEnd_ = writeEnd_ = -1;
}

void ChildExecErrorReporter::Fail(State state, int errorNumber) {
  state_ = state;
  errorNumber_ = errorNumber;
  throw Error();
}

void ChildExecErrorReporter::CreatePipe() {
  CloseEnds();
  int ends[2];
  // Close-on-exec from the start: a child another thread forks in between must not keep the
  // write end open, or the wait for this child's exec would not see its end of file.
  if (::pipe2(ends, O_CLOEXEC) != 0) Fail(State::PipeFailed, errno);
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  if (!MarkCloseOnExec(readEnd_) || !MarkCloseOnExec(writeEnd_)) Fail(State::FcntlFailed, errno);
}

int ChildExecErrorReporter::ReadChildStatus() {
  if (readEnd_ == -1) Fail(State::Internal, 0);
  if (writeEnd_ != -1) {
    ::close(writeEnd_);
    writeEnd_ = -1;
  }
  if (timeoutMilliseconds_ != 0) {
    pollfd wait{readEnd_, POLLIN, 0};
    const int limit = timeoutMilliseconds_ > INT_MAX ? INT_MAX : static_cast<int>(timeoutMilliseconds_);
    int ready;
    // An interrupted wait starts again with the whole time-out.
    while ((ready = ::poll(&wait, 1, limit)) == -1 && errno == EINTR) {
    }
    if (ready == -1) Fail(State::WaitFailed, errno);
    if (ready == 0) Fail(State::ReadTimeout, 0);
  }
  std::int32_t childErrno = 0;
  ssize_t got;
  while ((got = ::read(readEnd_, &childErrno, sizeof childErrno)) == -1 && errno == EINTR) {
  }
  if (got == -1) Fail(State::ReadFailed, errno);
  if (got == 0) return 0;
  if (got != static_cast<ssize_t>(sizeof childErrno)) Fail(State::ShortRead, 0);
  return childErrno;
}

void ChildExecErrorReporter::ReportErrnoFromChild() noexcept {
  const std::int32_t failure = errno;
  if (readEnd_ != -1) ::close(readEnd_);
  ssize_t written;
  while ((written = ::write(writeEnd_, &failure, sizeof failure)) == -1 && errno == EINTR) {
  }
  // A failed write leaves the parent with end of file; the child has nobody else to tell.
  if (written == -1) {
    state_ = State::WriteFailed;
    errorNumber_ = errno;
  }
  ::close(writeEnd_);
  ::_exit(1);
}

ChildExecErrorReporter::Status ChildExecErrorReporter::StatusCode() const {
  switch (state_) {
    case State::ReadTimeout:
      return {ProcessErrorKind::PipeReadTimeout, 0};
    case State::ShortRead:
      return {ProcessErrorKind::PipeShortRead, 0};
    case State::PipeFailed:
      return {ProcessErrorKind::PipeFailed, errorNumber_};
    case State::FcntlFailed:
      return {ProcessErrorKind::FcntlFailed, errorNumber_};
    case State::WaitFailed:
      return {ProcessErrorKind::SelectFailed, errorNumber_};
    case State::ReadFailed:
      return {ProcessErrorKind::PipeReadFailed, errorNumber_};
    case State::WriteFailed:
      return {ProcessErrorKind::PipeWriteFailed, errorNumber_};
    default:
      return {ProcessErrorKind::InternalError, 0};
  }
}

void ChildExecErrorReporter::Result(ProcessErrorKind& kind, int& errorNumber) const {
  const Status status = StatusCode();
  kind = status.kind;
  if (status.errorNumber != 0) errorNumber = status.errorNumber;
}

void ChildExecErrorReporter::WaitResult(ProcessErrorKind& kind, int& errorNumber) {
  try {
    const int childErrno = ReadChildStatus();
    if (childErrno == 0) return;
    kind = ProcessErrorKind::ExecFailed;
    errorNumber = childErrno;
  } catch (const Error&) {
    Result(kind, errorNumber);
  }
}

AutoUString<UTF8> ChildExecErrorReporter::Message(ProcessErrorKind kind, int errorNumber) {
  const KindText* found = nullptr;
  for (const KindText& entry : kKindTexts)
    if (entry.kind == kind) found = &entry;
  if (!found) return AutoUString<UTF8>(UText("unknown error"));
  std::string text = found->text;
  if (found->withErrorNumber) {
    text += " (errno is ";
    text += std::to_string(errorNumber);
    text += ": ";
    text += ErrorNumberText(errorNumber);
  }
  return AutoUString<UTF8>(UText(text));
}
