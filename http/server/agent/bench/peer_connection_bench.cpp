// New mutual-TLS connections a second against the agent's peer server, and against
// `openssl s_server -WWW -Verify 1` with the same certificates, one after the other from one
// client thread: each connection shakes hands with a client certificate, fetches one small
// file and closes. Prints both rates and their ratio.
//   peer_connection_bench [connections]
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/server/agent/client_http_server.h"
#include "http/server/agent/tests/peer_deployment.h"
#include "http/server/http_server_parameters.h"
#include "http/server/server_defaults.h"
#include "http/server/tests/server_test_support.h"
#include "platform/threads/event.h"

namespace {

class QuietLogger : public HTTPServerLogger {
  void LogError(UText) override {}
  void LogMessage(UText) override {}
  void LogDetail(UText) override {}
};

// Connections completed a second; 0 when one failed.
double Rate(std::uint16_t port, int connections, const std::string& certificate, const std::string& key) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM);
  const char request[] = "GET /0123abcd HTTP/1.0\r\nConnection: close\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  int good = 0;
  for (int i = 0; i < connections; ++i) {
    const int descriptor = ServerTest::ConnectLoopback(port);
    SSL* session = SSL_new(context);
    SSL_set_fd(session, descriptor);
    std::string got;
    if (SSL_connect(session) == 1 && SSL_write(session, request, sizeof request - 1) > 0) {
      char buffer[4096];
      int n;
      while ((n = SSL_read(session, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    if (got.find("shared file") != std::string::npos) ++good;
    ERR_clear_error();
    SSL_free(session);
    ::close(descriptor);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SSL_CTX_free(context);
  return good == connections ? connections / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::atoi(argv[1]) : 300;
  ServerTest::PrepareProcess();
  QuietLogger logger;
  HTTPServerLogger::Install(&logger);
  const PeerTest::Deployment& deployment = PeerTest::TheDeployment();
  PeerTest::TestPKI& pki = PeerTest::TestPKI::Instance();
  ServerTest::TempFolder folder;
  const std::string docs = folder.File("docs");
  ::mkdir(docs.c_str(), 0755);
  CryptoTest::WriteAll(docs + "/0123abcd", "shared file\n");
  const std::string chain = folder.File("chain.pem");
  CryptoTest::WriteAll(chain, pki.PEM("agentserver") + pki.PEM("registrar384"));
  CryptoTest::WriteAll(folder.File("trust.pem"), pki.PEM("registrar384") + pki.PEM("root384"));

  HTTPServerParameters parameters;
  parameters.documentRoot = FileLocation(docs);
  parameters.listenPort = 0;
  ListeningSockets listeners;
  listeners.push_back(std::make_unique<ListeningSocket>());
  OpenListeningSocket(*listeners.back(), IPAddress::V4(127, 0, 0, 1), parameters);
  const std::uint16_t ours = ServerTest::BoundPort(listeners.back()->descriptor);
  Event stop;
  ClientHttpServer server(FileLocation(deployment.masthead), parameters, stop, nullptr, &listeners);
  server.SetTLSContext(MakeSharedServerTLSContextFromChainFile(
      FileLocation(chain), pki.Key("agentserver").get(), std::string(ServerDefaults::CipherList.View()), 0, true));
  std::thread pump([&] { server.Run(); });

  // openssl s_server serves the same folder with the same certificates.
  const std::uint16_t theirs = [] {
    HTTPServerConfig probe;
    ListeningSocket socket;
    OpenListeningSocket(socket, IPAddress::V4(127, 0, 0, 1), probe);
    return ServerTest::BoundPort(socket.descriptor);
  }();
  const pid_t peer = ::fork();
  if (peer == 0) {
    if (::chdir(docs.c_str()) != 0) ::_exit(1);
    // Its verification lines would bury the figures.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    ::execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-Verify", "1", "-accept",
             ("127.0.0.1:" + std::to_string(theirs)).c_str(), "-cert", pki.File("agentserver.pem").c_str(), "-key",
             pki.File("agentserver.key").c_str(), "-cert_chain", pki.File("registrar384.pem").c_str(), "-CAfile",
             folder.File("trust.pem").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Ready once it accepts; the probe closes at once (s_server serves one connection at a time).
  for (int i = 0; i < 100; ++i) {
    const int probe = ServerTest::ConnectLoopback(theirs);
    if (probe >= 0) {
      ::close(probe);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const std::string certificate = pki.File("peer.pem"), key = pki.File("peer.key");
  Rate(ours, 20, certificate, key);
  Rate(theirs, 20, certificate, key);
  const double a = Rate(ours, connections, certificate, key);
  const double b = Rate(theirs, connections, certificate, key);
  std::printf("new mutual-TLS connections a second (%d each): peer server %.0f, openssl s_server %.0f, ratio %.2f\n",
              connections, a, b, b > 0 ? a / b : 0);
  ::kill(peer, SIGTERM);
  ::waitpid(peer, nullptr, 0);
  stop.Set();
  pump.join();
  HTTPServerLogger::Install(nullptr);
  return a > 0 && b > 0 ? 0 : 1;
}
