// Runs relevance and outside programs inside a network namespace of a test's own: a child
// process enters a new user and network namespace (as `unshare -rn` does), configures it
// with `ip`, evaluates the expressions and runs the peer commands there, and sends every
// answer back through a pipe. A process that runs a second thread (the thread sanitizer's
// runs one in every child) may not enter a user namespace itself: then `unshare -rn` makes the
// namespaces and runs the same test again inside them, as the child.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

struct NamespaceAnswers {
  bool ran = false;
  std::string failure;
  std::vector<std::string> answers;  // one per expression
  std::vector<std::string> outputs;  // one per peer command
};

namespace NamespaceDetail {

inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

inline void Send(int fd, const std::string& text) {
  const std::uint32_t size = static_cast<std::uint32_t>(text.size());
  std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
  frame += text;
  for (std::size_t done = 0; done < frame.size();) {
    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

inline bool Receive(const std::string& all, std::size_t& at, std::string& text) {
  std::uint32_t size = 0;
  if (at + sizeof size > all.size()) return false;
  std::memcpy(&size, all.data() + at, sizeof size);
  at += sizeof size;
  if (at + size > all.size()) return false;
  text.assign(all, at, size);
  at += size;
  return true;
}

// Where the test run again inside the namespaces sends its answers.
inline constexpr const char* kAnswerDescriptorVariable = "TVK_NAMESPACE_ANSWER_FD";

// The child's part, inside the namespaces: configure, answer, end.
[[noreturn]] inline void AnswerInside(int out, const std::string& setup, const std::vector<std::string>& expressions,
                                      const std::vector<std::string>& peerCommands) {
  const std::string script = "set -e; exec >/dev/null 2>&1; " + setup;
  if (std::system(script.c_str()) != 0) {
    Send(out, "FAIL setup: " + setup);
    ::_exit(1);
  }
  Send(out, "OK");
  for (const std::string& e : expressions) Send(out, Evaluate(e));
  for (const std::string& c : peerCommands) Send(out, TestPeer::Run(c));
  ::close(out);
  ::_exit(0);
}

// Runs the current test again under `unshare -rn`, which enters the namespaces before any
// thread exists; its answers come through `out`.
[[noreturn]] inline void RunThisTestInside(int out) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  ::setenv(kAnswerDescriptorVariable, std::to_string(out).c_str(), 1);
  const int quiet = ::open("/dev/null", O_WRONLY);
  if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
  // The program's own path: once unshare runs, /proc/self/exe names unshare.
  char program[4096];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (length > 0) {
    program[length] = '\0';
    ::execlp("unshare", "unshare", "-rn", program, filter.c_str(), static_cast<char*>(nullptr));
  }
  Send(out, "FAIL unshare");
  ::_exit(1);
}

}  // namespace NamespaceDetail

inline NamespaceAnswers RunInNetworkNamespace(const std::string& setup, const std::vector<std::string>& expressions,
                                              const std::vector<std::string>& peerCommands) {
  using namespace NamespaceDetail;
  // This is the test run again inside the namespaces: it only answers.
  if (const char* out = std::getenv(kAnswerDescriptorVariable)) {
    AnswerInside(std::atoi(out), setup, expressions, peerCommands);
  }
  NamespaceAnswers result;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    result.failure = "pipe";
    return result;
  }
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const int out = pipeFds[1];
    auto fail = [out](const std::string& why) {
      Send(out, "FAIL " + why);
      ::_exit(1);
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      if (errno == EINVAL) RunThisTestInside(out);
      fail("unshare");
    }
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      fail("id maps");
    }
    AnswerInside(out, setup, expressions, peerCommands);
  }
  ::close(pipeFds[1]);
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::size_t at = 0;
  std::string head;
  if (!Receive(all, at, head) || head != "OK") {
    result.failure = head.empty() ? "no answer from the namespace" : head;
    return result;
  }
  result.ran = true;
  std::string text;
  for (std::size_t i = 0; i < expressions.size() && Receive(all, at, text); ++i) result.answers.push_back(text);
  for (std::size_t i = 0; i < peerCommands.size() && Receive(all, at, text); ++i) result.outputs.push_back(text);
  return result;
}

// The values of an answer "type: a; b; c", one per line.
inline std::string AnswerLines(const std::string& answer) {
  const std::size_t colon = answer.find(": ");
  if (colon == std::string::npos) return answer + "\n";
  std::string values = answer.substr(colon + 2), lines;
  for (std::size_t at = 0;;) {
    const std::size_t next = values.find("; ", at);
    lines += values.substr(at, next == std::string::npos ? std::string::npos : next - at) + "\n";
    if (next == std::string::npos) return lines;
    at = next + 2;
  }
}

