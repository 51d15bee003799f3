// The child's start and the process thread. The parent prepares the program's candidate paths
// (the search path of execvp, walked here so that the child need not allocate), the whole
// environment and the supplementary groups; the child only calls setsid or setpgid, setgroups,
// setgid, setuid, close_range and execve, checking each, and reports a refusal through the
// status pipe. The child is forked through the child registry, so that the agent's SIGCHLD
// reaper keeps its status for the waiting thread.
#include "actions/action_process.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/system/child_descriptors.h"
#include "data/system/child_registry.h"
#include "data/system/session_processes.h"
#include "data/system/user_lookup.h"
#include "platform/threads/sleep.h"
#include "platform/threads/thread.h"

extern char** environ;

namespace {

// What the child reads after the fork; filled before it.
struct ChildPlan {
  std::vector<std::string> candidates;
  std::vector<std::string> environment;
  std::vector<char*> environmentPointers;
  std::vector<gid_t> groups;
  bool changeUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The places execvp would try, in its order.
std::vector<std::string> ProgramCandidates(const char* program) {
  if (*program == '\0' || std::strchr(program, '/')) return {program};
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = folders.find(':', at);
    const std::string folder = folders.substr(at, end == std::string::npos ? std::string::npos : end - at);
    candidates.push_back(folder.empty() ? std::string(program) : folder + "/" + program);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return candidates;
}

// The agent's environment with the three X values in place of any it has. A program run as
// another user gets that user's HOME, USER, LOGNAME and SHELL, and none of the loader's
// variables (LD_*) or the agent's own (TVK_*): what steers root's programs is not handed on.
std::vector<std::string> ChildEnvironment(const XSessionEnvironment& session, const struct passwd* user) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (StartsWith(*entry, "XAUTHORITY=") || StartsWith(*entry, "XAUTHLOCALHOSTNAME=") ||
        StartsWith(*entry, "DISPLAY="))
      continue;
    if (user && (StartsWith(*entry, "LD_") || StartsWith(*entry, "TVK_") || StartsWith(*entry, "HOME=") ||
                 StartsWith(*entry, "USER=") || StartsWith(*entry, "LOGNAME=") || StartsWith(*entry, "SHELL=")))
      continue;
    environment.emplace_back(*entry);
  }
  if (user) {
    environment.push_back(std::string("HOME=") + (user->pw_dir ? user->pw_dir : "/"));
    environment.push_back(std::string("USER=") + user->pw_name);
    environment.push_back(std::string("LOGNAME=") + user->pw_name);
    environment.push_back(std::string("SHELL=") + (user->pw_shell && *user->pw_shell ? user->pw_shell : "/bin/sh"));
  }
  environment.push_back("XAUTHORITY=" + session.xauthority);
  environment.push_back("XAUTHLOCALHOSTNAME=" + session.xauthLocalHostname);
  environment.push_back("DISPLAY=" + session.display);
  return environment;
}

// The exec step of execvp over the prepared candidates: a missing file moves on, a refused one
// is remembered, anything else stops the search.
[[noreturn]] void ExecuteProgram(const ChildPlan& plan, char** argv, ChildExecErrorReporter& reporter) {
  bool refused = false;
  for (const std::string& candidate : plan.candidates) {
    ::execve(candidate.c_str(), argv, plan.environmentPointers.data());
    if (errno == EACCES) {
      refused = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT) {
      reporter.ReportErrnoFromChild();
    }
  }
  if (refused) errno = EACCES;
  reporter.ReportErrnoFromChild();
}

[[noreturn]] void RunChild(const ChildPlan& plan, ProcessCompletion completion, int highestDescriptor, char** argv,
                           ChildExecErrorReporter& reporter) {
  // Signals to the agent's process group must not reach the program.
  if ((completion == ProcessCompletion::Job ? ::setsid() : ::setpgid(0, 0)) == -1) reporter.ReportErrnoFromChild();
  if (plan.changeUser) {
    if (::setgroups(plan.groups.size(), plan.groups.data()) != 0) reporter.ReportErrnoFromChild();
    if (::setgid(plan.gid) != 0) reporter.ReportErrnoFromChild();
    if (::setuid(plan.uid) != 0) reporter.ReportErrnoFromChild();
  }
  SetCloseOnExecFrom(3, highestDescriptor);
  // The program starts with no signal blocked, whatever the starting thread blocks.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ExecuteProgram(plan, argv, reporter);
}

}  // namespace

pid_t SpawnActionProcess(const ArgumentVector& argv, const ProcessSpec& spec, ProcessSpawnResult& result,
                         ChildExecErrorReporter& reporter) {
  if (!argv) {
    result = {ProcessErrorKind::NoArgumentVector, 0};
    return 0;
  }
  ChildPlan plan;
  if (spec.userKind != ProcessUserKind::Agent) {
    if (!spec.user) {
      result = {ProcessErrorKind::UserEntryMissing, 0};
      return 0;
    }
    plan.changeUser = true;
    plan.uid = spec.user->pw_uid;
    plan.gid = spec.user->pw_gid;
    plan.groups = SupplementaryGroupsOf(*spec.user);
  }
  plan.candidates = ProgramCandidates(argv.Get()[0]);
  plan.environment = ChildEnvironment(spec.session, plan.changeUser ? spec.user.get() : nullptr);
  for (std::string& entry : plan.environment) plan.environmentPointers.push_back(entry.data());
  plan.environmentPointers.push_back(nullptr);
  const int highestDescriptor = HighestOpenDescriptor();

  const pid_t pid = ChildRegistry::ForkRegistered();
  if (pid == 0) RunChild(plan, spec.completion, highestDescriptor, argv.Get(), reporter);
  if (pid < 0) {
    result = {ProcessErrorKind::ForkFailed, errno};
    return 0;
  }
  return pid;
}

