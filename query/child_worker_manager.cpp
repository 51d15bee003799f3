// The child is made with clone3 so that the parent holds a pidfd for it: the pidfd tells
// whether that very child still runs (a process id can be reused), and lets Reset kill a child
// that hangs. Between the clone and the exec the new process makes only async-signal-safe
// system calls: everything it needs (argument vector, user and groups) is prepared before.
#include "query/child_worker_manager.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/numerals/numerals.h"
#include "data/system/user_lookup.h"

using namespace ChildWorker;

namespace {

// Goes out as the "file" attribute of a start-up error and into each exception this file throws
// with the parent's side, so it is a label in the protocol as well as in messages.
constexpr const char* kSourceFile = "c/ChildWorkerManager";
constexpr char kBye[] = "<bye/>";
constexpr char kDie[] = "<die/>";
// Six characters without the terminating zero. StopRunningChild also uses it as the length of
// kDie, so the two texts must stay equally long.
constexpr std::size_t kByeLength = sizeof kBye - 1;

// Sets the variable to -1 after closing, so a second call on the same variable does nothing and
// cannot close a descriptor that has since been given the same number.
void CloseDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What the new process needs, all of it made before the clone.
struct ChildPlan {
  // The four pipe ends are plain numbers that parent and child each use on their own copy after
  // the clone: the child closes the two parent ends, and StartChild closes the two child ends.
  int childRead = -1;   // becomes descriptor 0
  int childWrite = -1;  // becomes descriptor 1
  int parentRead = -1;
  int parentWrite = -1;
  const char* path = nullptr;
  // Points into a vector of StartChild, as `groups` does. Those vectors must not grow or shrink
  // once their address is taken here.
  char* const* argv = nullptr;
  bool switchUser = false;
  // A failed user lookup does not throw in the parent. It is carried into the child, which reports
  // it like any other start-up failure, so StartChild has one place where a failed start surfaces:
  // the first message it reads.
  const char* lookupFailure = nullptr;  // "userNotFound" or "uidLookupError"
  int lookupErrno = 0;
  std::int32_t lookupLine = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  const gid_t* groups = nullptr;
  std::size_t groupCount = 0;
};

// Writes the start-up failure to the parent and ends the new process, by raw system calls
// (see RunChildProcess).
[[noreturn]] void ReportSetupError(int fd, const char* kind, std::int32_t line, int error) {
  // This function returns a fixed, untranslated text, or null for an unknown number. The usual
  // strerror may allocate or take locale locks, which the new process must not do.
  const char* text = ::strerrordesc_np(error);
  ElementBuilder element;
  const auto lineText = FormatDecimal32(static_cast<std::uint32_t>(line), 1);
  // An element that would pass 256 bytes is not sent at all. The parent then sees the pipe end
  // without a message and ReadChildMessage raises ChildUnresponsive.
  if (element.Open("error") && element.Attribute("type", kind) &&
      element.Attribute("file", kSourceFile) && element.Attribute("line", lineText.Text()) &&
      element.Attribute("debugInfo", text != nullptr ? text : "Unknown error") && element.Close()) {
    const UText bytes = element.Text();
    std::size_t written = 0;
    while (written < bytes.Length()) {
      const long n = ::syscall(SYS_write, fd, bytes.begin + written, bytes.Length() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  // Raw as well: a sanitizer's _exit would first finish its own run time, taking its locks.
  ::syscall(SYS_exit_group, 1);
  __builtin_unreachable();
}

// A set*id call that is refused to a process without the right carries on as the current
// user; any other refusal ends the start-up.
bool IdChangeRefused(long result) {
  // For example, EPERM with effective user 1000 answers false and the start-up goes on as user
  // 1000, while EPERM with effective user 0, or EINVAL under either, answers true. errno must
  // still be the one of the call just made.
  return result != 0 && !(errno == EPERM && ::geteuid() != 0);
}

// The new process is a raw clone3 of a threaded one: a lock another thread held at that moment,
// in the C library or in a sanitizer's run time, stays taken in the child. So up to the exec the
// child makes raw system calls only, and ThreadSanitizer (whose interceptors would wait on such
// a lock for ever) leaves this function alone.
[[noreturn]] [[gnu::no_sanitize("thread")]] void RunChildProcess(const ChildPlan& plan) {
  ::syscall(SYS_close, plan.parentRead);
  ::syscall(SYS_close, plan.parentWrite);
  // Until descriptor 1 has been replaced it is still the parent's standard output, so early
  // failures must go out through the pipe end under its original number.
  int reportFd = plan.childWrite;
  // Above 2 first, so that neither end is overwritten by the other's dup3.
  const int in = static_cast<int>(::syscall(SYS_fcntl, plan.childRead, F_DUPFD_CLOEXEC, 3));
  // If the parent runs with its standard descriptors closed, pipe2 may have handed out 0 or 1.
  // With the read end on 1 and the write end on 0, a direct dup3 of the first onto 0 would destroy
  // the second. A copy numbered 3 or higher also keeps dup3 from being asked to copy a descriptor
  // onto itself, which it refuses.
  const int out = static_cast<int>(::syscall(SYS_fcntl, plan.childWrite, F_DUPFD_CLOEXEC, 3));
  if (in < 0 || out < 0 || ::syscall(SYS_dup3, in, 0, 0) != 0) ReportSetupError(reportFd, "dup2Error", __LINE__, errno);
  // The flags argument 0 leaves descriptors 0 and 1 without close-on-exec, so they survive the
  // exec although both copies they come from carry that flag.
  if (::syscall(SYS_dup3, out, 1, 0) != 1) ReportSetupError(reportFd, "dup2Error", __LINE__, errno);
  // The close-on-exec marking below takes effect only at a successful exec, and 1 is outside its
  // range, so a failed exec can still be reported here.
  reportFd = 1;
  // Nothing of the parent's but the two pipes reaches the child program.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // Reported only now, when the pipes are in place. The parent reads an "error" element where it
  // waits for "initSuccess", and ExpectMessage turns it into a ProtocolError naming this type.
  if (plan.lookupFailure != nullptr) {
    ReportSetupError(reportFd, plan.lookupFailure, plan.lookupLine, plan.lookupErrno);
  }
  // The order matters: supplementary groups first, then the group, the user last. Once the user id
  // has been given up, the process no longer has the right to change its groups, and the child
  // would keep those of the parent.
  if (plan.switchUser) {
    // They change this one thread, the only one the new process has.
    if (IdChangeRefused(::syscall(SYS_setgroups, plan.groupCount, plan.groups)) ||
        IdChangeRefused(::syscall(SYS_setgid, plan.gid)) ||
        IdChangeRefused(::syscall(SYS_setuid, plan.uid))) {
      ReportSetupError(reportFd, "setuidFailed", __LINE__, errno);
    }
  }
  ::syscall(SYS_execve, plan.path, plan.argv, environ);
  // execve returns only on failure, so reaching this line means the program could not be started.
  ReportSetupError(reportFd, "execError", __LINE__, errno);
}

// A fork that also answers a pidfd for the child; -1 with errno on failure.
pid_t ForkWithPidfd(int& pidfd) {
  // No stack and no memory sharing are asked for, so the child goes on from this call with its own
  // copy of the memory, as after a fork, and gets 0 as result. Unused fields must be zero, which
  // the memset ensures. The kernel stores the pidfd through the pointer given, and SIGCHLD is the
  // signal a plain fork would send at exit.
  struct clone_args args;
  std::memset(&args, 0, sizeof args);
  args.flags = CLONE_PIDFD;
  args.pidfd = reinterpret_cast<std::uint64_t>(&pidfd);
  args.exit_signal = SIGCHLD;
  return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
}

}  // namespace

ChildWorkerManager::ChildWorkerManager() : pipe_(Side::Parent) {}

// Stop asks the child to end and may wait for its answer up to the reply time limit. When that
// fails the error is swallowed, and Reset then releases whatever Stop left behind.
ChildWorkerManager::~ChildWorkerManager() {
  Stop(false);
  Reset();
}

// May be called in any state and repeatedly. It clears what belongs to one child but keeps the
// path, arguments, user name and time limits, so StartChild can follow directly. The signal has to
// go out before the pidfd is closed, as the pidfd is what addresses it.
void ChildWorkerManager::Reset() {
  if (pidfd_ >= 0) {
    if (IsProcessAlive()) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    CloseDescriptor(pidfd_);
  }
  state_ = State::Stopped;
  exchange_ = Exchange::NoExchange;
  pid_ = -1;
  pipe_.Close();
  response_.clear();
}

// Keeps pid_ and pidfd_, because EnsureRunning and Stop decide by them whether the child has gone.
// Closing the pipes drops a late reply that could otherwise be taken for the answer to a later
// request.
void ChildWorkerManager::MarkBroken() {
  exchange_ = Exchange::NoExchange;
  state_ = State::Broken;
  pipe_.Close();
}

// Catches everything, including Timeout and standard library exceptions, and rethrows the same
// object. Calls may nest, as when SendRequestChunk restarts an idle child through StartChild:
// marking broken twice changes nothing more.
template <typename Step>
void ChildWorkerManager::BreakingOnFailure(Step step) {
  try {
    step();
  } catch (...) {
    MarkBroken();
    throw;
  }
}

// With a pidfd the answer comes from a poll that does not wait: a pidfd turns readable when its
// process ends, so 0 ready descriptors means it still runs. The process id is asked only when no
// pidfd could be had.
bool ChildWorkerManager::IsProcessAlive() const {
  if (pidfd_ >= 0) {
    struct pollfd exited = {pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&exited, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
  }
  // Signal 0 delivers nothing and only checks that the process exists. EPERM also proves that it
  // exists, under a user this process may not signal, which can happen when the child has switched
  // user.
  if (::kill(pid_, 0) == 0 || errno == EPERM) return true;
  if (errno == EINVAL) throw AssertionFailure(Side::Parent, kSourceFile, __LINE__);
  return false;
}

// Prepares the plan, makes the pipes, clones, and then goes through the opening exchange: the
// child says "initSuccess", gets "config" and answers "gotConfig". It needs a manager fresh from
// construction or Reset. A failure before the clone succeeds leaves the manager Stopped; a failure
// in the exchange leaves it Broken.
void ChildWorkerManager::StartChild(bool wasIdle) {
  if (pid_ != -1 || state_ != State::Stopped) {
    throw AssertionFailure(Side::Parent, kSourceFile, __LINE__);
  }
  ChildPlan plan;
  std::vector<char*> argv;
  // By convention the first argument is the program's own path; the null pointer pushed after the
  // last argument is how execve finds the end of the list.
  argv.push_back(executablePath_.data());
  for (auto& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  plan.path = executablePath_.c_str();
  plan.argv = argv.data();

  std::vector<gid_t> groups;
  if (!userName_.empty()) {
    PasswdEntryCopy entry;
    const int found = FindUserByName(userName_, entry);
    // A result of -1 carries no errno and is reported with 0. Either way the start goes on to the
    // clone, since the child is the one that reports the failure.
    if (found != 0) {
      // The password database answers a missing name with no errno or one of these.
      const bool missing = found == -1 || found == ENOENT || found == ESRCH || found == EBADF ||
                           found == EPERM;
      plan.lookupFailure = missing ? "userNotFound" : "uidLookupError";
      plan.lookupErrno = found == -1 ? 0 : found;
      plan.lookupLine = __LINE__;
    } else if (entry) {
      plan.switchUser = true;
      plan.uid = entry->pw_uid;
      plan.gid = entry->pw_gid;
      int count = 16;
      groups.resize(static_cast<std::size_t>(count));
      // When the space is too small the call answers -1 and sets `count` to the number needed. A
      // user in 20 groups fails with 16, the vector grows to 20 and the second call succeeds. For
      // a user in 3 groups the resize after the loop cuts the vector to 3, so no filler zeros,
      // which would mean group 0, reach setgroups.
      while (::getgrouplist(userName_.c_str(), plan.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
      }
      groups.resize(static_cast<std::size_t>(count));
      plan.groups = groups.data();
      plan.groupCount = groups.size();
    } else {
      plan.lookupFailure = "uidLookupError";
      plan.lookupErrno = ENOMEM;
      plan.lookupLine = __LINE__;
    }
  }

  // Element 0 of each pair is the reading end, element 1 the writing end. Close-on-exec is set at
  // creation, so a program that another thread starts at this moment does not inherit them.
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    throw PipeSyscallFailed(Side::Parent, kSourceFile, __LINE__, errno);
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    // Saved first, as the closes below may overwrite errno.
    const int error = errno;
    CloseDescriptor(toChild[0]);
    CloseDescriptor(toChild[1]);
    throw PipeSyscallFailed(Side::Parent, kSourceFile, __LINE__, error);
  }
  plan.childRead = toChild[0];
  plan.childWrite = fromChild[1];
  plan.parentRead = fromChild[0];
  plan.parentWrite = toChild[1];

  int pidfd = -1;
  pid_t pid = ForkWithPidfd(pidfd);
  // If pidfd_open fails as well, `pidfd` stays -1 and IsProcessAlive falls back on the process id.
  if (pid < 0 && (errno == ENOSYS || errno == EPERM)) {
    // Kernels or sandboxes without clone3: a plain fork, and a pidfd opened after it.
    pid = ::fork();
    if (pid > 0) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  if (pid == 0) RunChildProcess(plan);
  // The parent must give up its copies. While it held the child's writing end, reading would not
  // report the end of the pipe after the child's death, and while it held the reading end, writing
  // would not fail with EPIPE, by which SendWithIdleCheck notices a child that has ended.
  CloseDescriptor(plan.childRead);
  CloseDescriptor(plan.childWrite);
  if (pid < 0) {
    const int error = errno;
    CloseDescriptor(plan.parentRead);
    CloseDescriptor(plan.parentWrite);
    throw ForkSyscallFailed(Side::Parent, kSourceFile, __LINE__, error);
  }
  // Recorded before the first message is read, so that after a failed opening exchange Reset can
  // still find the child.
  pid_ = pid;
  pidfd_ = pidfd;
  pipe_.AdoptDescriptors(plan.parentRead, plan.parentWrite);

  BreakingOnFailure([&] {
    ChildWorkerMessage message;
    ReadChildMessage(message, {});
    ExpectMessage(message, "initSuccess");
    state_ = State::Running;
    SendConfig(wasIdle);
  });
}

// The idle limit travels with each start, which is why SetIdleTimeout only needs to store a value
// while no child runs. The exchange ends with "gotConfig", so a setting the child rejects shows up
// here and not at the first request.
void ChildWorkerManager::SendConfig(bool wasIdle) {
  ChildWorkerMessage config("config");
  config.AddAttribute("wasIdle", BooleanText(wasIdle));
  config.AddAttribute("idleTimeout", std::to_string(idleTimeoutMs_));
  SendToChild(config, false);
  ChildWorkerMessage reply;
  ReadChildMessage(reply, {});
  ExpectMessage(reply, "gotConfig");
}

// A broken manager whose child still runs is refused until the owner calls Reset, because the
// state of that child is unknown. If the child has gone there is nothing left to confuse, and a
// new one is started at once.
void ChildWorkerManager::EnsureRunning() {
  switch (state_) {
    case State::Stopped:
      StartChild(false);
      return;
    case State::Running:
      if (pid_ <= 0) throw AssertionFailure(Side::Parent, kSourceFile, __LINE__);
      return;
    case State::Broken:
      if (pid_ <= 0) throw AssertionFailure(Side::Parent, kSourceFile, __LINE__);
      if (IsProcessAlive()) throw ChildDisconnected(Side::Parent, kSourceFile, __LINE__, pid_);
      Reset();
      StartChild(false);
      return;
  }
}

// Differs from a first start only in "wasIdle", which tells the new child that it replaces one
// that ended on its idle limit.
void ChildWorkerManager::RestartAfterIdle() {
  Reset();
  StartChild(true);
}

// An end of the pipe before a message and a timeout both become ChildUnresponsive. An end inside
// an element passes through as ProtocolError. The limit holds for each wait for more bytes, not
// for the message as a whole.
void ChildWorkerManager::ReadChildMessage(ChildWorkerMessage& message, UText debugInfo) {
  try {
    pipe_.ReadMessageWithTimeout(message, replyTimeoutMs_);
  } catch (const NoMoreData&) {
    throw ChildUnresponsive(Side::Parent, kSourceFile, __LINE__, debugInfo);
  } catch (const Timeout&) {
    throw ChildUnresponsive(Side::Parent, kSourceFile, __LINE__, debugInfo);
  }
}

// Answers fewer bytes than asked when the pipe ends early, so callers must compare the count.
std::size_t ChildWorkerManager::ReadFromChild(void* buffer, std::size_t count) {
  try {
    return pipe_.ReadExactly(count, buffer, false, replyTimeoutMs_);
  } catch (const Timeout&) {
    throw ChildUnresponsive(Side::Parent, kSourceFile, __LINE__, {});
  }
}

// Does not wait. It is asked after a write has failed, which for a closed pipe means the child's
// reading end is gone: a farewell sent before that is already in the pipe. Fewer than six bytes,
// or other bytes, answer false, and whatever was read is used up.
bool ChildWorkerManager::ReadBye() {
  char bytes[kByeLength];
  return pipe_.ReadExactly(kByeLength, bytes, true, 0) == kByeLength &&
         std::memcmp(bytes, kBye, kByeLength) == 0;
}

// With `passClosedPipe` the caller sees PipeClosed itself and can look for a farewell. Without it
// a closed pipe is an ordinary write failure with EPIPE.
void ChildWorkerManager::SendToChild(const ChildWorkerMessage& message, bool passClosedPipe) {
  try {
    pipe_.WriteMessage(message);
  } catch (const PipeClosed&) {
    if (passClosedPipe) throw;
    throw WriteSyscallFailed(Side::Parent, kSourceFile, __LINE__, EPIPE, message.Name());
  }
}

// An "error" element in place of the expected one is raised again as the exception its type names,
// with the child's file and line. Types not listed, among them the start-up ones such as
// "execError", become a ProtocolError that holds all four attributes in its text. A missing or
// unreadable line counts as 0.
void ChildWorkerManager::ExpectMessage(const ChildWorkerMessage& message, UText expected) {
  if (message.Name() == expected.View()) return;
  if (message.Name() != "error") {
    throw ProtocolError(Side::Parent, kSourceFile, __LINE__,
                        "expected: " + expected.ToStdString() + " actual: " + message.Name());
  }
  std::string type, file, line, debugInfo;
  for (const auto& attribute : message.Attributes()) {
    if (attribute.name == "type") type = attribute.value;
    else if (attribute.name == "file") file = attribute.value;
    else if (attribute.name == "line") line = attribute.value;
    else if (attribute.name == "debugInfo") debugInfo = attribute.value;
  }
  const std::int32_t lineNumber = ParseInt32OrDefault(line, 0);
  if (type == "ProtocolError") throw ProtocolError(Side::Child, file, lineNumber, debugInfo);
  if (type == "RequestHandlerThrew") {
    throw RequestHandlerThrew(Side::Child, file, lineNumber, debugInfo);
  }
  if (type == "BadChildSettingName") {
    throw BadChildSettingName(Side::Child, file, lineNumber, debugInfo);
  }
  if (type == "BadChildSettingValue") {
    throw BadChildSettingValue(Side::Child, file, lineNumber, debugInfo);
  }
  throw ProtocolError(Side::Parent, kSourceFile, __LINE__,
                      "(type: " + type + " file: " + file + " line: " + line +
                          " debugInfo: " + debugInfo + ")");
}

// Answers true when the child had already ended with a farewell. With `restart` the message has by
// then been sent to a new child, whose reply is still to be read; without it the manager is
// Stopped and the message was not delivered. A closed pipe without a farewell is a failure, not an
// idle end.
bool ChildWorkerManager::SendWithIdleCheck(const ChildWorkerMessage& message, bool idleAllowed,
                                           bool restart) {
  bool closed = false;
  try {
    SendToChild(message, true);
    return false;
  } catch (const PipeClosed&) {
    closed = true;
  } catch (const ShortWrite&) {
    if (!idleAllowed || !ReadBye()) throw;
  }
  if (closed && (!idleAllowed || !ReadBye())) {
    throw WriteSyscallFailed(Side::Parent, kSourceFile, __LINE__, EPIPE, message.Name());
  }
  // The child had ended on its idle time limit.
  if (restart) {
    RestartAfterIdle();
    // A closed pipe right after a fresh start is no idle end, so it is raised as a write failure
    // and not looked into again.
    SendToChild(message, false);
  } else {
    Reset();
  }
  return true;
}

// Answers true only when the child had ended and `restart` was false; `reply` then holds no answer
// to the message. Otherwise `reply` is what the child sent, and the caller checks its name.
bool ChildWorkerManager::SendAndReceive(const ChildWorkerMessage& message,
                                        ChildWorkerMessage& reply, bool restart) {
  const bool ended = SendWithIdleCheck(message, true, restart);
  if (ended && !restart) return true;
  ReadChildMessage(reply, message.Name());
  // The write can succeed although the child is already leaving, since the bytes just rest in the
  // pipe. Its farewell then arrives where the reply was expected.
  if (!ended && reply.Name() == "bye") {
    // It ended on its idle time limit just as the message arrived.
    if (!restart) {
      Reset();
      return true;
    }
    RestartAfterIdle();
    // Only one more attempt: with `idleAllowed` false a second closed pipe throws.
    SendWithIdleCheck(message, false, false);
    ReadChildMessage(reply, message.Name());
  }
  return false;
}

// Each piece takes two round trips: the announcement is confirmed before the payload goes out, and
// the payload is confirmed before the call returns. An idle end thus comes to light at the
// announcement, which can be repeated. A length of 65536 passes and 65537 throws, before the child
// is touched.
void ChildWorkerManager::SendRequestChunk(const void* bytes, std::size_t length, bool last) {
  if (exchange_ == Exchange::AwaitingResponse || exchange_ == Exchange::ReadingResponse ||
      exchange_ == Exchange::LastChunkHeld) {
    throw Invalid(Side::Parent, kSourceFile, __LINE__);
  }
  if (length > kMaxChunkSize) throw MsgDataTooLong(Side::Parent, kSourceFile, __LINE__, length);
  EnsureRunning();
  BreakingOnFailure([&] {
    ChildWorkerMessage announce("requestMsgChunk");
    announce.AddAttribute("size", std::to_string(length));
    announce.AddAttribute("last", BooleanText(last));
    ChildWorkerMessage reply;
    SendAndReceive(announce, reply, true);
    ExpectMessage(reply, last ? "waitingForLastChunk" : "waitingForChunk");
    try {
      pipe_.WritePayload(length, bytes);
    } catch (const PipeClosed&) {
      throw WriteSyscallFailed(Side::Parent, kSourceFile, __LINE__, EPIPE,
                               UText(static_cast<const char*>(bytes), length));
    }
    ReadChildMessage(reply, {});
    ExpectMessage(reply, last ? "gotLastChunk" : "gotChunk");
  });
  // Set only after the child has confirmed the piece; on failure MarkBroken has already set
  // NoExchange.
  exchange_ = last ? Exchange::AwaitingResponse : Exchange::SendingRequest;
}

bool ChildWorkerManager::NextResponseChunk() {
  if (state_ == State::Broken) throw ChildDisconnected(Side::Parent, kSourceFile, __LINE__, pid_);
  // Asked with no response due: the caller's mistake, which leaves the manager as it was.
  if (exchange_ == Exchange::NoExchange || exchange_ == Exchange::SendingRequest) {
    throw Invalid(Side::Parent, kSourceFile, __LINE__);
  }
  bool more = false;
  BreakingOnFailure([&] {
    // The caller has had the last chunk and now learns that the response is over, without a word
    // to the child. A response that comes as 65536 bytes and then 34464 marked last gives true,
    // true and, on the third call, false.
    if (exchange_ == Exchange::LastChunkHeld) {
      exchange_ = Exchange::NoExchange;
      return;
    }
    const bool last = ReceiveResponseChunk();
    more = !response_.empty();
    // A last chunk with bytes must stay available to GetResponseChunk, hence the extra state. An
    // empty last chunk ends the exchange at once, and the call answers false.
    exchange_ = !last ? Exchange::ReadingResponse
              : more  ? Exchange::LastChunkHeld
                      : Exchange::NoExchange;
  });
  return more;
}

void ChildWorkerManager::FetchResponseHeader(std::uint32_t& size, bool& last) {
  ChildWorkerMessage request("fetchResponse");
  ChildWorkerMessage reply;
  SendToChild(request, false);
  ReadChildMessage(reply, {});
  ExpectMessage(reply, "responseReady");
  NumberAndFlag header;
  // The limit of 65536 is checked before ReceiveResponseChunk sizes its buffer, so a wrong
  // announcement cannot make the parent allocate more than one chunk.
  switch (header.Read(reply, "size", "last", kMaxChunkSize)) {
    case NumberAndFlag::Result::Read:
      break;
    case NumberAndFlag::Result::Wrong:
      throw ProtocolError(Side::Parent, kSourceFile, __LINE__, header.offending);
    case NumberAndFlag::Result::TooLarge:
      throw MsgDataTooLong(Side::Parent, kSourceFile, __LINE__, header.number);
  }
  if (!header.gotNumber || !header.gotFlag) {
    throw ProtocolError(Side::Parent, kSourceFile, __LINE__,
                        SeenText("gotSize", header.gotNumber, "gotLast", header.gotFlag));
  }
  size = header.number;
  last = header.flag;
}

bool ChildWorkerManager::ReceiveResponseChunk() {
  std::uint32_t size = 0;
  bool last = false;
  FetchResponseHeader(size, last);
  // Size 0 is allowed only as the end of the response, and no payload is asked for then. An empty
  // chunk that is not the last is an error.
  if (size == 0) {
    if (!last) throw EmptyNonterminalResponseChunk(Side::Parent, kSourceFile, __LINE__);
    response_.clear();
    return true;
  }
  response_.resize(size);
  SendToChild(ChildWorkerMessage("sendResponseChunk"), false);
  if (ReadFromChild(response_.data(), size) < size) {
    throw ChildUnresponsive(Side::Parent, kSourceFile, __LINE__, {});
  }
  return last;
}

// The reference is to the manager's own buffer, whose contents change with the next
// NextResponseChunk or Reset. Unlike there, asking at the wrong time breaks the manager.
const std::vector<char>& ChildWorkerManager::GetResponseChunk() {
  if (state_ == State::Broken) throw ChildDisconnected(Side::Parent, kSourceFile, __LINE__, pid_);
  if ((exchange_ == Exchange::ReadingResponse || exchange_ == Exchange::LastChunkHeld) &&
      !response_.empty()) {
    return response_;
  }
  MarkBroken();
  throw Invalid(Side::Parent, kSourceFile, __LINE__);
}

// Allowed only between exchanges, and starts a child if none runs. When the child answers with an
// error, such as BadChildSettingValue, the exception leaves state_ as it was; SetIdleTimeout adds
// the marking as broken itself.
void ChildWorkerManager::SetChildSetting(UText name, UText value) {
  if (exchange_ != Exchange::NoExchange) throw Invalid(Side::Parent, kSourceFile, __LINE__);
  EnsureRunning();
  ChildWorkerMessage set("set");
  set.AddAttribute("name", name);
  set.AddAttribute("value", value);
  ChildWorkerMessage reply;
  // A child found ended on idle takes the new value from the next "config".
  if (SendAndReceive(set, reply, false)) return;
  ExpectMessage(reply, "setOK");
}

void ChildWorkerManager::SetIdleTimeout(std::uint32_t milliseconds) {
  if (milliseconds == idleTimeoutMs_) return;
  if (state_ == State::Running) {
    if (exchange_ != Exchange::NoExchange) {
      MarkBroken();
      throw Invalid(Side::Parent, kSourceFile, __LINE__);
    }
    BreakingOnFailure([&] { SetChildSetting("idleTimeout", std::to_string(milliseconds)); });
  }
  // Stored only after a running child has accepted it. If that child turned out to have ended,
  // SetChildSetting has left the manager Stopped, and the value goes out with the next "config".
  idleTimeoutMs_ = milliseconds;
}

// A farewell found after a failed write is as good as an answer to kDie: the child ended on its
// own just before. Each successful path ends in Reset, which kills a child that has not exited
// yet, so the farewell has to be the last thing the child needs to do.
void ChildWorkerManager::StopRunningChild() {
  bool closed = false;
  try {
    pipe_.WritePayload(kByeLength, kDie);
  } catch (const PipeClosed&) {
    closed = true;
  } catch (const ShortWrite&) {
    if (!ReadBye()) throw;
    Reset();
    return;
  }
  if (closed) {
    if (!ReadBye()) {
      throw WriteSyscallFailed(Side::Parent, kSourceFile, __LINE__, EPIPE, UText(kDie));
    }
    Reset();
    return;
  }
  char reply[kByeLength];
  const std::size_t got = ReadFromChild(reply, kByeLength);
  // Any other bytes, for instance from a response not fully read, are raised as a protocol error
  // with the text received.
  if (got != kByeLength || std::memcmp(reply, kBye, kByeLength) != 0) {
    throw ProtocolError(Side::Parent, kSourceFile, __LINE__, UText(reply, got));
  }
  Reset();
}

// With `throwOnError` false an Error from the child's side is dropped without a change of state,
// and a broken child that still runs is left running; the caller then needs Reset, as in the
// destructor. With it true the manager is left Broken and the error goes on.
void ChildWorkerManager::Stop(bool throwOnError) {
  try {
    switch (state_) {
      case State::Running:
        StopRunningChild();
        return;
      case State::Broken:
        if (!IsProcessAlive()) {
          Reset();
        } else if (throwOnError) {
          throw ChildDisconnected(Side::Parent, kSourceFile, __LINE__, pid_);
        }
        return;
      case State::Stopped:
        return;
    }
    throw AssertionFailure(Side::Parent, kSourceFile, __LINE__);
  } catch (const Error&) {
    if (!throwOnError) return;
    MarkBroken();
    throw;
  }
}
