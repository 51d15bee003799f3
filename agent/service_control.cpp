#include "agent/service_control.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "agent/core/startup_folders.h"
#include "inspectors/zones/smf_api.h"
#include "platform/system_paths.h"
#include "settings/lock_file.h"

namespace {

std::chrono::milliseconds pollPause{2000};
std::chrono::milliseconds retryPause{30000};
constexpr int kPolls = 15;
constexpr int kServicePolls = 60;
constexpr const char kServiceInstance[] = "svc:/TVKClient:default";

// Runs the command in place of this process; returns only when it could not, with the reason.
int Execute(const std::string& path, const char* name, const char* first, const char* second) {
  if (second)
    ::execl(path.c_str(), name, first, second, static_cast<char*>(nullptr));
  else
    ::execl(path.c_str(), name, first, static_cast<char*>(nullptr));
  return errno;
}

// Nothing there to run: waiting for another try would only keep the stopped agent down longer.
bool NotThere(int error) { return error == ENOENT || error == ENOTDIR; }

void Note(std::string* tried, const std::string& path, const std::string& reason) {
  if (!tried) return;
  if (!tried->empty()) *tried += "; ";
  *tried += path + ": " + reason;
}

// The command, and once more after the retry pause unless it is not there.
void ExecuteWithRetry(const std::string& path, const char* name, const char* first, const char* second,
                      std::string* tried) {
  int error = Execute(path, name, first, second);
  if (!NotThere(error)) {
    std::this_thread::sleep_for(retryPause);
    error = Execute(path, name, first, second);
  }
  Note(tried, path, std::strerror(error));
}

}  // namespace

void SetServiceControlPauses(std::chrono::milliseconds poll, std::chrono::milliseconds retry) {
  pollPause = poll;
  retryPause = retry;
}

long FindOtherAgentProcess() {
  try {
    const long holder = LockFile::WriteLockHolder(SingleInstanceLockLocation(), kSingleInstanceLockRows);
    if (holder == static_cast<long>(::getpid())) return 0;
    return holder;
  } catch (const std::exception&) {
    return -1;
  }
}

bool IsAnotherAgentRunning(bool& running) {
  const long pid = FindOtherAgentProcess();
  if (pid < 0) return false;
  running = pid > 0;
  return true;
}

// An online service is stopped by the service manager alone: its restarter would start a
// process that signals ended again.
bool DisableAgentServiceInstance() {
  if (!SMF_API::DisableInstance(kServiceInstance)) return false;
  for (int poll = 0; poll < kServicePolls; ++poll) {
    std::this_thread::sleep_for(pollPause);
    if (SMF_API::InstanceState(kServiceInstance) == "disabled") return true;
  }
  return false;
}

bool StopAgentService() {
  if (SMF_API::InstanceState(kServiceInstance) == "online") return DisableAgentServiceInstance();
  for (const int signal : {SIGTERM, SIGKILL}) {
    const long pid = FindOtherAgentProcess();
    if (pid == 0) return true;
    if (pid < 0) return false;
    if (::kill(static_cast<pid_t>(pid), signal) != 0 && errno == EPERM) return false;
    for (int poll = 0; poll < kPolls; ++poll) {
      std::this_thread::sleep_for(pollPause);
      if (FindOtherAgentProcess() == 0) return true;
    }
  }
  return false;
}

namespace {

bool InitScriptExists(const std::string& script) {
  struct stat status {};
  return ::lstat(script.c_str(), &status) == 0;
}

}  // namespace

int StartAgentService(std::string* tried) {
  const std::string svcadm = SystemPaths::Map("/usr/sbin/svcadm");
  Note(tried, svcadm, std::strerror(Execute(svcadm, "/usr/sbin/svcadm", "enable", "TVKClient")));
  const std::string script = SystemPaths::Map("/etc/init.d/tvkclient");
  if (InitScriptExists(script)) {
    ExecuteWithRetry(script, script.c_str(), "start", nullptr, tried);
  } else {
    Note(tried, script, "not installed");
    ExecuteWithRetry(SystemPaths::Map("/bin/systemctl"), "systemctl", "start", "tvkclient", tried);
  }
  return 0;
}
