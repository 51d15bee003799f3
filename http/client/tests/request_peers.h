// Peers and helpers of the request-path tests: a scratch folder, scripted origins on 127.0.0.2
// and their logs, certificates made by openssl.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "http/client/request_paths.h"
#include "http/client/request_results.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace RequestPeers {

using Clock = std::chrono::steady_clock;

inline std::int32_t C(HttpRequestCode code) { return static_cast<std::int32_t>(code); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/tvk_paths_XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~Folder() { TestPeer::Run("rm -rf " + Quote(path_)); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A response as the origin sends it.
inline std::string Response(const std::string& raw, const std::string& then = "keep") {
  std::string escaped;
  for (char c : raw) {
    if (c == '\r')
      escaped += "\\r";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '"')
      escaped += "\\\"";
    else
      escaped += c;
  }
  return "{\"raw\": \"" + escaped + "\", \"then\": \"" + then + "\"}";
}

inline const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A scripted origin on 127.0.0.2 and what it logged.
class Origin {
 public:
  Origin(const Folder& folder, const std::string& name, const std::string& routes, const std::string& tls = {})
      : log_(folder / (name + ".log")) {
    const std::string script = folder / (name + ".json");
    WriteFile(script, "{\"routes\": {" + routes + "}}");
    std::vector<std::string> arguments = {"origin", "--script", script, "--log", log_};
    if (!tls.empty()) {
      arguments.insert(arguments.end(), {"--cert", tls + ".crt", "--key", tls + ".key"});
    }
    process_ = std::make_unique<TestPeer::HttpPeerProcess>(arguments);
  }
  bool Ready() const { return process_->Ready(); }
  int Port() const { return process_->Port(); }
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.2:" + std::to_string(Port()) + path;
  }
  // One field of every logged request, one per line.
  std::string Field(const std::string& field) const {
    return TestPeer::Run("jq -r ." + field + " " + Quote(log_) + " 2>/dev/null");
  }

 private:
  std::string log_;
  std::unique_ptr<TestPeer::HttpPeerProcess> process_;
};

// A port nothing listens on (just now) at `address`.
inline std::uint16_t FreePort(const char* address) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in record{};
  record.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &record.sin_addr);
  ::bind(s, reinterpret_cast<sockaddr*>(&record), sizeof record);
  socklen_t length = sizeof record;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&record), &length);
  ::close(s);
  return ntohs(record.sin_port);
}

inline std::shared_ptr<Socket> NewSocket(std::int64_t timeout = 5000000) {
  SocketOptions options;
  options.SetTimeout(timeout);
  options.SetDualStack(false);
  return std::shared_ptr<Socket>(Socket::Create(options));
}

inline TransferRequest Get(const Origin& origin, const std::string& path, HeaderHandler& handler) {
  TransferRequest request;
  request.host = "127.0.0.2";
  request.port = static_cast<std::uint16_t>(origin.Port());
  request.path = path;
  request.handler = &handler;
  return request;
}

// A certificate and key for `name` (files base.crt and base.key); `alternative` is its
// subject alternative name (DNS:{name} when empty).
inline void MakeCertificate(const std::string& base, const std::string& name, const std::string& alternative = {}) {
  TestPeer::Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" +
                name + " -addext subjectAltName=" + (alternative.empty() ? "DNS:" + name : alternative) +
                " -keyout " + Quote(base + ".key") + " -out " + Quote(base + ".crt") + " 2>/dev/null");
}

}  // namespace RequestPeers
