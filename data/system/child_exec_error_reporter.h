// The status pipe through which a forked child tells its parent that exec failed, and why:
// the child writes its error number (4 bytes, host order) before it exits; a successful exec
// closes the close-on-exec write end, and the parent reads end of file. Also the texts of the
// process error kinds that the process commands report.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/auto_ustring.h"

// How starting or running a child process failed.
enum class ProcessErrorKind : std::int32_t {
  NoError = 0,
  CommandEmpty = 2,
  NoArgumentVector = 3,
  ForkFailed = 4,
  UnexpectedSignal = 5,
  PipeReadTimeout = 6,
  PipeShortRead = 7,
  PipeFailed = 8,
  FcntlFailed = 9,
  SelectFailed = 10,
  PipeReadFailed = 11,
  PipeWriteFailed = 12,
  InternalError = 13,
  ExecFailed = 14,
  UserEntryMissing = 15,
  KilledAfterTimeout = 16,
  AbandonedAfterTimeout = 17,
};

class ChildExecErrorReporter {
 public:
  // What the reporter itself ran into; Internal is also the state of one that has not failed.
  enum class State : std::int32_t {
    Internal = 1,
    ReadTimeout = 2,
    ShortRead = 3,
    PipeFailed = 4,
    FcntlFailed = 5,
    WaitFailed = 6,
    ReadFailed = 7,
    WriteFailed = 8,
  };
  struct Error : DebuggableException {};
  struct Status {
    ProcessErrorKind kind;
    int errorNumber;
  };

  ChildExecErrorReporter() = default;
  ~ChildExecErrorReporter();
  ChildExecErrorReporter(const ChildExecErrorReporter&) = delete;
  ChildExecErrorReporter& operator=(const ChildExecErrorReporter&) = delete;

  // How long the parent waits for the child's word; 0 reads at once without a limit.
  void SetTimeoutMilliseconds(std::uint32_t milliseconds) { timeoutMilliseconds_ = milliseconds; }

  // Before the fork: a new pipe with both ends close-on-exec. Raises Error.
  void CreatePipe();
  // In the parent after the fork: the child's error number, 0 when its exec succeeded.
  // Raises Error.
  int ReadChildStatus();
  // In the child after a failed step before or at exec: writes the error number of that
  // failure and exits with status 1. Only system calls: nothing allocates after the fork.
  [[noreturn]] void ReportErrnoFromChild() noexcept;

  Status StatusCode() const;
  // The kind of the reporter's own failure; the error number only when there is one.
  void Result(ProcessErrorKind& kind, int& errorNumber) const;
  // Reads the child's word: nothing changes when exec succeeded, an error number gives
  // ExecFailed with that number, and a failure of the reporter gives its Result.
  void WaitResult(ProcessErrorKind& kind, int& errorNumber);

  // "child exec() failed (errno is 2: No such file or directory" and the like.
  static AutoUString<UTF8> Message(ProcessErrorKind kind, int errorNumber);

  State CurrentState() const { return state_; }
  int ErrorNumber() const { return errorNumber_; }
  int ReadEnd() const { return readEnd_; }
  int WriteEnd() const { return writeEnd_; }

 private:
  [[noreturn]] void Fail(State state, int errorNumber);
  void CloseEnds();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::uint32_t timeoutMilliseconds_ = 120000;
  State state_ = State::Internal;
  int errorNumber_ = 0;
};
