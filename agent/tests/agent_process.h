// The agent program as a test runs it: a fresh root folder standing in for "/", the program
// started there as a real process (with its environment and arguments), its log read as it
// grows, signals sent to it and its exit status and standard error collected.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace AgentTests {

// A fresh folder for "/" with the agent's storage folder and masthead folder; removed again.
class AgentRoot {
 public:
  AgentRoot();
  ~AgentRoot();
  AgentRoot(const AgentRoot&) = delete;
  AgentRoot& operator=(const AgentRoot&) = delete;

  const std::string& Path() const { return path_; }
  std::string StorageFolder() const { return path_ + "/var/opt/TVKClient"; }
  std::string LogsFolder() const { return StorageFolder() + "/__TVKData/__Global/Logs"; }
  std::string MastheadPath() const { return path_ + "/etc/opt/TVKClient/vuzazuvede.kvmh"; }
  // Every client log file of the folder, in name order, joined.
  std::string LogText() const;
  void WriteMasthead(const std::string& bytes) const;

 private:
  std::string path_;
};

// A masthead file that is a FIFO: a reader that waited on it would be held until the feeder
// writes one copy of the bytes (Release); the agent never waits on it.
class MastheadFifo {
 public:
  MastheadFifo(const std::string& path, std::string bytes);
  ~MastheadFifo();
  MastheadFifo(const MastheadFifo&) = delete;
  MastheadFifo& operator=(const MastheadFifo&) = delete;

  // Starts serving every reader from now on.
  void Release();

 private:
  std::string path_;
  std::string bytes_;
  std::atomic<bool> quit_{false};
  std::thread feeder_;
};

struct AgentOptions {
  // The program run: the shipped build's agent, or the one that trusts the tests' deployment.
  std::string program = TVKCLIENT_PROGRAM;
  std::vector<std::string> arguments{"-noservice"};
  // Assignments added to the test's environment ("NAME=value"), or a name alone to remove it.
  std::vector<std::string> environment;
  // The umask the program starts with (-1: the test's own).
  int umask = -1;
  // Descriptors left open across exec, besides 0 to 2.
  std::vector<int> inherited;
  // Started without the capabilities that let root read, write and search past permission
  // bits, so that what a mode of 000 refuses any user is refused to the agent too.
  bool withoutPermissionOverride = false;
};

class AgentProcess {
 public:
  AgentProcess(const AgentRoot& root, const AgentOptions& options = {});
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits, polling, until the client log holds `text`; false after `timeout`.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  void Signal(int signal) const;
  // The exit status (a signal gives 128 + its number); -1 when it did not end in time.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // What the program wrote to standard error.
  std::string StandardError() const;

 private:
  const AgentRoot& root_;
  std::string errorFile_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A process that holds the agent's single-instance lock in `storageFolder`, as a running agent
// does; SIGTERM ends it unless it ignores it. Ended with the object. Given `ownFolder` (a folder
// of the user nobody's), it is nobody's instead, in a user and mount namespace of its own where that
// folder stands over `storageFolder`: it locks its own file under the lock's path.
class LockHolder {
 public:
  explicit LockHolder(const std::string& storageFolder, bool ignoreTerm = false, const std::string& ownFolder = "");
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Locked() const { return locked_; }
  pid_t Pid() const { return pid_; }
  // True while the process has not ended (reaped as it is asked).
  bool Alive();

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
  bool reaped_ = false;
};

// The process ids of TVKClient processes whose TVK_ROOT is `root`.
std::vector<pid_t> AgentProcessesUnder(const std::string& root);
// Polls until `condition` holds; false after `timeout`.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace AgentTests
