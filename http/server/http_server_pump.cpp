// The server's one loop and its dispatcher: every pass polls the listeners and connections,
// accepts, reads, hands complete requests to a hook, a handler or the file request, lets the
// writers send, and turns finished kept-alive requests back into reading connections.
#include <cerrno>
#include <string>

#include "data/url/url_info.h"
#include "http/server/document_root_files.h"
#include "http/server/http_route_table.h"
#include "http/server/http_server.h"
#include "http/server/request_log.h"
#include "http/server/waiting_places.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/net/socket_errors.h"
#include "platform/threads/event.h"
#include "relevance/datetime/date_time.h"
#include "text/format/format_message.h"

namespace {

// The longest a pass waits, 10 ms: idle limits and requests finished by workers wake no poll, so
// the loop has to come round by itself.
constexpr std::uint64_t kPollMicroseconds = 10000;
constexpr std::uint64_t kBusyBackOffMicroseconds = 100000;
constexpr std::int64_t kListenerPauseMicroseconds = 100000;
// Counted in back-offs: 300 waits of 100000 microseconds make the 30 seconds of the messages.
constexpr int kBusyLimit = 300;
constexpr const char* kBusyRetrying = "SocketBusyError encountered, retrying for up to 30 seconds.";
constexpr const char* kGenericFileRoute = "/generic_file_request";

std::string PeerText(const IPAddress& peer) { return IPAddress::Format(peer).ToStdString(); }

// "{msg} -- {ip}: {diagnostic}"
AutoUString<UTF8> ConnectionFailureText(UText message, const IPAddress& peer) {
  // Both strings need names: the template binds text ranges, which must stay valid until Expand
  // has run.
  const std::string ip = PeerText(peer);
  const std::string diagnostic = DescribeCurrentException();
  return StartFormatTemplate("{msg} -- {ip}: {diagnostic}", message).Bind(UText(ip)).Bind(UText(diagnostic)).Expand();
}

// No descriptor left for a new connection: waiting is all that helps.
bool IsDescriptorShortage() {
  // Rethrows the exception being handled to sort it by type, so this may only be called from
  // within a catch block; without a current exception the bare throw would terminate the process.
  try {
    throw;
  } catch (const SocketFileLimit&) {
    return true;
  } catch (const SocketError& error) {
    return error.ErrorNumber() == ENFILE || error.ErrorNumber() == ENOBUFS || error.ErrorNumber() == ENOMEM;
  } catch (...) {
    return false;
  }
}

bool IsNothingToAccept(const SocketError& error) {
  return error.ErrorNumber() == EAGAIN || error.ErrorNumber() == EWOULDBLOCK || error.ErrorNumber() == ECONNABORTED;
}

// The product version a "User-Agent" value names after its last blank, one ")" dropped.
VersionComponents ClientVersionOf(UText userAgent) {
  VersionComponents version{};
  std::string_view text = userAgent.View();
  if (text.empty() || (text.find("Vantor") == std::string_view::npos && text.find("TVKRelay") == std::string_view::npos))
    return version;
  if (text.ends_with(')')) text.remove_suffix(1);
  const std::size_t blank = text.rfind(' ');
  if (blank != std::string_view::npos) text.remove_prefix(blank + 1);
  Version::ParseString(UText(text), version);
  return version;
}

// The pump's request log lines wait for the end of each read pass; what waits goes out when
// the pump ends, however it ends.
class HeldRequestLog {
 public:
  // Tied to a scope so that the destructor also releases the lines when Run is left by an
  // exception.
  HeldRequestLog() { HoldRequestLogLines(true); }
  ~HeldRequestLog() { HoldRequestLogLines(false); }
  HeldRequestLog(const HeldRequestLog&) = delete;
  HeldRequestLog& operator=(const HeldRequestLog&) = delete;
};

}  // namespace

