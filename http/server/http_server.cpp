#include "http/server/http_server.h"

#include <openssl/err.h>

#include <cstring>
#include <string>
#include <string_view>

#include "http/server/server_credentials.h"
#include "platform/files/file_status.h"
#include "platform/threads/event.h"
#include "relevance/datetime/date_time.h"

namespace {


bool CertificateFileMissing(const HTTPServerConfig& configuration) {
  FileStatus status;
  FileStatus::LStat(status, configuration.SSLCertificateFilePath);
  return status.kind == FileStatus::Absent;
}

// A client that trusts only the usual authorities says so, or says nothing: it gets the
// alternative context.
int SwitchOnCustomCAExtension(SSL* session, int*, void* alternative) {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  const bool present = SSL_client_hello_get0_ext(session, kCustomCAExtension, &data, &length) == 1;
  if (!present || std::string_view(reinterpret_cast<const char*>(data), length) == kCustomCANotUsed)
    SSL_set_SSL_CTX(session, static_cast<SSL_CTX*>(alternative));
  return SSL_CLIENT_HELLO_SUCCESS;
}

int AcceptAnyExtension(SSL*, unsigned int, unsigned int, const unsigned char*, std::size_t, X509*, std::size_t, int*,
                       void*) {
  return 1;
}

// OpenSSL keeps only the ClientHello extensions a context knows: the switch sees 0xFF00 only
// when the context registered it (a context that asks for client certificates has, with the
// check of its texts; any other gets it here unchecked).
void MakeCustomCAExtensionVisible(SSL_CTX* context) {
  if (SSL_CTX_add_custom_ext(context, kCustomCAExtension, kCustomCAExtensionContext, nullptr, nullptr, nullptr,
                             AcceptAnyExtension, nullptr) != 1)
    ERR_clear_error();
}

// Joins the workers when a failing constructor unwinds, like the destructor does.
struct WorkerJoiner {
  WorkerList& workers;
  bool armed = true;
  ~WorkerJoiner() {
    if (!armed) return;
    try {
      JoinAllWorkers(workers);
    } catch (...) {
    }
  }
};

}  // namespace

HTTPServer::HTTPServer(const HTTPServerConfig& configuration, HTTPRouteTable& routes, Event& stop,
                       ListeningSockets* listeners)
    : configuration_(configuration),
      logger_(HTTPServerLogger::Instance()),
      routes_(routes),
      stop_(stop),
      writers_(configuration, logger_, WallClockMicroseconds),
      contentTypes_(configuration.contentTypeHeadersFile) {
  WorkerJoiner joiner{workers_};
  cells_ = std::make_unique<ServerMetrics>(metrics_);
  listeners_ = listeners ? listeners : &ownListeners_;
  if (!listeners) OpenListeningSockets(configuration_, stop_, ownListeners_);
  if (listeners_->empty()) throw HTTPServerInitalizationError();
  ChooseTLSContext();
  joiner.armed = false;
}

void HTTPServer::ChooseTLSContext() {
  const int minimumVersionStep = configuration_.tls13Minimum ? 1 : 0;
  try {
    if (configuration_.useCertificate) {
      if (CertificateFileMissing(configuration_)) {
        tlsContext_ = MakeSharedServerTLSContext(
            configuration_.credentials.certificate.get(), configuration_.credentials.privateKey.get(),
            configuration_.cipherList, minimumVersionStep, configuration_.requestClientCertificate);
      } else {
        tlsContext_ = MakeSharedServerTLSContext(configuration_.SSLCertificateFilePath,
                                                 configuration_.SSLPrivateKeyFilePath, configuration_.cipherList,
                                                 minimumVersionStep, configuration_.requestClientCertificate);
      }
    } else if (configuration_.acceptPlainHTTP) {
      const ServerCredentials generated = GenerateSelfSignedCredentials(UText("Vantor Server"));
      tlsContext_ = MakeSharedServerTLSContext(generated.certificate.get(), generated.privateKey.get(),
                                               configuration_.cipherList, minimumVersionStep,
                                               configuration_.requestClientCertificate);
    }
  } catch (const SetSSLCipherListFailure&) {
    logger_.LogError("TLS cipher list leaves no available ciphers for HTTPServer.");
    throw;
  } catch (...) {
    if (!configuration_.useCertificate) throw;
    std::string text = "Cannot create the SSL context. ";
    if (CertificateFileMissing(configuration_))
      text += "SSLCertificateFilePath must be set to a valid full path name or ";
    text +=
        "Private key must be stored along with the certificate or SSLPrivateKeyFilePath must be set to a proper "
        "value.";
    logger_.LogError(text);
    throw;
  }
}

HTTPServer::~HTTPServer() {
  stop_.Set();
  stopped_ = true;
  try {
    JoinAllWorkers(workers_);
  } catch (...) {
  }
  cells_.reset();
  metrics_ = MetricsRegistry();
  ownListeners_.clear();
  inFlight_.clear();
  reading_.clear();
  DetachAlternativeContext();
  alternativeContext_.reset();
  tlsContext_.reset();
}

void HTTPServer::SetTLSContext(SharedSSLContext context) { tlsContext_ = std::move(context); }

void HTTPServer::DetachAlternativeContext() {
  // The primary context may outlive this server in other hands.
  if (tlsContext_ && alternativeContext_) SSL_CTX_set_client_hello_cb(tlsContext_.get(), nullptr, nullptr);
}

void HTTPServer::SetTLSContexts(SharedSSLContext context, OwnedSSLContext alternative) {
  DetachAlternativeContext();
  tlsContext_ = std::move(context);
  alternativeContext_ = std::move(alternative);
  if (!tlsContext_ || !alternativeContext_) return;
  MakeCustomCAExtensionVisible(tlsContext_.get());
  SSL_CTX_set_client_hello_cb(tlsContext_.get(), SwitchOnCustomCAExtension, alternativeContext_.get());
}

void HTTPServer::OnRequestStart(HTTPRequestParameters&) {}

void HTTPServer::OnPumpPass() {}

ConnectionVerdict HTTPServer::AuthorizeConnection(HTTPRequestParameters&, HTTPRequestHandler*) {
  return ConnectionVerdict::Accepted;
}

bool HTTPServer::InterceptRequest(HTTPRequestParameters&, bool&) { return false; }

void HTTPServer::OnResponsesCompleted(const std::vector<ResponseNotice>&) {}

void HTTPServer::OnResponsesFailed(const std::vector<ResponseNotice>&) {}

void HTTPServer::OnFilesServed(const std::vector<FileServedNotice>&) {}

void HTTPServer::WriteMetrics(UTextReceiver<UTF8>& output) {
  cells_->activeConnections.Set(static_cast<std::int64_t>(ActiveConnectionCount()));
  MetricsTextWriter writer(output);
  metrics_.WriteTo(writer);
}
