#include "actions/script/prefetch_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <openssl/evp.h>

#include "data/system/child_registry.h"
#include "inspectors/agent/client_context.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_location.h"
#include "platform/threads/sleep.h"
#include "platform/threads/stop_query.h"
#include "query/relevance_substitution.h"
#include "text/strings/local_conversions.h"
#include "xml/mime/file_digests.h"

namespace {

struct BannedPlugIn {
  std::string hash;
  std::string name;
};

std::mutex& BanLock() {
  static std::mutex lock;
  return lock;
}
std::vector<BannedPlugIn>& Banned() {
  static std::vector<BannedPlugIn> list;
  return list;
}

// Empty when the file cannot be read.
std::string Sha256Hex(const std::string& path) {
  try {
    return HashData(FileLocation(path), EVP_sha256(), 0).ToHexString();
  } catch (const std::exception&) {
    return {};
  }
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return UTextEqualsIgnoringCase(UText(a), UText(b)); }

bool IsBanned(const std::string& path) {
  std::lock_guard<std::mutex> hold(BanLock());
  if (Banned().empty()) return false;
  const std::string digest = Sha256Hex(path);
  for (const BannedPlugIn& entry : Banned()) {
    if (entry.name.empty() && path.empty()) return true;
    if (!entry.name.empty() && !path.empty() && SameIgnoringCase(entry.name, path)) return true;
    if (SameIgnoringCase(entry.hash, digest)) return true;
  }
  return false;
}

// Puts the file's earlier mode back on every way out.
class ModeRestorer {
 public:
  ModeRestorer(const char* file, mode_t mode) : file_(FileLocation::FromNativePath(file)), mode_(mode) {}
  ~ModeRestorer() {
    if (!changed_) return;
    try {
      ActionPaths::SetMode(file_, mode_);
    } catch (const std::exception&) {
      // The program keeps its execute bits; the action said what to run.
    }
  }
  void Changed() { changed_ = true; }

 private:
  FileLocation file_;
  mode_t mode_;
  bool changed_ = false;
};

// Runs in the forked child: fcntl only.
void MarkDescriptorsCloseOnExec(long limit) {
  for (int fd = 3; fd < limit; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

std::string StartLine(const char* what, const PrefetchPlugInRequest& request) {
  return std::string(what) + " 'execute prefetch plug-in' " + request.written.ToStdString() + " (action " +
         std::to_string(request.actionId) + ")";
}

}  // namespace

bool RunPrefetchPlugIn(std::uint16_t line, UText command, std::uint32_t& elapsed, std::string& path,
                       std::int32_t& exitCode, std::uint32_t timeoutSeconds, const AnswerByteMarks* marks) {
  elapsed = 0;
  const ArgumentVector argv = RelevanceSubstitution::ConvertToArgv(command, marks);
  if (!argv) throw ExecutePrefetchPlugInProcessFailed(line);
  char* const program = argv.Get()[0];
  path = ConvertLocal8BitToUTF8(UText(program)).AsUText().ToStdString();
  if (IsBanned(path)) throw ExecutePrefetchPlugInBlackListed(line);

  struct stat status {};
  if (::stat(program, &status) != 0) throw ExecutePrefetchPlugInProcessFailed(line);
  ModeRestorer restorer(program, status.st_mode & 07777);
  if ((status.st_mode & 0111) != 0111) {
    try {
      ActionPaths::SetMode(FileLocation::FromNativePath(program), (status.st_mode & 07777) | 0111);
    } catch (const std::exception&) {
      throw ExecutePrefetchPlugInProcessFailed(line);
    }
    restorer.Changed();
  }

  // The agent's reaper keeps the status of a registered child for this waiter, so SIGCHLD
  // handling stays as it is for every other child.
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const long limit = openMax > 0 ? openMax : 1024;
  const pid_t child = ChildRegistry::ForkRegistered();
  if (child < 0) throw ExecutePrefetchPlugInProcessFailed(line);
  if (child == 0) {
    MarkDescriptorsCloseOnExec(limit);
    ::execvp(program, argv.Get());
    ::_exit(1);
  }

  for (;;) {
    if (AgentStopRequested()) {
      ChildRegistry::Forget(child);
      return false;
    }
    const ChildWaitResult result = ChildRegistry::TryWait(child);
    if (result.state == ChildWaitState::Failed) {
      if (result.error == ECHILD) throw ExecutePrefetchPlugInEarlyExit(line);
      if (result.error != EINTR) throw ExecutePrefetchPlugInWaitFailed(line);
    } else if (result.state == ChildWaitState::Ended) {
      if (!result.statusKnown) throw ExecutePrefetchPlugInEarlyExit(line);
      if ((result.status & 0x7f) != 0) return false;
      exitCode = static_cast<std::int8_t>((result.status >> 8) & 0xff);
      return true;
    }
    SleepMilliseconds(1000);
    ++elapsed;
    if (elapsed >= timeoutSeconds) {
      // Left running on its own; its end is no longer waited for.
      ChildRegistry::Forget(child);
      return false;
    }
  }
}

void ListBlacklistedPlugIns(std::vector<std::string>& names) {
  std::lock_guard<std::mutex> hold(BanLock());
  names.clear();
  for (const BannedPlugIn& entry : Banned())
    names.push_back(entry.hash.empty() ? entry.name : entry.name + " sha256: " + entry.hash);
}

void FillPluginBlackListContext(InspectorPluginBlackListContext& context) {
  context.ListBannedPrefetchPlugins = [](InspectorPluginBlackListContext&, std::vector<std::string>& names) {
    ListBlacklistedPlugIns(names);
  };
}

void ExecutePrefetchPlugIn(const PrefetchPlugInRequest& request, const std::function<void(const std::string&)>& log) {
  log(StartLine("Starting PrefetchPlugIn", request));
  if (request.substituted.IsEmpty()) return;
  std::uint32_t elapsed = 0;
  std::string path;
  std::int32_t exitCode = 0;
  if (RunPrefetchPlugIn(request.line, request.substituted, elapsed, path, exitCode, request.timeoutSeconds,
                        request.marks)) {
    if (elapsed > 2)
      log("Warning: execute prefetch plug-in command taking more than 2 seconds to complete.  It took " +
          std::to_string(elapsed) + " seconds.");
    else
      log("execute prefetch plug-in command completed.  It took " + std::to_string(elapsed) + " seconds.");
    if (exitCode != 0) {
      log(StartLine("Hard failure exit code", request) + " Exited with exit code of " + std::to_string(exitCode));
      throw ExecutePrefetchPlugInHardError(request.line);
    }
    return;
  }
  if (elapsed >= request.timeoutSeconds) {
    const std::string name = LastComponent(path);
    const std::string hash = Sha256Hex(path);
    {
      std::lock_guard<std::mutex> hold(BanLock());
      Banned().push_back({hash, name});
    }
    const std::string extra = hash.empty() ? " " : " hash of 'sha256' or the ";
    log("'execute prefetch plug-in' didn't complete within " + std::to_string(request.timeoutSeconds) +
        " seconds. Black listing plug-ins matching the" + extra + "name of '" + name +
        "' until agent is restarted.");
    throw ExecutePrefetchPlugInTakesTOOLONG(request.line);
  }
  if (AgentStopRequested()) {
    log("execute prefetch plug-in command interrupted because TVKClient is stopping");
    if (request.interruptedRetry) throw ExecutePrefetchPlugInInterrupted(request.line);
  }
  throw ExecutePrefetchPlugInProcessFailed(request.line);
}