void HTTPServer::LogCipherLine() {
  if (!tlsContext_) return;
  std::string ciphers;
  for (const AutoUString<UTF8>& name : ListSupportedCipherNames(tlsContext_.get())) {
    if (!ciphers.empty()) ciphers += ' ';
    ciphers += name.AsUText().View();
  }
  const std::string port = std::to_string(configuration_.listenPort);
  // The values are bound without names, so their order has to follow the order of the
  // placeholders.
  if (!configuration_.bindAddress.empty())
    logger_.LogMessage(StartFormatTemplate("HTTPS server bound to {addr} on port {port} uses the following TLS "
                                           "ciphers: {chipers}",
                                           UText(configuration_.bindAddress))
                           .Bind(UText(port))
                           .Bind(UText(ciphers))
                           .Expand()
                           .AsUText());
  else
    logger_.LogMessage(
        StartFormatTemplate("HTTPS server on port {port} uses the following TLS ciphers: {ciphers}", UText(port))
            .Bind(UText(ciphers))
            .Expand()
            .AsUText());
}

void HTTPServer::Run() {
  LogCipherLine();
  // Must live for the whole loop: its destructor writes what is still held on both ways out, the
  // stop event and a rethrown error.
  const HeldRequestLog heldLog;
  int busy = 0;
  for (;;) {
    // Checked once per pass, before anything is polled; connections still open at that point are
    // left to the destructor.
    if (stop_.IsSet()) {
      stopped_ = true;
      return;
    }
    SocketSet set;
    // Newcomers that could have no place wait in the listen queue rather than be closed.
    const std::int64_t now = WallClockMicroseconds();
    // A listener left out of the set is not readable for AcceptAndRead either, so this one
    // condition holds back accepting for the whole pass. Asking without an address tests the best
    // case, a newcomer whose address holds no place yet.
    if (ActiveConnectionCount() < configuration_.maxConnections && now >= listenersPausedUntil_ &&
        ChoosePlace(std::nullopt, now).admitted)
      for (const auto& listener : *listeners_) set.AddForReading(listener->descriptor);
    // Bytes already received (OpenSSL's, or those a kept-alive request left) wake no poll:
    // a connection holding some is read without waiting.
    bool inputWaiting = false;
    for (const auto& connection : reading_) {
      const ConnectionSocket& socket = connection->Request()->socket;
      set.AddForReading(socket.Descriptor());
      inputWaiting = inputWaiting || connection->HasPendingInitialData() || socket.HasPendingTLSData();
    }
    writers_.PrepareWriters(set);
    // With nothing to poll the thread sleeps on the stop event instead, which keeps the loop from
    // spinning and skips the rest of the pass.
    if (set.IsEmpty()) {
      Event::Wait(stop_, kPollMicroseconds);
      continue;
    }
    try {
      set.Wait(inputWaiting ? 0 : kPollMicroseconds);
      AcceptAndRead(set);
    } catch (const SocketBusyError&) {
      // The first failure sets the count to 1, the next 300 raise it to 301, and one more ends the
      // pump; with a 0.1 second wait after each that is about 30 seconds.
      if (busy == 0) {
        logger_.LogMessage(kBusyRetrying);
        busy = 1;
      } else if (busy > kBusyLimit) {
        logger_.LogError("SocketBusyError persisted for 30 seconds, exiting.");
        throw;
      } else {
        ++busy;
      }
      Event::Wait(stop_, kBusyBackOffMicroseconds);
      // Leaves out the reset below, so consecutive failures add up; the notices gathered so far
      // wait for a later pass.
      continue;
    }
    try {
      HandNotices();
      // Reset only after polling, the pass and the hooks have all gone through.
      busy = 0;
    } catch (const SocketBusyError&) {
      logger_.LogMessage(kBusyRetrying);
      Event::Wait(stop_, kBusyBackOffMicroseconds);
      busy = 1;
    }
  }
}

// Each list is taken just before its own hook runs. When a hook throws, the lists after it have
// not been taken yet and are handed over on a later pass.
void HTTPServer::HandNotices() {
  ResponseNotices& notices = writers_.Notices();
  if (auto served = notices.TakeFilesServed(); !served.empty()) OnFilesServed(served);
  if (auto failed = notices.TakeFailed(); !failed.empty()) OnResponsesFailed(failed);
  if (auto completed = notices.TakeCompleted(); !completed.empty()) OnResponsesCompleted(completed);
}

