// Peers and helpers of the request-path tests: a scratch folder, scripted origins on 127.0.0.2
// and their logs, certificates made by openssl.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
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

// Settings naming the proxy at `host`:`port`, with Basic credentials "user" and `password`.
inline HttpConnectionSettings ProxySettings(const char* host, int port, const char* password = "secret") {
  HttpConnectionSettings settings;
  settings.proxyHost = UText(host);
  settings.proxyPort = static_cast<std::uint16_t>(port);
  settings.proxyUser = UText("user");
  settings.proxyPassword = UText(password);
  return settings;
}

// Routes of a server that asks for Basic credentials on "/private", then redirects on itself
// ("/same") and on to `elsewhere`.
inline std::string ChallengeThenRedirectRoutes(const std::string& elsewhere) {
  return "\"/private\": [" +
         Response("HTTP/1.1 401 U\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n") + ", " +
         Response("HTTP/1.1 302 Found\r\nLocation: /same\r\nContent-Length: 0\r\n\r\n") + "], \"/same\": [" +
         Response("HTTP/1.1 302 Found\r\nLocation: " + elsewhere + "\r\nContent-Length: 0\r\n\r\n") + "]";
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

// openssl s_server on 127.0.0.1 tracing one handshake.
class TracingServer {
 public:
  TracingServer(const Folder& folder, const std::string& certificate, const std::string& options = {})
      : trace_(folder / "trace.txt") {
    const std::string out = folder / "server.out";
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      port_ = FreePort("127.0.0.1");
      std::system(("timeout 20 openssl s_server -accept 127.0.0.1:" + std::to_string(port_) + " -cert " +
                   Quote(certificate + ".crt") + " -key " + Quote(certificate + ".key") +
                   " -www -naccept 1 -trace " + options + " -msgfile " + Quote(trace_) + " >" + Quote(out) + " 2>&1 </dev/null &")
                      .c_str());
      for (int i = 0; i < 500 && !ready_; ++i) {
        const std::string text = ReadFile(out);
        ready_ = text.find("ACCEPT") != std::string::npos;
        if (text.find("error") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  bool Ready() const { return ready_; }
  std::uint16_t Port() const { return port_; }
  std::string Trace() const { return ReadFile(trace_); }
  // The trace once it holds a ClientHello and has stopped growing for 50 ms (2 s at most).
  std::string SettledTrace() const {
    std::string last;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string now = Trace();
      if (now == last && now.find("ClientHello") != std::string::npos) break;
      last = std::move(now);
    }
    return last;
  }

 private:
  std::string trace_;
  std::uint16_t port_ = 0;
  bool ready_ = false;
};

// A plain origin on 127.0.0.1 that sends a head, then its body in pieces a pause apart, and
// keeps what the client sends after its request: the back channel, when the head asked for one.
class BackChannelOrigin {
 public:
  BackChannelOrigin(std::string head, std::vector<std::string> pieces)
      : head_(std::move(head)), pieces_(std::move(pieces)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BackChannelOrigin() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }
  // What came after the request, once the client has closed the connection.
  std::string BackChannel() {
    thread_.join();
    return back_;
  }

 private:
  void Serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    timeval limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    back_ = request.substr(request.find("\r\n\r\n") + 4);
    ::send(connection, head_.data(), head_.size(), MSG_NOSIGNAL);
    for (const std::string& piece : pieces_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      ::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
    }
    for (;;) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      back_.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(connection);
  }

  std::string head_;
  std::vector<std::string> pieces_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string back_;
  std::thread thread_;
};

// A 4-byte big-endian number of the back channel.
inline std::uint32_t BigEndianWord(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The back channel as the origin kept it: a start byte, then 8-byte records of a count and the
// microseconds since the transfer began.
struct BackChannelRecords {
  explicit BackChannelRecords(const std::string& back) {
    wellFormed = back.size() >= 9 && (back.size() - 1) % 8 == 0 && back[0] == '\0';
    for (std::size_t at = 1; wellFormed && at < back.size(); at += 8) {
      lastCount = BigEndianWord(back, at);
      const std::uint32_t elapsed = BigEndianWord(back, at + 4);
      ordered = ordered && elapsed >= lastElapsed;
      counted += lastCount;
      lastElapsed = elapsed;
    }
  }
  bool wellFormed = false;
  bool ordered = true;
  std::uint64_t counted = 0;
  std::uint32_t lastCount = 0;
  std::uint32_t lastElapsed = 0;
};

}  // namespace RequestPeers
