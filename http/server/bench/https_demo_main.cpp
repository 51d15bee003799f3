// https-demo: the generic HTTPS server serving one folder, for trying it by hand and for the
// benchmark. The agent's server settings (cipher list, limits, time-outs, keep-alive) without
// its client-certificate check; TLS and plain HTTP on one port, files from the folder, the
// request log in a "log" folder beside it; Ctrl-C (or SIGTERM) stops it, and removes the folder
// and its log folder when the demo made them itself (without --root). Port 0 takes a free
// port; the line "serving ..." names the one in use. `--threads N` runs N servers, each on a
// pump thread of its own (0: one per core), each with a listener of its own on the port. The
// server's debug lines (the cipher list, each connection's ups and downs) show with --debug;
// --quiet, their absence, is the default. `--content-types FILE` adds the extensions of FILE's
// "extension , type" lines to the built-in content types, and writes the built-in table there
// when no file is there yet.
//
//   https_demo [--root DIR] [--port N] [--bind ADDR] [--cert PEM --key PEM] [--threads N]
//              [--content-types FILE] [--no-keepalive] [--debug | --quiet]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto_module.h"
#include "http/server/http_route_table.h"
#include "http/server/http_server.h"
#include "http/server/http_server_parameters.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/threads/event.h"

namespace {

class StandardErrorLogger : public HTTPServerLogger {
 public:
  explicit StandardErrorLogger(bool debug) : debug_(debug) {}
  void LogError(UText text) override { Line("error", text); }
  void LogMessage(UText text) override {
    if (debug_) Line("debug", text);
  }
  bool WantsMessages() const override { return debug_; }
  void LogDetail(UText text) override { Line("detail", text); }

