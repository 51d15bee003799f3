// Starts testsupport/http_peers.py (scriptable origins on 127.0.0.2, tinyproxy on 127.0.0.1) and
// stops it with the object: the peer ends when its standard input closes, and is killed if it
// does not. Header only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestPeer {

inline std::string HttpPeersScript() {
  return std::string(TVK_SOURCE_DIR) + "/testsupport/http_peers.py";
}

class HttpPeerProcess {
 public:
  // `arguments` follow "python3 http_peers.py"; waits up to a minute for the ready line.
  explicit HttpPeerProcess(const std::vector<std::string>& arguments) : HttpPeerProcess(HttpPeersScript(), arguments) {}
  // The same for another script that prints the same ready line and ends with its input.
  HttpPeerProcess(const std::string& script, const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return;
    }
    std::vector<std::string> all = {"python3", script};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::execvp("python3", argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    // A loaded machine (many tests at once, a sanitizer build) may take long to start python
    // and make the relay's key: the line is waited for up to a minute.
    std::string line;
    pollfd entry{output[0], POLLIN, 0};
    char c;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1 || ::read(output[0], &c, 1) != 1)
        break;
      line += c;
    }
    ::close(output[0]);
    readyLine_ = line;
    port_ = ReadyNumber("port");
  }
  HttpPeerProcess(const HttpPeerProcess&) = delete;
  HttpPeerProcess& operator=(const HttpPeerProcess&) = delete;
  ~HttpPeerProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  int Port() const { return port_; }
  // A number of the ready line by its JSON name (0 when absent).
  int ReadyNumber(const std::string& name) const {
    const auto at = readyLine_.find("\"" + name + "\": ");
    return at == std::string::npos ? 0 : std::atoi(readyLine_.c_str() + at + name.size() + 4);
  }
  const std::string& ReadyLine() const { return readyLine_; }
  bool Ready() const { return port_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string readyLine_;
};

// A folder of its own below /tmp that anyone may enter, for the proxy's log: run by root,
// tinyproxy writes it as nobody, who cannot reach into a test's private folders. Removed with
// the object.
class ProxyLogFolder {
 public:
  ProxyLogFolder() {
    char name[] = "/tmp/tvk_proxy_log_XXXXXX";
    if (::mkdtemp(name)) {
      path_ = name;
      ::chmod(name, 0755);
    }
  }
  ProxyLogFolder(const ProxyLogFolder&) = delete;
  ProxyLogFolder& operator=(const ProxyLogFolder&) = delete;
  ~ProxyLogFolder() {
    if (path_.empty()) return;
    ::unlink(Log().c_str());
    ::rmdir(path_.c_str());
  }
  std::string Log() const { return path_ + "/proxy.log"; }
  std::string Text() const {
    std::ifstream in(Log(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace TestPeer
