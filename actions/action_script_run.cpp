// The script file of an action and the thread that runs it.
#include "actions/action_script_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "actions/process_contracts.h"
#include "actions/script/action_parameter_table.h"
#include "data/system/child_registry.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"

namespace {

std::atomic<std::uint32_t> scriptFileCounter{0};

void WriteAll(int fd, const std::string& bytes, const FileLocation& file) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FileResourceError(file, errno);
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void RunChild(const char* path, char* const* argv, ChildExecErrorReporter& reporter, int contract) {
  ProcessContracts::Installed().CloseTemplate(contract);
  // A session of its own: the agent's terminal signals and its end do not reach the script.
  ::setsid();
  // Every inherited descriptor but the standard three and the reporter's close-on-exec pipe.
  ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
  ::execv(path, argv);
  reporter.ReportErrnoFromChild();
}

}  // namespace

ScriptRunValues& ScriptValues() {
  static ScriptRunValues values;
  return values;
}

std::string ConvertScriptLineEnds(std::string_view text, std::uint16_t& lineCount) {
  std::string out;
  out.reserve(text.size());
  std::uint32_t ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back('\n');
      ++ends;
    } else {
      if (c == '\n') ++ends;
      out.push_back(c);
    }
  }
  lineCount = static_cast<std::uint16_t>(ends + 1);
  return out;
}

void WriteScriptFile(const FileLocation& folder, std::string_view utf8Text, std::uint16_t& lineCount,
                     FileLocation& file) {
  const std::string converted = ConvertScriptLineEnds(utf8Text, lineCount);
  file = StoredInventory::ChildOf(folder, StoredRow::ActionScript, std::to_string(scriptFileCounter.fetch_add(1)));
  // What an earlier life left at the name goes (a folder aside by the rule); one that stays
  // fails the exclusive open below.
  StoredDoor::Remove(StoredRow::ActionScript, file);

  std::string local;
  const TextTranscoder toLocal = ActionLocalTranscoder();
  const bool convertedOk = toLocal ? toLocal(UText(converted), local, UText("ActiveAction::ConvertAndWriteScriptToTempFile"))
                                   : (local = converted, true);

  // Made with its final mode: there is never a moment in which another user could open it.
  const int fd = StoredDoor::OpenDescriptor(StoredRow::ActionScript, file, O_WRONLY | O_CREAT | O_EXCL, 0700);
  if (fd < 0) throw FileCreateFailed(file, errno);
  // The mode must not depend on the agent's umask.
  ::fchmod(fd, 0700);
  if (!convertedOk) {
    ::close(fd);
    StoredDoor::Remove(StoredRow::ActionScript, file);
    throw ScriptTranscodingError();
  }
  try {
    WriteAll(fd, local, file);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw FileResourceError(file, errno);
}

void RunScriptFile(const std::string& path) {
  ScriptRunValues& values = ScriptValues();
  if (path.empty()) {
    values.startStatus = ProcessErrorKind::CommandEmpty;
    return;
  }
  std::vector<char> pathBytes(path.begin(), path.end());
  pathBytes.push_back('\0');
  char* argv[] = {pathBytes.data(), nullptr};

  ChildExecErrorReporter reporter;
  try {
    reporter.CreatePipe();
  } catch (const ChildExecErrorReporter::Error&) {
    ProcessErrorKind kind = ProcessErrorKind::NoError;
    int number = 0;
    reporter.Result(kind, number);
    values.startStatus = kind;
    values.errorNumber = number;
    return;
  }

  ProcessContracts& contracts = ProcessContracts::Installed();
  const int contract = contracts.ActivateTemplate();
  const pid_t pid = ChildRegistry::ForkRegistered();
  if (pid == 0) RunChild(pathBytes.data(), argv, reporter, contract);
  const int forkError = errno;
  contracts.CloseTemplate(contract);
  if (pid < 0) {
    values.startStatus = ProcessErrorKind::ForkFailed;
    values.errorNumber = forkError;
    return;
  }
  contracts.AbandonLatest();

  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int number = 0;
  reporter.WaitResult(kind, number);
  if (kind != ProcessErrorKind::NoError) {
    values.startStatus = kind;
    values.errorNumber = number;
  }
  // The registry keeps the status for this waiter even when the agent's reaper ran first.
  const ChildWaitResult ended = ChildRegistry::Wait(pid);
  if (ended.state == ChildWaitState::Failed) {
    if (ended.error != ECHILD && values.startStatus == ProcessErrorKind::NoError) {
      values.startStatus = ProcessErrorKind::UnexpectedSignal;
      values.errorNumber = ended.error;
    }
    return;
  }
  if (ended.statusKnown && WIFEXITED(ended.status)) {
    values.exitCode = static_cast<std::int8_t>(WEXITSTATUS(ended.status));
    values.exitCodeValid = true;
  }
}

std::string ScriptExitText(std::int32_t exitCode, bool valid) {
  return valid ? "(exit code = " + std::to_string(exitCode) + ")" : "no valid exit code";
}