// One pass over the polled sockets, with a single clock reading so that its steps judge timeouts
// by the same moment. The order matters: reading follows the writers' turn, and retiring comes
// last so that it sees what both have finished.
void HTTPServer::AcceptAndRead(const SocketSet& set) {
  OnPumpPass();
  const std::int64_t now = WallClockMicroseconds();
  // The place is asked for again at each listener, because a connection accepted from the one
  // before may have taken the last. At most one connection is accepted per listener and pass.
  for (const auto& listener : *listeners_)
    if (set.IsReadable(listener->descriptor) && ChoosePlace(std::nullopt, now).admitted) Accept(*listener, now);
  ReapWorkers(workers_);
  writers_.PumpWriters(set, now);
  ReadPass(set, now);
  // The pass's log lines are written before its responses.
  WriteHeldRequestLogLines();
  // Responses begun in ReadPass missed the PumpWriters call above; they get their turn here
  // instead of waiting for the next poll.
  writers_.WriteFresh(now);
  RetireFinished(now);
  CloseIdleServedFiles();
}

// Failures of accepting are dealt with here and do not reach Run, so one bad connection cannot end
// the pump or use up its busy count.
void HTTPServer::Accept(const ListeningSocket& listener, std::int64_t now) {
  try {
    ConnectionSocket socket = AcceptConnection(listener, tlsContext_);
    // The peer's address is known only once the connection is accepted, so the rule per address
    // can be applied no earlier than this.
    if (!MakeRoomForNewConnection(socket.PeerAddress(), now)) {
      logger_.LogMessage(UText("Closing HTTP connection on " + IPAddress::Format(socket.PeerAddress()).ToStdString()));
      socket.Close();
      return;
    }
    // Marked as new, the connection counts among the waiting places in ChoosePlace; those
    // RetireFinished makes for kept-alive clients do not.
    reading_.push_back(std::make_unique<ReadingHTTPConnection>(std::move(socket), configuration_, logger_, now,
                                                               UText(), ConnectionStart::New));
    cells_->acceptedSockets.Increment();
    // An accept that works ends the shortage, so the next one is logged again.
    acceptFailureLogged_ = false;
  } catch (const SocketClosedError&) {
    logger_.LogMessage(UText("PumpSockets accept error: " + DescribeCurrentException()));
  } catch (const SocketError& error) {
    // Nothing to accept: the client gave up first, or another pump on the same listener took it.
    if (IsNothingToAccept(error)) return;
    LogAcceptFailure(now);
  } catch (...) {
    LogAcceptFailure(now);
  }
}

PlaceChoice HTTPServer::ChoosePlace(const std::optional<IPAddress>& newcomer, std::int64_t now,
                                    std::vector<ReadingList::iterator>* connections) {
  // Without a limit everyone is admitted and nobody has to give way.
  if (configuration_.maxNewConnections == 0) return {true, std::nullopt};
  std::vector<WaitingPlace> held;
  for (auto it = reading_.begin(); it != reading_.end(); ++it) {
    if (!(*it)->IsNew() || (*it)->IsFinished()) continue;
    // The two vectors grow in step, so an index into the places is also the index of its
    // connection.
    held.push_back({(*it)->Request()->peer, (*it)->CreationTime()});
    if (connections) connections->push_back(it);
  }
  return ChooseWaitingPlace(held, configuration_.maxNewConnections, newcomer, now);
}

bool HTTPServer::MakeRoomForNewConnection(const IPAddress& peer, std::int64_t now) {
  std::vector<ReadingList::iterator> connections;
  const PlaceChoice choice = ChoosePlace(peer, now, &connections);
  if (!choice.admitted || !choice.givesWay) return choice.admitted;
  // The index counts waiting connections, not list elements: when reading_ holds a kept-alive
  // connection followed by two new ones, givesWay 1 is the third element.
  const ReadingList::iterator place = connections[*choice.givesWay];
  HTTPRequestParameters& request = *(*place)->Request();
  logger_.LogMessage(UText("Closing HTTP connection on " + PeerText(request.peer)));
  request.socket.Close();
  reading_.erase(place);
  return true;
}

// Called while the failure is being handled.
void HTTPServer::LogAcceptFailure(std::int64_t now) {
  // The pending connection stays queued, so the listener would be readable on every pass.
  const bool shortage = IsDescriptorShortage();
  // Run leaves the listeners out of its poll until this time, 0.1 seconds ahead.
  if (shortage) listenersPausedUntil_ = now + kListenerPauseMicroseconds;
  // Other failures are logged each time, a shortage only once until an accept succeeds; otherwise
  // a long one would add a line at every retry.
  if (!shortage || !acceptFailureLogged_)
    logger_.LogError(UText("PumpSockets accept error: " + DescribeCurrentException()));
  if (shortage) acceptFailureLogged_ = true;
}

