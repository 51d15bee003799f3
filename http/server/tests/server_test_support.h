// What the server-side socket and TLS tests share: a logger that keeps every line, key pairs
// made by the openssl program, a listener on 127.0.0.1, a one-connection server driven by the
// test and clients speaking TLS from this process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/crypto_module.h"
#include "crypto/tests/crypto_test_support.h"
#include "crypto/x509_certificate.h"
#include "http/server/connection_socket.h"
#include "http/server/http_server_logger.h"
#include "http/server/listening_sockets.h"
#include "http/server/server_sockets.h"
#include "platform/exceptions/describe_exception.h"
#include "testsupport/peer.h"

namespace ServerTest {

inline void PrepareProcess() {
  if (!IsOpenSSLInitialized()) SetFipsMode(false, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

// Installed for its lifetime; each line is "E: ", "M: " or "D: " and the text.
class RecordingLogger : public HTTPServerLogger {
 public:
  RecordingLogger() { HTTPServerLogger::Install(this); }
  ~RecordingLogger() override { HTTPServerLogger::Install(nullptr); }
  void LogError(UText text) override { Add("E: ", text); }
  void LogMessage(UText text) override { Add("M: ", text); }
  void LogDetail(UText text) override { Add("D: ", text); }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : Lines())
      if (l == line) return true;
    return false;
  }
  bool HasContaining(const std::string& part) const {
    for (const std::string& l : Lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  void Add(const char* kind, UText text) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(kind + std::string(text.View()));
  }
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

using TempFolder = CryptoTest::TempFolder;

// A self-signed RSA 2048 pair by the openssl program: `name`.crt and `name`.key (PEM).
inline void MakeKeyPair(const TempFolder& folder, const std::string& name, const std::string& commonName) {
  int status = -1;
  TestPeer::Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + commonName + "' -keyout '" +
                    folder.File(name + ".key") + "' -out '" + folder.File(name + ".crt") + "' 2>/dev/null",
                &status);
  ASSERT_EQ(status, 0);
}

inline std::uint16_t BoundPort(int descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// One listener on 127.0.0.1 at a port the system chose.
struct LoopbackListener {
  explicit LoopbackListener(HTTPServerConfig& configuration) {
    configuration.listenPort = 0;
    OpenListeningSocket(listener, IPAddress::V4(127, 0, 0, 1), configuration);
    port = BoundPort(listener.descriptor);
  }
  ListeningSocket listener;
  std::uint16_t port = 0;
};

struct Served {
  std::string received;
  // Empty when the exchange ended with the answer; else what ended it.
  std::string failure;
  bool tls = false;
};

inline std::string FailureName() {
  try {
    throw;
  } catch (const SocketClosedError&) {
    return "closed";
  } catch (const SSL_accept_Failed&) {
    return "accept";
  } catch (const SSL_read_Failed&) {
    return "read";
  } catch (...) {
    return "other: " + DescribeCurrentException();
  }
}

// Accepts one connection and reads until a line ends, answers `reply` and closes; what the
// pump will do, driven by the test.
inline Served ServeOne(const ListeningSocket& listener, const SharedSSLContext& context, const std::string& reply) {
  Served served;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (!WaitUntilReadable(listener.descriptor, 10000000)) {
    served.failure = "no connection";
    return served;
  }
  try {
    ConnectionSocket connection = AcceptConnection(listener, context);
    char buffer[4096];
    while (served.received.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        served.failure = "timeout";
        return served;
      }
      if (!connection.HasPendingTLSData()) WaitUntilReadable(connection.Descriptor(), 100000);
      MutableUText range(buffer, buffer + sizeof buffer);
      const std::size_t count = connection.Read(range);
      served.received.append(buffer, count);
    }
    served.tls = connection.Session() != nullptr;
    UText rest(reply);
    while (!rest.IsEmpty()) {
      if (connection.Write(rest) == 0) WaitUntilWritable(connection.Descriptor(), 100000);
    }
    connection.Close();
  } catch (...) {
    served.failure = FailureName();
  }
  return served;
}

// A connection to the port on 127.0.0.1 from `source` (another loopback address: a host of its
// own as the server sees it), -1 when it cannot be made.
inline int ConnectLoopback(std::uint16_t port, const char* source = "127.0.0.1") {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
      ::bind(descriptor, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(descriptor);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// The output of `openssl s_client` sending "PING" to the port, with its extra options.
inline std::string RunSClient(std::uint16_t port, const std::string& options) {
  return TestPeer::Run("printf 'PING\\n' | timeout 15 openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                       " -quiet " + options + " 2>&1");
}

struct ClientOutcome {
  std::string answer;
  std::string peerCommonName;
};

// A TLS client of this process: sends "PING" and reads until the server closes.
// `configure` may add an extension or a certificate to the client context.
template <typename Configure>
ClientOutcome TalkTLS(std::uint16_t port, Configure configure) {
  ClientOutcome outcome;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  configure(context);
  const int descriptor = ConnectLoopback(port);
  SSL* session = SSL_new(context);
  SSL_set_fd(session, descriptor);
  if (SSL_connect(session) == 1) {
    if (X509* peer = SSL_get0_peer_certificate(session))
      outcome.peerCommonName = std::string(X509Certificate::CommonName(peer).View());
    SSL_write(session, "PING\n", 5);
    char buffer[256];
    int n;
    while ((n = SSL_read(session, buffer, sizeof buffer)) > 0) outcome.answer.append(buffer, static_cast<std::size_t>(n));
  }
  ERR_clear_error();
  SSL_free(session);
  ::close(descriptor);
  SSL_CTX_free(context);
  return outcome;
}

}  // namespace ServerTest
