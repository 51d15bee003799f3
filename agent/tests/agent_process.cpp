/*
 * Starts real processes with fork and exec, and watches them from the test through files, pipes
 * and waitpid. A root folder is made first, then an agent is started with TVK_ROOT naming it; the
 * log and standard error it leaves there are read back by polling. The root must outlive the agent
 * process object, which keeps a reference to it. Each process object remembers whether its child
 * was reaped, since a reaped process id may be given to another process and must not be signalled.
 */
#include "agent/tests/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/permission_override.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace AgentTests {

namespace {

// Streams to the end instead of asking for the size, because files under /proc report a size of 0.
// A file that cannot be opened reads as empty text.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

AgentRoot::AgentRoot() {
  char name[] = "/tmp/tvk_agent_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  path_ = ::mkdtemp(name) ? name : "";
  std::filesystem::create_directories(StorageFolder());
  std::filesystem::create_directories(path_ + "/etc/opt/TVKClient");
}

AgentRoot::~AgentRoot() {
  // With an error code passed, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string AgentRoot::LogText() const {
  std::vector<std::string> files;
  std::error_code error;
  // While the logs folder does not exist yet, the error code makes this an empty walk, so a test
  // can poll from the moment the agent starts.
  for (const auto& entry : std::filesystem::directory_iterator(LogsFolder(), error))
    if (entry.path().extension() == ".log") files.push_back(entry.path().string());
  // Directory order is unspecified, so the files are sorted before joining.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const std::string& file : files) text += ReadWhole(file);
  return text;
}

void AgentRoot::WriteMasthead(const std::string& bytes) const {
  std::ofstream(MastheadPath(), std::ios::binary | std::ios::trunc) << bytes;
}

MastheadFifo::MastheadFifo(const std::string& path, std::string bytes) : path_(path), bytes_(std::move(bytes)) {
  // A reader that stops early must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  ::mkfifo(path_.c_str(), 0600);
}

MastheadFifo::~MastheadFifo() {
  quit_.store(true);
  // Without Release there is no thread to join; with it, the feeder's open does not block, so it
  // soon sees the flag.
  if (feeder_.joinable()) feeder_.join();
}

// To be called once at most: assigning over a thread that is still joinable terminates the
// program.
void MastheadFifo::Release() {
  feeder_ = std::thread([this] {
    while (!quit_.load()) {
      // Opening for writing without waiting succeeds only while a reader waits.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      [[maybe_unused]] const ssize_t written = ::write(fd, bytes_.data(), bytes_.size());
      ::close(fd);
      // The reader sees the end before the next copy is offered.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
}

AgentProcess::AgentProcess(const AgentRoot& root, const AgentOptions& options) : root_(root) {
  // The object's address in the name keeps agents alive at the same time under one root from
  // sharing an error file.
  errorFile_ = root.Path() + "/agent.err." + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string assignment = *entry;
    const std::string name = assignment.substr(0, assignment.find('='));
    // A variable named in the options is left out here and added below only if it has a value:
    // "LANG" removes it, "LANG=C" replaces it.
    bool replaced = name == "TVK_ROOT";
    for (const std::string& change : options.environment)
      if (change.substr(0, change.find('=')) == name) replaced = true;
    if (!replaced) environment.push_back(assignment);
  }
  environment.push_back("TVK_ROOT=" + root.Path());
  for (const std::string& change : options.environment)
    if (change.find('=') != std::string::npos) environment.push_back(change);

  std::vector<std::string> arguments{options.program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  // These pointers refer into the strings above, so neither vector of strings may change before
  // the exec.
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& assignment : environment) envp.push_back(assignment.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    const int err = ::open(errorFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    // Clears close-on-exec in the child's copy of the descriptor table; the test's own flags stay
    // as they were.
    for (int fd : options.inherited) ::fcntl(fd, F_SETFD, 0);
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    // Standard error is already redirected, so a failure's text lands in the error file, and Wait
    // gives 127, as for a failed exec.
    if (options.withoutPermissionOverride) {
      const std::string failure = TestPeer::GiveUpPermissionOverride();
      if (!failure.empty()) {
        const std::string line = "AgentProcess: " + failure + "\n";
        (void)!::write(2, line.data(), line.size());
        ::_exit(127);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

AgentProcess::~AgentProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool AgentProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return PollUntil([&] { return root_.LogText().find(text) != std::string::npos; }, timeout);
}

void AgentProcess::Signal(int signal) const { ::kill(pid_, signal); }

int AgentProcess::Wait(std::chrono::milliseconds timeout) {
  int status = 0;
  const bool ended = PollUntil(
      [&] {
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        // A result of 0 means the child still runs, and an interrupted call is tried again on the
        // next poll.
        return got == pid_ || (got < 0 && errno != EINTR);
      },
      timeout);
  // The child stays unreaped here, so the destructor still kills it.
  if (!ended) return -1;
  reaped_ = true;
  // For example, SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string AgentProcess::StandardError() const { return ReadWhole(errorFile_); }

std::vector<pid_t> AgentProcessesUnder(const std::string& root) {
  std::vector<pid_t> found;
  std::error_code error;
  const std::string wanted = std::string("TVK_ROOT=") + root;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // A process that ended since the listing reads as empty and is passed over here.
    if (ReadWhole(entry.path().string() + "/comm") != "TVKClient\n") continue;
    const std::string environment = ReadWhole(entry.path().string() + "/environ");
    std::size_t start = 0;
    while (start < environment.size()) {
      const std::size_t end = environment.find('\0', start);
      // Entries are separated by NUL bytes and compared whole, so a root of /tmp/a does not match
      // /tmp/ab.
      if (environment.compare(start, end - start, wanted) == 0) found.push_back(std::stoi(name));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return found;
}

LockHolder::LockHolder(const std::string& storageFolder, bool ignoreTerm, const std::string& ownFolder) {
  const std::string lock = storageFolder + "/.TVKClientRunning.write";
  // The line "locked" is printed after lockf returns, so reading it proves that the lock is held.
  // Mode 'a' creates the file if needed without emptying it.
  const std::string script = std::string("import fcntl, signal, sys\n") +
                             (ignoreTerm ? "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" : "") +
                             "f = open(sys.argv[1], 'a')\n"
                             "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                             "print('locked', flush=True)\n"
                             "signal.pause()\n";
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(ready[1], STDOUT_FILENO);
    ::close(ready[0]);
    ::close(ready[1]);
    // In both branches the programs replace one another by exec, so pid_ ends up as the Python
    // process that owns the lock.
    if (ownFolder.empty()) {
      ::execlp("python3", "python3", "-c", script.c_str(), lock.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Any user may do this: the namespace's mounts are its own, and so is the file it locks.
    const char* namespaced = "mount --bind \"$1\" \"$2\" && exec python3 -c \"$3\" \"$4\"";
    ::execlp("setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "PATH=/usr/bin:/bin",
             "unshare", "-Urm", "sh", "-c", namespaced, "sh", ownFolder.c_str(), storageFolder.c_str(), script.c_str(),
             lock.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char line[16] = {};
  std::size_t got = 0;
  // "locked\n" is 7 bytes and may arrive in pieces. The parent has closed its write end, so a
  // child that dies early gives end of file, and locked_ stays false.
  while (got < 7) {
    const ssize_t n = ::read(ready[0], line + got, 7 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(ready[0]);
  locked_ = pid_ > 0 && std::string(line, got) == "locked\n";
}

LockHolder::~LockHolder() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool LockHolder::Alive() {
  if (pid_ <= 0 || reaped_) return false;
  // Asking also reaps an ended child, after which the destructor sends no signal.
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

}  // namespace AgentTests