// Goes through the reading connections, dispatching each request that completes. An exception
// costs only the connection it came from: the catch blocks log it, and the lines after them close
// and remove that connection while the loop goes on.
void HTTPServer::ReadPass(const SocketSet& set, std::int64_t now) {
  for (auto it = reading_.begin(); it != reading_.end();) {
    ReadingHTTPConnection& connection = **it;
    // A shared copy, because the request is still needed for the log and the close after an
    // exception, whatever has become of the connection.
    const std::shared_ptr<HTTPRequestParameters> request = connection.Request();
    try {
      // Decrypted bytes that OpenSSL already holds do not make the descriptor readable, so they
      // are asked for separately.
      const bool readable = set.IsReadable(request->socket.Descriptor()) || request->socket.HasPendingTLSData();
      if (readable || connection.HasPendingInitialData()) ProcessInput(connection, readable, now);
      // Comes after the read, so that input arriving in this pass is taken in before the
      // connection is judged idle.
      connection.CheckIdle(now);
      if (connection.IsFinished())
        it = reading_.erase(it);
      else
        ++it;
      continue;
    } catch (const SocketClosedError&) {
      logger_.LogMessage(UText("Connection closed by remote host -- " + PeerText(request->peer)));
    } catch (const SSL_read_Failed&) {
      logger_.LogMessage(ConnectionFailureText("OpenSSL read connection failed", request->peer).AsUText());
    } catch (const OpenSSLError&) {
      // Logged twice on purpose of reach: details go to the agent's log, messages only to debug
      // output.
      logger_.LogDetail(
          UText("OpenSSL connection failed " + PeerText(request->peer) + ": " + DescribeCurrentException()));
      logger_.LogMessage(ConnectionFailureText("OpenSSL connection failed", request->peer).AsUText());
    } catch (...) {
      logger_.LogMessage(ConnectionFailureText("PumpSockets read error with client", request->peer).AsUText());
    }
    // Reached only from the catch blocks. An exception out of HandleRequest ends here too, with
    // the request possibly in inFlight_ already; closing the socket keeps RetireFinished from
    // reusing it.
    request->socket.Close();
    it = reading_.erase(it);
  }
}

void HTTPServer::ProcessInput(ReadingHTTPConnection& connection, bool readable, std::int64_t now) {
  try {
    // Bytes left by the previous request came first on the connection, so they are fed before
    // anything is read from the socket. If they complete a request, the socket is not read in this
    // pass.
    if (connection.HasPendingInitialData()) connection.FeedPendingInitialData();
    if (readable && !connection.IsFinished()) connection.ReadAvailable(now);
    if (connection.IsFinished()) HandleRequest(connection.Request(), connection.CreationTime());
  } catch (const HTTPRequestError& error) {
    // A malformed request, or a handler that throws this error on the pump's thread, is answered
    // with the error's status instead of having its connection dropped by ReadPass.
    writers_.Respond(connection.Request(), ErrorPage(error.status));
  }
}

void HTTPServer::RetireFinished(std::int64_t now) {
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    // A count of one means that only this list still holds the request: no writer, worker or
    // reading connection does. Nobody else can then make a new reference, so the count cannot rise
    // again behind this check.
    if (it->use_count() > 1) {
      ++it;
      continue;
    }
    HTTPRequestParameters& request = **it;
    if (!request.metricsLabels.empty() && request.processingTime > 0)
      ObserveMicroseconds(cells_->handlersProcessingTime, UText(request.metricsLabels), request.processingTime);
    // A socket still open after the response is one to keep alive; a closed one has descriptor -1
    // and its request is simply dropped.
    if (request.socket.Descriptor() != -1) {
      // What the client sent ahead of its next request: with bodyStart at 200 and dataEnd at 260,
      // 60 bytes go to the new connection. The range points into the old request, so the erase has
      // to come last.
      const UText unread(request.buffer + request.bodyStart, request.buffer + request.dataEnd);
      reading_.push_back(std::make_unique<ReadingHTTPConnection>(std::move(request.socket), configuration_, logger_,
                                                                 now, unread));
    }
    it = inFlight_.erase(it);
  }
}

