// HTTPServer: the generic HTTP/HTTPS server. One instance listens on one port (a socket per
// configured address, or sockets its creator opened) and serves TLS, plain HTTP or both from
// the one thread that builds it, runs its pump and destroys it; its stop event is the only
// thing other threads touch. Construction opens the listeners and chooses the TLS context:
// certificate files or in-memory credentials, a self-signed certificate when only plain HTTP
// detection is asked for, or none.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "http/server/content_type_table.h"
#include "http/server/document_root_files.h"
#include "http/server/http_server_config.h"
#include "http/server/http_server_logger.h"
#include "http/server/listening_sockets.h"
#include "http/server/metrics.h"
#include "http/server/server_metrics.h"
#include "http/server/server_tls_context.h"
#include "http/server/waiting_places.h"
#include "http/server/worker_threads.h"
#include "http/server/writing_connections.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"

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

  // The pump: accepts, reads, dispatches, writes and retires until the stop event is set.
  // A SocketBusyError that lasts about 30 seconds ends it.
  void Run();
  // Answers one complete request; `start` is when its connection was made (wall clock, us).
  void HandleRequest(const std::shared_ptr<HTTPRequestParameters>& request, std::int64_t start);
  // Connections reading a request plus requests in flight.
  std::size_t ActiveConnectionCount() const { return reading_.size() + inFlight_.size(); }
  // The writers work out throttle groups afresh on every pass and keep none between.
  void DiscardThrottleGroups() {}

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
  // Copies of the notice lists, handed over once per pass when not empty.
  virtual void OnResponsesCompleted(const std::vector<ResponseNotice>& notices);
  virtual void OnResponsesFailed(const std::vector<ResponseNotice>& notices);
  virtual void OnFilesServed(const std::vector<FileServedNotice>& notices);
  // Sets the active-connections gauge, then writes the whole registry.
  virtual void WriteMetrics(UTextReceiver<UTF8>& output);

  MetricsRegistry& Metrics() { return metrics_; }
  const ServerMetrics& MetricCells() const { return *cells_; }

 protected:
  bool& StoppedFlag() { return stopped_; }

 private:
  void ChooseTLSContext();
  void DetachAlternativeContext();
  void LogCipherLine();
  void AcceptAndRead(const SocketSet& set);
  void Accept(const ListeningSocket& listener, std::int64_t now);
  void LogAcceptFailure(std::int64_t now);
  using ReadingList = std::list<std::unique_ptr<ReadingHTTPConnection>>;
  // The place a newcomer from `newcomer` (none: from an address holding none) would get among
  // the connections waiting for their first request, which `connections` receives in order.
  PlaceChoice ChoosePlace(const std::optional<IPAddress>& newcomer, std::int64_t now,
                          std::vector<ReadingList::iterator>* connections = nullptr);
  // Room for one more connection from `peer` still waiting for its first request: false when
  // it has none; otherwise the one that gives way for it has been closed.
  bool MakeRoomForNewConnection(const IPAddress& peer, std::int64_t now);
  void ReadPass(const SocketSet& set, std::int64_t now);
  void ProcessInput(ReadingHTTPConnection& connection, bool readable, std::int64_t now);
  void RetireFinished(std::int64_t now);
  void HandNotices();
  // The request's address already has `maxConnectionsPerAddress` other connections with a
  // response under way or kept alive.
  bool AddressHoldsItsShare(const HTTPRequestParameters& request) const;
  void AnswerPlainConnection(const std::shared_ptr<HTTPRequestParameters>& request);

  const HTTPServerConfig& configuration_;
  HTTPServerLogger& logger_;
  HTTPRouteTable& routes_;
  Event& stop_;
  bool stopped_ = false;
  SharedSSLContext tlsContext_;
  OwnedSSLContext alternativeContext_;
  ReadingList reading_;
  ResponseWriters writers_;
  std::list<std::shared_ptr<HTTPRequestParameters>> inFlight_;
  FileResponseCount fileResponses_;
  ContentTypeTable contentTypes_;
  ListeningSockets ownListeners_;
  ListeningSockets* listeners_ = nullptr;
  WorkerList workers_;
  MetricsRegistry metrics_;
  std::unique_ptr<ServerMetrics> cells_;
  // While accepting keeps failing for want of descriptors the listeners sit out until then.
  std::int64_t listenersPausedUntil_ = 0;
  bool acceptFailureLogged_ = false;
};