 private:
  void Line(const char* kind, UText text) { std::fprintf(stderr, "%s: %.*s\n", kind, static_cast<int>(text.Length()), text.begin); }
  bool debug_;
};

unsigned BoundPort(int descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// A non-blocking IPv4 listener that other sockets may bind to the same port too.
std::unique_ptr<ListeningSocket> OpenSharedPortListener(const in_addr& address, unsigned port,
                                                        const HTTPServerConfig& config) {
  auto listener = std::make_unique<ListeningSocket>();
  listener->configuration = &config;
  listener->descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (listener->descriptor == -1) throw HTTPServerInitalizationError();
  const int on = 1;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  where.sin_addr = address;
  if (::setsockopt(listener->descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(listener->descriptor, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::bind(listener->descriptor, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener->descriptor, 1024) != 0) {
    std::fprintf(stderr, "https_demo: cannot listen on port %u: %s\n", port, std::strerror(errno));
    throw HTTPServerInitalizationError();
  }
  return listener;
}

// A folder with a few files to fetch when none is given.
std::string MakeDemoFolder() {
  char name[] = "/tmp/https_demo_XXXXXX";
  if (!::mkdtemp(name)) return {};
  ::chmod(name, 0755);
  const std::string folder = name;
  const auto write = [&](const char* file, const std::string& bytes) {
    if (FILE* out = std::fopen((folder + "/" + file).c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
  };
  write("hello.txt", "Hello from the HTTPS server.\n");
  std::string kib(1024, 'x');
  write("1k.bin", kib);
  std::string mib;
  for (int i = 0; i < 1024; ++i) mib += kib;
  write("1m.bin", mib);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, bind = "127.0.0.1", cert, key, contentTypes;
  unsigned port = 8443;
  bool keepAlive = true, debug = false;
  unsigned pumps = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--root") root = next();
    else if (arg == "--port") port = static_cast<unsigned>(std::atoi(next().c_str()));
    else if (arg == "--bind") bind = next();
    else if (arg == "--cert") cert = next();
    else if (arg == "--key") key = next();
    else if (arg == "--no-keepalive") keepAlive = false;
    else if (arg == "--quiet") debug = false;
    else if (arg == "--debug") debug = true;
    else if (arg == "--threads") pumps = static_cast<unsigned>(std::atoi(next().c_str()));
    else if (arg == "--content-types") contentTypes = next();
    else {
      std::fprintf(stderr,
                   "usage: %s [--root DIR] [--port N] [--bind ADDR] [--cert PEM --key PEM] [--threads N] "
                   "[--content-types FILE] [--no-keepalive] [--debug | --quiet]\n",
                   argv[0]);
      return 2;
    }
  }
  if (pumps == 0) pumps = std::max(1u, std::thread::hardware_concurrency());
  // What the demo made for itself goes when it stops; a folder of the user's, and its log, stay.
  const bool ownFolder = root.empty();
  if (ownFolder) root = MakeDemoFolder();
  const std::string logFolder = root + ".log";
  ::mkdir(logFolder.c_str(), 0755);

  // Signals wait on a thread of their own, which sets the stop event.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  SetFipsMode(false, nullptr);

  StandardErrorLogger logger(debug);
  HTTPServerLogger::Install(&logger);
  HTTPServerParameters config;
  config.listenPort = static_cast<std::uint16_t>(port);
  config.bindAddress = bind;
  config.requestClientCertificate = false;
  config.documentRoot = FileLocation(root);
  config.acceptPlainHTTP = true;
  config.useKeepAlive = keepAlive;
  config.requestLogFolder = FileLocation(logFolder);
  if (!contentTypes.empty()) config.contentTypeHeadersFile = FileLocation(contentTypes);
  if (!cert.empty()) {
    config.useCertificate = true;
    config.SSLCertificateFilePath = FileLocation(cert);
    config.SSLPrivateKeyFilePath = FileLocation(key.empty() ? cert : key);
  }

  // A stop event for each pump, so that the pumps share no lock; the signal thread sets them all.
  std::vector<std::unique_ptr<Event>> stops;
  for (unsigned i = 0; i < pumps; ++i) stops.push_back(std::make_unique<Event>());
  const auto stopAll = [&] {
    for (const auto& stop : stops) stop->Set();
  };
  std::thread signals([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    stopAll();
  });
  int status = 0;
  try {
    HTTPRouteTable routes;
    ListeningSockets listeners;
    std::vector<ListeningSockets> own;
    // Several pumps on an IPv4 address: a listener each on the same port, among which the
    // system spreads the new connections. Else every pump polls the same listeners, and the one
    // that accepts first serves the connection.
    in_addr ipv4{};
    if (pumps > 1 && ::inet_pton(AF_INET, bind.c_str(), &ipv4) == 1) {
      own.resize(pumps);
      for (unsigned i = 0; i < pumps; ++i) {
        const unsigned at = i == 0 ? port : BoundPort(own.front().front()->descriptor);
        own[i].push_back(OpenSharedPortListener(ipv4, at, config));
      }
    } else if (!OpenListeningSockets(config, *stops.front(), listeners)) {
      throw HTTPServerInitalizationError();
    }
    std::vector<std::unique_ptr<HTTPServer>> servers;
    for (unsigned i = 0; i < pumps; ++i)
      servers.push_back(std::make_unique<HTTPServer>(config, routes, *stops[i], own.empty() ? &listeners : &own[i]));
    const unsigned bound = BoundPort((own.empty() ? listeners : own.front()).front()->descriptor);
    std::fprintf(stderr,
                 "serving %s on https://%s:%u/ and http://%s:%u/ with %u pump thread%s (request log in %s); Ctrl-C "
                 "stops\n",
                 root.c_str(), bind.c_str(), bound, bind.c_str(), bound, pumps, pumps == 1 ? "" : "s",
                 logFolder.c_str());
    std::vector<std::thread> others;
    for (unsigned i = 1; i < pumps; ++i)
      others.emplace_back([&, i] {
        try {
          servers[i]->Run();
        } catch (...) {
          std::fprintf(stderr, "https_demo: %s\n", DescribeCurrentException().c_str());
          stopAll();
        }
      });
    try {
      servers.front()->Run();
    } catch (...) {
      stopAll();
      for (std::thread& other : others) other.join();
      throw;
    }
    for (std::thread& other : others) other.join();
  } catch (...) {
    std::fprintf(stderr, "https_demo: %s\n", DescribeCurrentException().c_str());
    status = 1;
  }
  // The signal thread is joined either way.
  if (!stops.front()->IsSet()) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  HTTPServerLogger::Install(nullptr);
  if (ownFolder) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::remove_all(logFolder, ignored);
  }
  return status;
}
