// Starts testsupport/fake_relay.py on 127.0.0.1 with a script file and a request log in a
// folder of the caller's, and reads the log back. Header only.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/http_peers.h"

namespace TestPeer {

// The registration server and relay versions of a current deployment.
inline constexpr char kCurrentVersions[] = "current";

struct FakeRelayOptions {
  // A PEM file of CAs whose client certificates the TLS port accepts too.
  std::string clientCAs;
  // Those client certificates are accepted past their dates.
  bool acceptExpired = false;
  // The TLS port's certificate with its chain, and its key, in place of the relay's own.
  std::string serverChain;
  std::string serverKey;
  // The HTTP port takes TLS connections too, as a relay's one port does.
  bool tlsOnHttp = false;
  // The address the ports listen on in place of 127.0.0.1.
  std::string address;
  // "server,relay": the versions registration answers report unless their route names them;
  // kCurrentVersions gives a current server's and relay's. None by default.
  std::string versions;
  // The HTTP port; 0 takes a free one.
  int port = 0;
};

class FakeRelay {
 public:
  // `folder` holds "relay.json" (the answers) and "requests.log". The TLS port accepts client
  // certificates of `clientCAs` (a PEM file) too, when given.
  explicit FakeRelay(const std::string& folder, const std::string& clientCAs = std::string())
      : FakeRelay(folder, FakeRelayOptions{clientCAs, false, {}, {}, false, {}, {}}) {}
  FakeRelay(const std::string& folder, const FakeRelayOptions& options)
      : script_(folder + "/relay.json"),
        log_(folder + "/requests.log"),
        process_((SetScript("{\"routes\": []}"), std::string(TVK_SOURCE_DIR) + "/testsupport/fake_relay.py"),
                 Arguments(options)) {}

  bool Ready() const { return process_.Ready(); }
  int HttpPort() const { return process_.Port(); }
  int TlsPort() const { return process_.ReadyNumber("tls"); }
  int ClearTextTlsPort() const { return process_.ReadyNumber("clear"); }
  int HungPort() const { return process_.ReadyNumber("hung"); }
  // The relay's certificate and key files: a client certificate it signs is accepted.
  std::string CertificateFile() const { return ReadyText("cert"); }
  std::string KeyFile() const { return ReadyText("key"); }

  // The answers as JSON ({"routes": [...]}), read again by the relay for every request.
  void SetScript(const std::string& json) {
    std::ofstream out(script_ + ".tmp", std::ios::trunc);
    out << json;
    out.close();
    std::rename((script_ + ".tmp").c_str(), script_.c_str());
  }
  const std::string& LogPath() const { return log_; }
  // One JSON object per request received so far. A line the relay is still writing (no line
  // end yet) is not one: read half-written, it would give a request cut short.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(log_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      if (end > at) lines.push_back(all.substr(at, end - at));
    return lines;
  }

 private:
  std::vector<std::string> Arguments(const FakeRelayOptions& options) const {
    std::vector<std::string> arguments{script_, log_};
    if (!options.clientCAs.empty()) arguments.push_back(options.clientCAs);
    if (options.acceptExpired) arguments.push_back("--accept-expired");
    if (!options.serverChain.empty()) arguments.push_back("--server-chain=" + options.serverChain);
    if (!options.serverKey.empty()) arguments.push_back("--server-key=" + options.serverKey);
    if (options.tlsOnHttp) arguments.push_back("--tls-on-http");
    if (!options.address.empty()) arguments.push_back("--address=" + options.address);
    if (!options.versions.empty()) arguments.push_back("--versions=" + options.versions);
    if (options.port != 0) arguments.push_back("--port=" + std::to_string(options.port));
    return arguments;
  }

  std::string ReadyText(const std::string& name) const {
    const std::string& line = process_.ReadyLine();
    const auto at = line.find("\"" + name + "\": \"");
    if (at == std::string::npos) return std::string();
    const auto start = at + name.size() + 5;
    return line.substr(start, line.find('"', start) - start);
  }

  std::string script_;
  std::string log_;
  HttpPeerProcess process_;
};

}  // namespace TestPeer