namespace {

struct ProcessThreadArgs {
  ArgumentVector argv;
  ProcessSpec spec;
  std::uint32_t timeoutSeconds = 0;
  bool terminate = false;
  std::shared_ptr<ProcessStatus> status;
};

void StoreExit(ProcessStatus& status, const ChildWaitResult& ended) {
  // A child ended by a signal, or one whose status went elsewhere, has no exit code.
  if (ended.statusKnown && WIFEXITED(ended.status)) {
    status.exitCode = static_cast<std::int8_t>(WEXITSTATUS(ended.status));
    status.exited = true;
  }
}

// Waits for the child; false when the time-out expired first.
bool WaitForChild(pid_t pid, std::uint32_t timeoutSeconds, ProcessStatus& status) {
  std::uint32_t countdown = timeoutSeconds;
  for (;;) {
    const ChildWaitResult result = timeoutSeconds == 0 ? ChildRegistry::Wait(pid) : ChildRegistry::TryWait(pid);
    if (result.state == ChildWaitState::Ended) {
      StoreExit(status, result);
      return true;
    }
    if (result.state == ChildWaitState::Failed) {
      if (status.errorKind == ProcessErrorKind::NoError) status.errorKind = ProcessErrorKind::UnexpectedSignal;
      return true;
    }
    if (timeoutSeconds == 0) {
      SleepMilliseconds(100);
      continue;
    }
    if (countdown == 0) return false;
    SleepMilliseconds(1000);
    --countdown;
  }
}

// SIGTERM, five seconds for the child to end, then SIGKILL. A child that is not collected
// soon after is left to the agent's reaper.
void Terminate(pid_t pid) {
  ChildRegistry::Signal(pid, SIGTERM);
  for (int round = 0; round < 5; ++round) {
    SleepMilliseconds(1000);
    if (ChildRegistry::TryWait(pid).state != ChildWaitState::Running) return;
  }
  ChildRegistry::Signal(pid, SIGKILL);
  for (int round = 0; round < 20; ++round) {
    if (ChildRegistry::TryWait(pid).state != ChildWaitState::Running) return;
    SleepMilliseconds(50);
  }
  ChildRegistry::Forget(pid);
}

void ProcessThreadMain(void* argument) {
  const std::unique_ptr<ProcessThreadArgs> args(static_cast<ProcessThreadArgs*>(argument));
  ProcessStatus& status = *args->status;
  if (!args->argv) {
    status.errorKind = ProcessErrorKind::CommandEmpty;
    return;
  }
  ChildExecErrorReporter reporter;
  try {
    reporter.CreatePipe();
  } catch (const ChildExecErrorReporter::Error&) {
    reporter.Result(status.errorKind, status.errorNumber);
    return;
  }
  ProcessSpawnResult spawn;
  const pid_t pid = SpawnActionProcess(args->argv, args->spec, spawn, reporter);
  args->argv = ArgumentVector();
  if (pid < 1) {
    status.errorKind = spawn.kind;
    status.errorNumber = spawn.errorNumber;
    return;
  }
  status.pid = pid;
  reporter.WaitResult(status.errorKind, status.errorNumber);
  if (!WaitForChild(pid, args->timeoutSeconds, status)) {
    if (args->terminate) {
      Terminate(pid);
      status.errorKind = ProcessErrorKind::KilledAfterTimeout;
    } else {
      // Never waited for again; the agent's reaper collects it when it ends.
      ChildRegistry::Forget(pid);
      status.errorKind = ProcessErrorKind::AbandonedAfterTimeout;
    }
    return;
  }
  if (args->spec.completion == ProcessCompletion::Job) {
    while (SessionHasProcesses(pid)) SleepMilliseconds(500);
  }
}

}  // namespace

std::unique_ptr<ProcessThread> ProcessThread::Start(ArgumentVector argv, ProcessSpec spec, std::uint32_t timeoutSeconds,
                                                    bool terminate, std::string commandLine) {
  std::unique_ptr<ProcessThread> handle(new ProcessThread());
  handle->status_ = std::make_shared<ProcessStatus>();
  handle->status_->commandLine = std::move(commandLine);
  auto args = std::make_unique<ProcessThreadArgs>();
  args->argv = std::move(argv);
  args->spec = std::move(spec);
  args->timeoutSeconds = timeoutSeconds;
  args->terminate = terminate;
  args->status = handle->status_;
  handle->thread_ = Thread::Start(ProcessThreadMain, args.get());
  if (!handle->thread_) return nullptr;
  args.release();  // the thread's own now
  return handle;
}

ProcessThread::~ProcessThread() {
  if (thread_) Thread::Release(thread_);
}

bool ProcessThread::IsFinished() const { return thread_->IsFinished(); }
