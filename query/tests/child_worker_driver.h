// What the tests of a child program need to drive it from the agent's side: a ChildWorkerManager
// whose requests go out and whose responses come back in chunks, with the test process reaping
// its ended children from a SIGCHLD handler as the agent does. Header only.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "query/child_worker_errors.h"
#include "query/child_worker_manager.h"
#include "query/child_worker_message.h"

namespace ChildWorkerTest {

inline void ReapExitedChildren(int) {
  const int saved = errno;
  int status;
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
  errno = saved;
}

// Waits, bounded, until `pid` is gone (exited and reaped).
inline bool WaitUntilGone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction action = {};
    action.sa_handler = ReapExitedChildren;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &action, &previous_);
    manager_.SetReplyTimeout(60000);
  }
  void TearDown() override {
    manager_.Reset();
    sigaction(SIGCHLD, &previous_, nullptr);
  }

  void Send(const std::string& request) {
    for (std::size_t offset = 0;; offset += ChildWorker::kMaxChunkSize) {
      const std::size_t length = std::min(ChildWorker::kMaxChunkSize, request.size() - offset);
      const bool last = offset + length == request.size();
      manager_.SendRequestChunk(request.data() + offset, length, last);
      if (last) return;
    }
  }
  std::string Receive(std::vector<std::size_t>* sizes = nullptr) {
    std::string response;
    while (manager_.NextResponseChunk()) {
      const std::vector<char>& chunk = manager_.GetResponseChunk();
      response.append(chunk.data(), chunk.size());
      if (sizes) sizes->push_back(chunk.size());
    }
    return response;
  }
  std::string Ask(const std::string& request, std::vector<std::size_t>* sizes = nullptr) {
    Send(request);
    return Receive(sizes);
  }
  // The failure of `Failure`'s class that the request ends in.
  template <typename Failure>
  Failure Fails(const std::string& request) {
    try {
      Send(request);
      Receive();
    } catch (const Failure& failure) {
      return failure;
    } catch (const ChildWorker::ErrorWithDebugInfo& other) {
      ADD_FAILURE() << "other failure: " << other.Describe();
      throw;
    }
    ADD_FAILURE() << "no failure for " << request;
    throw std::logic_error("no failure");
  }

  ChildWorkerManager manager_;

 private:
  struct sigaction previous_;
};

}  // namespace ChildWorkerTest
