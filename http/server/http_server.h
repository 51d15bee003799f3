// HTTPServer: the generic HTTP/HTTPS server. One instance listens on one port (a socket per
// configured address, or sockets its creator opened) and serves TLS, plain HTTP or both from
// the one thread that builds it, runs its pump and destroys it; its stop event is the only
// thing other threads touch. Construction opens the listeners and chooses the TLS context:
// certificate files or in-memory credentials, a self-signed certificate when only plain HTTP
// detection is asked for, or none.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>

#include "http/server/content_type_table.h"
#include "http/server/document_root_files.h"
#include "http/server/http_server_config.h"
#include "http/server/http_server_logger.h"
#include "http/server/listening_sockets.h"
#include "http/server/server_tls_context.h"
#include "http/server/worker_threads.h"
#include "http/server/writing_connections.h"
#include "platform/exceptions/debuggable_exception.h"

class Event;
class HTTPRouteTable;
class HTTPRequestHandler;

// No listening socket could be had; what went wrong is logged where it happened.
struct NonDumpableDebuggableException : DebuggableException, NonDumpableException {};
struct HTTPServerInitalizationError : NonDumpableDebuggableException {};

// What the connection check says about a request's connection.
enum class ConnectionVerdict : std::int32_t {
  NotTLS = 0,
  Rejected = 1,
  Accepted = 2,
};

class HTTPServer {
 public:
  // `listeners`: sockets the caller opened and keeps, or null to open them from the
  // configuration (waiting for `stop` between attempts). Every reference must outlive the
  // server. HTTPServerInitalizationError without a listener; TLS failures are logged and
  // passed on.
  HTTPServer(const HTTPServerConfig& configuration, HTTPRouteTable& routes, Event& stop,
             ListeningSockets* listeners = nullptr);
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;
  virtual ~HTTPServer();

  // Connections accepted afterwards use the new context.
  void SetTLSContext(SharedSSLContext context);
  // Also takes over `alternative`: handshakes on the primary context whose ClientHello lacks
  // the custom-CA extension, or says "Custom CA Not Used", move to it.
  void SetTLSContexts(SharedSSLContext context, OwnedSSLContext alternative);

  const SharedSSLContext& TLSContext() const { return tlsContext_; }
  SSL_CTX* AlternativeTLSContext() const { return alternativeContext_.get(); }
  const ListeningSockets& Listeners() const { return *listeners_; }
  const HTTPServerConfig& Configuration() const { return configuration_; }
  HTTPRouteTable& Routes() const { return routes_; }
  Event& StopEvent() const { return stop_; }
  bool Stopped() const { return stopped_; }
  WorkerList& Workers() { return workers_; }
  ResponseWriters& Writers() { return writers_; }
  FileResponseCount& FileResponses() { return fileResponses_; }
  const ContentTypeTable& ContentTypes() const { return contentTypes_; }
  HTTPServerLogger& Logger() const { return logger_; }

  // The hooks of the pump, in the order it calls them; the defaults do nothing or accept.
  virtual void OnRequestStart(HTTPRequestParameters& request);
  virtual void OnPumpPass();
  virtual ConnectionVerdict AuthorizeConnection(HTTPRequestParameters& request, HTTPRequestHandler* handler);
  // True: the hook has taken the request.
  virtual bool InterceptRequest(HTTPRequestParameters& request, bool& stopped);

 protected:
  bool& StoppedFlag() { return stopped_; }

 private:
  void ChooseTLSContext();
  void DetachAlternativeContext();

  const HTTPServerConfig& configuration_;
  HTTPServerLogger& logger_;
  HTTPRouteTable& routes_;
  Event& stop_;
  bool stopped_ = false;
  SharedSSLContext tlsContext_;
  OwnedSSLContext alternativeContext_;
  ResponseWriters writers_;
  FileResponseCount fileResponses_;
  ContentTypeTable contentTypes_{FileLocation()};
  ListeningSockets ownListeners_;
  ListeningSockets* listeners_ = nullptr;
  WorkerList workers_;
};
