#include "query/tests/child_worker_test_child.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "query/child_worker_worker.h"

namespace ChildWorkerTest {

std::string TestBinaryPath() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

namespace {

ChildWorkerWorker* gWorker = nullptr;

// Requests:
//   "status"       answers "wasIdle=<flag> idleTimeout=<ms>"
//   "throw"        fails with a standard exception, "scripted failure"
//   "throw-other"  fails with something that is no standard exception
//   "throw-long"   fails with a text too long for an "error" message
//   "kill"         the child kills itself while the parent waits for "gotLastChunk"
//   "stop"         the child stops itself there
//   "empty"        an empty response
//   anything else  echoed back, in chunks of at most 65536 bytes
class ScriptedHandler : public ChildWorker::RequestHandler {
 public:
  void HandleRequest(const char* bytes, std::size_t length, bool last) override {
    request_.append(bytes, length);
    if (!last) return;
    response_.swap(request_);
    request_.clear();
    sent_ = 0;
    if (response_ == "status") {
      response_ = std::string("wasIdle=") + (gWorker->WasIdle() ? "true" : "false") +
                  " idleTimeout=" + std::to_string(gWorker->IdleTimeoutMs());
    } else if (response_ == "throw") {
      throw std::runtime_error("scripted failure");
    } else if (response_ == "throw-other") {
      throw 42;
    } else if (response_ == "throw-long") {
      throw std::runtime_error(std::string(300, 'x'));
    } else if (response_ == "kill") {
      ::raise(SIGKILL);
    } else if (response_ == "stop") {
      ::raise(SIGSTOP);
    } else if (response_ == "empty") {
      response_.clear();
    }
  }
  bool PrepareResponseChunk() override {
    const std::size_t take = std::min(response_.size() - sent_, ChildWorker::kMaxChunkSize);
    chunk_.assign(response_.data() + sent_, response_.data() + sent_ + take);
    sent_ += take;
    return sent_ == response_.size();
  }
  const std::vector<char>& ResponseChunk() override { return chunk_; }
  void Finish() override {}

 private:
  std::string request_;
  std::string response_;
  std::size_t sent_ = 0;
  std::vector<char> chunk_;
};

bool StartedAsChild() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t first = line.find('\0');
  return first != std::string::npos &&
         line.compare(first + 1, std::strlen(kTestChildSwitch) + 1,
                      std::string(kTestChildSwitch) + '\0') == 0;
}

int ServeIfChild() {
  if (!StartedAsChild()) return 0;
  ScriptedHandler handler;
  ChildWorkerWorker worker(handler);
  gWorker = &worker;
  int status = 0;
  try {
    int in = 0;
    int out = 1;
    worker.Start(in, out);
    worker.Run();
  } catch (...) {
    status = 1;
  }
  ::_exit(status);
}

[[maybe_unused]] const int kServed = ServeIfChild();

}  // namespace
}  // namespace ChildWorkerTest
