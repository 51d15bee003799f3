// Process plumbing for the program tests: three pipes, fork and exec, and a poll loop that
// keeps both outputs drained so a chatty program never blocks.
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

TemporaryFolder::TemporaryFolder() {
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array; path_
  // keeps its own copy.
  char pattern[] = "/tmp/evalq_test_XXXXXX";
  path_ = mkdtemp(pattern);
}

TemporaryFolder::~TemporaryFolder() {
  // With an error_code a failed removal is dropped; the throwing form would end the test program
  // from inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryFolder::Write(const std::string& name, const std::string& contents) const {
  std::string path = path_ + "/" + name;
  // Folders within `name` must exist already, as a stream creates none. The unnamed stream closes
  // at the end of this statement, before the path is returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::map<std::string, std::string> FolderContents(const std::string& path) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::ifstream in(entry.path(), std::ios::binary);
    contents[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return contents;
}

std::string TemporaryFolder::Read(const std::string& name) const {
  std::ifstream file(path_ + "/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

ProgramResult RunEvalq(const std::vector<std::string>& arguments, const std::string& input, const std::string& root,
                       const std::string& workingFolder, const std::map<std::string, std::string>& environment) {
  return RunEvalqAt(EVALQ_PROGRAM, arguments, input, root, workingFolder, environment);
}

ProgramResult RunEvalqAt(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& root, const std::string& workingFolder,
                         const std::map<std::string, std::string>& environment,
                         const std::function<std::string()>& beforeExec) {
  // A child that ends without reading its input then makes write fail, where SIGPIPE would kill
  // the test program.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // If the child kept its copy of in[1], its standard input would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(workingFolder.c_str()) != 0) _exit(127);
    setenv("TVK_ROOT", root.c_str(), 1);
    // Cleared before the loop below, so values from the tester's own shell don't leak in, yet
    // `environment` can still set them.
    unsetenv("TVKClientActionMastheadPath");
    unsetenv("EVALQDumpInspectorsFilePath");
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (beforeExec) {
      if (const std::string failure = beforeExec(); !failure.empty()) {
        const std::string line = failure + "\n";
        if (write(2, line.data(), line.size()) < 0) _exit(126);
        _exit(126);
      }
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end of out or err, read would never return 0 and the loop below
  // would not end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProgramResult result;
  std::size_t written = 0;
  if (input.empty()) close(in[1]);
  bool inputOpen = !input.empty();
  // A blocking write of a large input could wait on a child that is itself waiting for its output
  // to be read.
  if (inputOpen) fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // poll skips negative descriptors, so a finished pipe stays in its slot as -1.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inputOpen ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a bare hangup must reach read, whose 0 marks the end.
      if (fds[i].revents) {
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          (i == 0 ? outOpen : errOpen) = false;
          fds[i].fd = -1;
        } else {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    if (inputOpen && fds[2].revents) {
      // If 4096 of 10000 bytes are taken, the next round resumes at offset 4096 with 5904 left.
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in[1]);
        inputOpen = false;
      }
    }
    if (!outOpen) close(out[0]), out[0] = -1;
    if (!errOpen) close(err[0]), err[0] = -1;
  }
  if (inputOpen) close(in[1]);
  int status = 0;
  // Waiting comes after draining, since a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
