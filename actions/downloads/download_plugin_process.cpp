// Starting and watching a plug-in child. Everything the child needs (argument vector, pipe
// descriptors) is made before fork; between fork and exec the child only moves its standard
// input, closes descriptors 3 and up (keeping its report pipe and the handler's prepared
// descriptor), and on a failed exec writes the handler's prepared bytes around the error text,
// then errno to the close-on-exec report pipe, and ends. The agent then calls the failure
// handler: a forked child of a threaded process must not allocate or take locks.
#include "actions/downloads/download_plugin_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "data/system/child_registry.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "platform/files/file_paths.h"
#include "platform/threads/sigpipe_block.h"
#include "platform/threads/sleep.h"
#include "text/strings/local_conversions.h"

namespace {

void CloseIfDescriptor(int descriptor) {
  if (descriptor != 0 && descriptor != -1) ::close(descriptor);
}

// Closes every descriptor from `first` to `last`; async-signal-safe.
void CloseRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  for (unsigned d = first; d <= last && d < 65536; ++d) ::close(static_cast<int>(d));
}

// Closes every descriptor from 3 up except the two kept (-1: none); async-signal-safe.
void CloseAllBut(int keepA, int keepB) {
  if (keepA > keepB) std::swap(keepA, keepB);
  unsigned next = 3;
  for (int keep : {keepA, keepB}) {
    if (keep < 3) continue;
    CloseRange(next, static_cast<unsigned>(keep) - 1);
    next = static_cast<unsigned>(keep) + 1;
  }
  CloseRange(next, ~0U);
}

// The child's side of a failed exec: the prepared bytes around the system's text of `error`
// (the separator in front of it when there is one), escaped as a JSON string, over whatever
// the file held. Stack buffers only.
void WriteLaunchFailure(const LaunchFailureReport& report, int error) {
  if (report.descriptor < 0) return;
  char text[256];
  const std::size_t length = FormatSystemErrorInto(error, text, sizeof text);
  char escaped[6 * sizeof text];
  std::size_t out = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '"' || b == '\\') {
      escaped[out++] = '\\';
      escaped[out++] = static_cast<char>(b);
    } else if (b < 32 || b == '\'' || b == '/' || b == 127) {
      const char* digits = "0123456789abcdef";
      for (char c : {'\\', 'u', '0', '0', digits[b >> 4], digits[b & 15]}) escaped[out++] = c;
    } else {
      escaped[out++] = static_cast<char>(b);
    }
  }
  if (::ftruncate(report.descriptor, 0) != 0) return;
  if (!WriteAllRetryingEintr(report.descriptor, report.before.data(), report.before.size())) return;
  if (out != 0 && !WriteAllRetryingEintr(report.descriptor, report.separator.data(), report.separator.size())) return;
  if (!WriteAllRetryingEintr(report.descriptor, escaped, out)) return;
  WriteAllRetryingEintr(report.descriptor, report.after.data(), report.after.size());
}

}  // namespace

struct DownloadPluginProcess::Input {
  explicit Input(int descriptor) : descriptor(descriptor) {}
  ~Input() { CloseIfDescriptor(descriptor); }
  int descriptor;
};

std::vector<std::string> BuildArgumentVector(UText program, UText arguments) {
  std::vector<std::string> argv;
  argv.emplace_back(program.begin, program.Length());
  const char* at = arguments.begin;
  const char* const end = arguments.end;
  for (;;) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    if (at >= end || *at == '\0') break;
    std::string argument;
    bool quoted = false;
    for (; at < end && *at != '\0'; ++at) {
      if (!quoted && (*at == ' ' || *at == '\t')) break;
      if (*at == '\\' && at + 1 < end && at[1] == '"') {
        argument += '"';
        ++at;
      } else if (*at == '"') {
        quoted = !quoted;
      } else {
        argument += *at;
      }
    }
    argv.push_back(std::move(argument));
  }
  return argv;
}

void DeleteFileQuietly(StoredRow row, const FileLocation& location) noexcept {
  try {
    // A place that keeps it is told once by the door.
    StoredDoor::Remove(row, location);
  } catch (...) {
    // Removing a scratch file is best effort: what is left is cleaned up with its folder.
  }
}

