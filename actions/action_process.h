// Starting an action's program as a child of its own, and the detached thread that waits for
// it. Everything the child needs (argument vector, environment, program candidates, user and
// group ids) is made before the fork: a child of a threaded agent only makes system calls
// until it executes the program or reports why it could not. Each started process has its
// own status record, so a waiter that outlives its action never writes over a later one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "data/system/child_exec_error_reporter.h"
#include "data/system/user_lookup.h"
#include "query/relevance_substitution.h"

class Thread;

// As whom the program runs.
enum class ProcessUserKind : std::int32_t { Agent = 9, CurrentUser = 10, LocalUser = 11 };
// What the command waits for: nothing, the program, or every process of the program's session.
enum class ProcessCompletion : std::int32_t { None = 0, Process = 1, Job = 2 };

// The X session of the user a program runs as; empty values when none was found.
struct XSessionEnvironment {
  std::string xauthority;
  std::string xauthLocalHostname;
  std::string display;
};

struct ProcessSpec {
  ProcessUserKind userKind = ProcessUserKind::Agent;
  ProcessCompletion completion = ProcessCompletion::None;
  int lookupResult = 0;
  // The user's entry; null for the agent's own user.
  PasswdEntryCopy user;
  XSessionEnvironment session;
};

// What became of one started process. Its process thread alone writes it; the main thread
// reads it once the thread has finished.
struct ProcessStatus {
  // The text logged with every report of the command.
  std::string commandLine;
  ProcessErrorKind errorKind = ProcessErrorKind::NoError;
  int errorNumber = 0;
  // The exit status as a signed byte (255 reads as -1), valid when `exited`.
  std::int32_t exitCode = 0;
  bool exited = false;
  pid_t pid = 0;
};

struct ProcessSpawnResult {
  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int errorNumber = 0;
};

// Forks the child through the child registry, in a process group of its own (a session of its
// own for job completion), as the user that `spec` names, with the X session values in its
// environment and descriptors 0 to 2 only. Answers its process id, or 0 with `result` set. The caller
// reads the exec result from `reporter`, whose pipe must exist.
pid_t SpawnActionProcess(const ArgumentVector& argv, const ProcessSpec& spec, ProcessSpawnResult& result,
                         ChildExecErrorReporter& reporter);

// The background part of "wait", "client restart" and a waiting override: a detached thread
// that starts the program and waits for it, at most `timeoutSeconds` (0: no limit), then kills
// it (`terminate`) or leaves it running.
class ProcessThread {
 public:
  // Null when no thread could be started.
  static std::unique_ptr<ProcessThread> Start(ArgumentVector argv, ProcessSpec spec, std::uint32_t timeoutSeconds,
                                              bool terminate, std::string commandLine);
  ~ProcessThread();
  ProcessThread(const ProcessThread&) = delete;
  ProcessThread& operator=(const ProcessThread&) = delete;

  bool IsFinished() const;
  // Only once IsFinished.
  const ProcessStatus& Status() const { return *status_; }

 private:
  ProcessThread() = default;
  Thread* thread_ = nullptr;
  std::shared_ptr<ProcessStatus> status_;
};

// What the command object keeps of the override options between lines: the time-out and the
// disposition apply to every later waiting command of the same action.
struct ProcessCommandSettings {
  std::uint32_t timeoutSeconds = 0;
  bool terminateOnTimeout = false;
  std::uint32_t globalTimeoutSeconds = 0;
  bool globalTerminate = false;
  ProcessCompletion overrideCompletion = ProcessCompletion::None;
};