// Decides who answers a complete request. It runs while the request's connection is still in
// reading_, since ReadPass removes that only afterwards.
void HTTPServer::HandleRequest(const std::shared_ptr<HTTPRequestParameters>& request, std::int64_t start) {
  cells_->handledRequests.Increment();
  OnRequestStart(*request);
  // A request taken by the hook counts as handled but is neither logged nor put in flight, so
  // RetireFinished will not keep its connection alive.
  if (InterceptRequest(*request, stopped_)) return;
  const URLInfo url{UText(request->url)};
  if (!url.HasPath()) {
    writers_.Respond(request, ErrorPage(404));
    return;
  }
  LogRequest(configuration_, request->method, UText(request->url), request->peer);
  if (logger_.WantsMessages()) logger_.LogMessage(UText(RedactURL(UText(request->url)) + " - " + PeerText(request->peer)));
  // In flight before the verdict, so that refused requests are also measured and retired like the
  // rest.
  inFlight_.push_back(request);
  HTTPRequestHandler* handler = routes_.FindHandler(url.Path());
  const std::string route = handler ? handler->Route() : std::string(kGenericFileRoute);
  // Kept in the request because RetireFinished needs the same labels for the processing time.
  request->metricsLabels = BoundedRequestLabelText(cells_->requestParsingTime, HTTPMethodName(request->method),
                                                   UText(route), request->headers.FirstValue("content-type"));
  ObserveMicroseconds(cells_->requestParsingTime, UText(request->metricsLabels), WallClockMicroseconds() - start);
  switch (AuthorizeConnection(*request, handler)) {
    case ConnectionVerdict::Accepted:
      // Only accepted requests are measured against the share. Closing after the 503 gives the
      // connection back instead of letting it wait for another request.
      if (AddressHoldsItsShare(*request)) {
        logger_.LogMessage(UText("Too many connections from " + PeerText(request->peer)));
        request->closeAfterResponse = true;
        writers_.Respond(request, ErrorPage(503));
      } else if (handler)
        handler->Handle(request, writers_, stopped_, configuration_, workers_);
      else
        GenericFileRequest(*this, request);
      break;
    case ConnectionVerdict::Rejected:
      // Refused once, always refused: the connection is not kept for more.
      request->closeAfterResponse = true;
      writers_.Respond(request, ErrorPage(403));
      break;
    case ConnectionVerdict::NotTLS:
      AnswerPlainConnection(request);
      break;
    default:
      break;
  }
}

// With a limit of 2, one other request in flight and one kept-alive connection from the same
// address make 2, and this request is turned away; with only one of them it is served.
bool HTTPServer::AddressHoldsItsShare(const HTTPRequestParameters& request) const {
  const std::uint32_t most = configuration_.maxConnectionsPerAddress;
  if (most == 0) return false;
  std::uint32_t held = 0;
  for (const auto& other : inFlight_)
    if (other.get() != &request && other->peer == request.peer) ++held;
  // Connections kept alive wait for their next request; those new to the server are counted
  // among the waiting places instead.
  for (const auto& connection : reading_) {
    const HTTPRequestParameters& other = *connection->Request();
    // The request's own connection is still in reading_ during dispatch and must not count against
    // it.
    if (&other != &request && !connection->IsNew() && !connection->IsFinished() && other.peer == request.peer) ++held;
  }
  return held >= most;
}

void HTTPServer::AnswerPlainConnection(const std::shared_ptr<HTTPRequestParameters>& request) {
  static const VersionComponents kMinimum = [] {
    VersionComponents minimum;
    Version::ParseString("10.0.7.0", minimum);
    return minimum;
  }();
  static const VersionComponents kNone = [] {
    VersionComponents none;
    Version::ParseString("0.0.0.0", none);
    return none;
  }();
  // A version already set on the request is kept; the header is parsed only when there is none.
  if (!request->clientVersion) request->clientVersion = ClientVersionOf(request->headers.FirstValue("User-Agent"));
  const VersionComponents& version = *request->clientVersion;
  if (!Version::Equals(version, kNone) && !Version::GreaterOrEqual(version, kMinimum))
    writers_.Respond(request, ErrorPage(403));
  else
    writers_.Respond(request, HTTPSRedirectFor(UText(request->url), request->headers));
}