DownloadPluginProcess DownloadPluginProcess::Start(const FileLocation& program, UText arguments,
                                                   UnixDownloadPluginBaseProcessFailureHandler& handler,
                                                   bool withInput) {
  const std::string programBytes =
      program.IsBinary() ? program.Binary() : ConvertUTF8ToLocal8Bit(UText(program.Text())).AsUText().ToStdString();
  const std::string argumentBytes = ConvertUTF8ToLocal8Bit(arguments).AsUText().ToStdString();
  std::vector<std::string> argv;
  std::vector<char*> pointers;
  try {
    argv = BuildArgumentVector(UText(programBytes), UText(argumentBytes));
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    throw ExceptionPL(UText("Out of memory processing argv"));
  }

  int input[2] = {-1, -1};
  if (withInput && ::pipe2(input, O_CLOEXEC) != 0) throw ExceptionPL(UText("Failed to create pipe"));
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    CloseIfDescriptor(input[0]);
    CloseIfDescriptor(input[1]);
    throw ExceptionPL(UText("Failed to create pipe"));
  }

  LaunchFailureReport failure;
  try {
    handler.PrepareLaunchFailure(failure);
  } catch (...) {
    for (int descriptor : {input[0], input[1], report[0], report[1], failure.descriptor}) CloseIfDescriptor(descriptor);
    throw;
  }

  const pid_t pid = ChildRegistry::ForkRegistered();
  if (pid < 0) {
    for (int descriptor : {input[0], input[1], report[0], report[1], failure.descriptor}) CloseIfDescriptor(descriptor);
    throw ExceptionPL(UText("Failed to create plugin process"));
  }
  if (pid == 0) {
    if (withInput) ::dup2(input[0], 0);  // dup2 clears close-on-exec on descriptor 0
    CloseAllBut(report[1], failure.descriptor);
    ::execvp(pointers[0], pointers.data());
    const int error = errno;
    WriteLaunchFailure(failure, error);
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(1);
  }

  CloseIfDescriptor(failure.descriptor);
  ::close(report[1]);
  CloseIfDescriptor(input[0]);
  DownloadPluginProcess process;
  process.pid_ = pid;
  if (withInput) process.input_ = std::make_shared<Input>(input[1]);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got == -1 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) handler.ReportFailure(UText(FormatSystemError(error)));
  return process;
}

bool DownloadPluginProcess::WriteLine(UText text) const {
  if (!input_) return false;
  std::string line(text.begin, text.Length());
  line += '\n';
  // The plug-in may have ended since it was last checked; its closed input must not end the agent.
  SigpipeBlock block;
  ssize_t written;
  do {
    written = ::write(input_->descriptor, line.data(), line.size());
  } while (written == -1 && errno == EINTR);
  if (written == -1 && errno == EPIPE) block.Raised();
  return written == static_cast<ssize_t>(line.size());
}

bool DownloadPluginProcess::WaitForExit(const std::atomic<std::int32_t>& stopWord, std::uint32_t count) const {
  for (;;) {
    const ChildWaitResult result = ChildRegistry::TryWait(pid_);
    if (result.state == ChildWaitState::Ended) return true;
    if (result.state == ChildWaitState::Failed) return false;
    SleepMilliseconds(pollMilliseconds_);
    if (stopWord.load() != 0) return false;
    if (count == 0) return false;
    --count;
  }
}

void DownloadPluginProcess::Terminate(std::uint32_t graceCount) {
  if (pid_ == 0) return;
  ChildRegistry::Signal(pid_, SIGTERM);
  for (std::uint32_t poll = 0;; ++poll) {
    const ChildWaitResult result = ChildRegistry::TryWait(pid_);
    if (result.state != ChildWaitState::Running) {
      pid_ = 0;
      return;
    }
    if (poll == graceCount) break;
    SleepMilliseconds(pollMilliseconds_);
  }
  ChildRegistry::Signal(pid_, SIGKILL);
  ChildRegistry::Wait(pid_);
  pid_ = 0;
}

void DownloadPluginProcess::Kill() {
  if (pid_ == 0) return;
  ChildRegistry::Signal(pid_, SIGTERM);
  pid_ = 0;
}
