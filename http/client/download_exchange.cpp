#include "http/client/download_exchange.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "crypto/system_object_ids.h"
#include "crypto/tls_peer_verification.h"
#include "crypto/transportable_errors.h"
#include "data/url/url_errors.h"
#include "data/url/url_info.h"
#include "http/client/client_tls.h"
#include "http/client/http_authentication.h"
#include "http/client/request_engine.h"
#include "http/client/request_heads.h"
#include "http/client/response_head.h"
#include "http/client/transfer_watchdog.h"
#include "platform/net/host_names.h"
#include "platform/net/host_resolver.h"
#include "platform/net/ip_address.h"
#include "settings/transfer_connection.h"
#include "xml/mime/message_writer.h"
#include "xml/mime/transfer_decodings.h"

void HttpHandler::WriteRequestHeaders(MessageReceiver& headers) {
  if (!agentText_.IsEmpty()) MessageReceiver::ReceiveNamedText(headers, "User-Agent", agentText_.AsUText());
}

namespace {

bool IsChallengeOrRedirect(std::int32_t status) {
  return status == 401 || status == 407 || status == 300 || status == 301 || status == 302 || status == 303 ||
         status == 307;
}

bool ProxyConfigured(const HttpConnectionSettings& settings) {
  return !settings.proxyHost.IsEmpty() && settings.proxyHost.AsUText().begin[0] != '\0';
}

bool IsScheme(const URLInfo& url, const char* scheme) {
  return url.HasScheme() && url.Scheme().ToLowerStdString() == scheme;
}

std::string PathOf(const URLInfo& url) {
  std::string path = url.HasPath() ? url.Path().ToStdString() : std::string();
  if (path.empty()) path = "/";
  if (url.HasQuery()) path += "?" + url.Query().ToStdString();
  return path;
}

constexpr std::size_t kReceiveBlock = 256 * 1024;

struct Collected : DataReceiver {
  void Receive(UText bytes) override { text.append(bytes.begin, bytes.Length()); }
  std::string text;
};

// The thread that watches the cycles of one requesting thread, kept between cycles: a job of
// many small files would otherwise start and join a thread for every file. A cycle hands it its
// watchdog and takes it back however the cycle ends; the watchdog's sleeps end at once then.
class WatchdogRunner {
 public:
  static WatchdogRunner& OfThisThread() {
    thread_local WatchdogRunner runner;
    return runner;
  }
  ~WatchdogRunner() {
    if (!thread_) return;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    // A forked child has no copy of the thread to wait for.
    if (owner_ == ::getpid())
      thread_->join();
    else
      thread_->detach();
  }
  // False when the runner cannot take it (busy, or in a forked child): the caller runs its own.
  bool Start(WatchdogThread& watchdog) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (job_ || (thread_ && owner_ != ::getpid())) return false;
    if (!thread_) {
      owner_ = ::getpid();
      thread_ = std::make_unique<std::thread>([this] { Serve(); });
    }
    stopping_ = false;
    job_ = &watchdog;
    hold.unlock();
    wake_.notify_all();
    return true;
  }
  // Returns once the watchdog's Run has ended.
  void Finish(WatchdogThread& watchdog) {
    std::unique_lock<std::mutex> hold(mutex_);
    stopping_ = true;
    watchdog.RequestStop();
    wake_.notify_all();
    done_.wait(hold, [this] { return job_ == nullptr; });
  }
  void Sleep(unsigned milliseconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait_for(hold, TransferTick() * milliseconds / 100, [this] { return stopping_; });
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return quit_ || (job_ && !running_); });
      if (quit_) return;
      running_ = true;
      WatchdogThread* job = job_;
      hold.unlock();
      job->Run();
      hold.lock();
      running_ = false;
      job_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  WatchdogThread* job_ = nullptr;
  bool running_ = false;
  bool stopping_ = false;
  bool quit_ = false;
  pid_t owner_ = 0;
  std::unique_ptr<std::thread> thread_;
};

// The cycle's watchdog, on the requesting thread's runner (or, when that is taken, on a thread
// of its own), stopped and waited for however the cycle ends.
class CycleWatchdog {
 public:
  CycleWatchdog(Socket& socket, std::uint64_t requestedBytesPerSecond)
      : runner_(WatchdogRunner::OfThisThread()),
        watchdog_(socket, [this](unsigned milliseconds) { Sleep(milliseconds); }) {
    watchdog_.SetRequestedRate(requestedBytesPerSecond);
    // Settled before the watchdog can first sleep.
    shared_ = true;
    if (!runner_.Start(watchdog_)) {
      shared_ = false;
      thread_ = std::thread([this] { watchdog_.Run(); });
    }
  }
  ~CycleWatchdog() {
    if (shared_) {
      runner_.Finish(watchdog_);
      return;
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      watchdog_.RequestStop();
    }
    wake_.notify_all();
    thread_.join();
  }
  WatchdogThread& operator*() { return watchdog_; }
  WatchdogThread* operator->() { return &watchdog_; }

 private:
  void Sleep(unsigned milliseconds) {
    if (shared_) return runner_.Sleep(milliseconds);
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait_for(hold, TransferTick() * milliseconds / 100, [this] { return stopping_; });
  }

  WatchdogRunner& runner_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool shared_ = false;
  WatchdogThread watchdog_;
  std::thread thread_;
};

struct TlsObjects {
  ~TlsObjects() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (context) SSL_CTX_free(context);
  }
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  ClientAuthCredData credentials;
  std::uint8_t customCAUsed = 0;
};

class Cycle {
 public:
  Cycle(ExchangeTarget& target, HttpConnectionSettings& settings, HttpHandlerBase& handler, bool tunnelMode,
        Socket& socket, bool outsideServer)
      : target_(target),
        settings_(settings),
        handler_(handler),
        tunnel_(tunnelMode),
        socket_(socket),
        outside_(outsideServer),
        watchdog_(socket, handler.RequestedBytesPerSecond()) {}

  // Runs the cycle; answers the status.
  std::int32_t Run(const std::string& authorization, const std::string& proxyAuthorization);
  ResponseHead head;

 private:
  template <class Failure>
  [[noreturn]] void PollAndThrow(Failure failure) {
    handler_.Poll();
    throw failure;
  }
  void Connect(const std::string& host, std::uint16_t port);
  void SetUpTls();
  void Send(const std::string& bytes);
  long Receive(char* buffer, std::size_t size);
  void ReadResponse();
  void Deliver(const char* bytes, std::size_t length);

  ExchangeTarget& target_;
  HttpConnectionSettings& settings_;
  HttpHandlerBase& handler_;
  bool tunnel_;
  Socket& socket_;
  bool outside_;
  CycleWatchdog watchdog_;
  TlsObjects tls_;
  // Counts what the cycle receives; once the response asked for the back channel, answers
  // each receive with an arrival record on the same connection.
  TransferConnection transfer_;
  bool backChannel_ = false;
  bool bodyBegun_ = false;
};

void Cycle::Connect(const std::string& host, std::uint16_t port) {
  if (socket_.Descriptor() != -1) return;
  HostResolver resolver(UText(host), port, settings_.ipPreference, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketAddressList* list = nullptr;
  ResolveResult family = ResolveHostAddresses(resolver, list, true);
  while (family.family != 0) {
    SocketAddress* address = list ? list->First() : nullptr;
    if (address && (address->Family() == AF_INET || address->Family() == AF_INET6)) {
      handler_.Progress(UText("Connecting to server"));
      handler_.Poll();
      if (socket_.Connect(*address)) return;
      // A failed connect on the last family is a connect failure; before it, the next family is tried.
      const FamilyList& families = resolver.Families();
      if (families.count && families.families[families.count - 1] == family.family)
        PollAndThrow(Http_err_SOCKET_CONNECT());
    }
    family = ResolveHostAddresses(resolver, list, true);
  }
  PollAndThrow(Http_err_BAD_SERVERNAME());
}

void Cycle::SetUpTls() {
  ConnectionSecurityOptions& security = settings_.certificates.options;
  bool checkName = false;
  if (!outside_) {
    const FileLocation& tunnelCertificate = TunnelCertificateFile();
    if (!tunnelCertificate.IsEmpty()) {
      if (SSL_CTX_load_verify_locations(tls_.context, tunnelCertificate.NativePath().c_str(), nullptr) != 1)
        PollAndThrow(Http_err_SSL(UText("SSL failed to load the tunnel certificate")));
      SSL_CTX_set_verify(tls_.context, SSL_VERIFY_PEER, AcceptExpiredPeer);
    } else if (security.clientAuthStrict || security.clientAuth) {
      security.serverAccepted = 0;
      SSL_CTX_set_verify(tls_.context, SSL_VERIFY_PEER, VerifyPeerCertificate);
      CertificateBundle& bundle = settings_.certificates;
      if (bundle.clientCertificate && bundle.clientKey) {
        SSL_CTX_use_certificate(tls_.context, bundle.clientCertificate);
        SSL_CTX_use_PrivateKey(tls_.context, bundle.clientKey);
      }
      if (bundle.caCertificate) {
        X509* copy = X509_dup(bundle.caCertificate);
        if (copy && SSL_CTX_add_extra_chain_cert(tls_.context, copy) != 1) X509_free(copy);
      }
      if (bundle.clientCertificate && UsesCustomCertificateAuthority(bundle.clientCertificate)) {
        tls_.customCAUsed = 1;
        if (bundle.extraCertificate) {
          X509* copy = X509_dup(bundle.extraCertificate);
          if (copy && SSL_CTX_add_extra_chain_cert(tls_.context, copy) != 1) X509_free(copy);
        }
      }
      RegisterCustomCAExtension(tls_.context, &tls_.customCAUsed);
    }
  } else if (!settings_.downloadSkipVerification) {
    if (SSL_CTX_load_verify_locations(tls_.context, settings_.downloadTrustFile.NativePath().c_str(), nullptr) != 1)
      PollAndThrow(Http_err_SSL(UText("SSL failed to load the download bundle")));
    SSL_CTX_set_verify(tls_.context, SSL_VERIFY_PEER, nullptr);
    checkName = true;
  }
  tls_.ssl = SSL_new(tls_.context);
  if (!tls_.ssl) PollAndThrow(Http_err_SSL(UText("SSL failed to initialize internal structure")));
  const bool address = IPAddress::Parse(UText(target_.host)).IsValid();
  if (SSL_set_tlsext_host_name(tls_.ssl, target_.host.c_str()) != 1)
    PollAndThrow(Http_err_SSL(UText("SSL failed to set SNI")));
  // A server outside the deployment must also be the one its URL names.
  if (checkName) {
    const int named = address ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_.ssl), target_.host.c_str())
                              : SSL_set1_host(tls_.ssl, target_.host.c_str());
    if (named != 1) PollAndThrow(Http_err_SSL(UText("SSL failed to set the host name")));
  }
  if (!outside_ && (security.clientAuthStrict || security.clientAuth)) {
    tls_.credentials.extraChainCertificate = settings_.certificates.extraCertificate;
    tls_.credentials.trustStore = settings_.certificates.trustStore;
    tls_.credentials.strict = security.clientAuthStrict;
    SSL_set_ex_data(tls_.ssl, ClientAuthCredExDataIndex(), &tls_.credentials);
  }
  // Reading ahead takes many records from the socket in one system call.
  SSL_set_read_ahead(tls_.ssl, 1);
  SSL_set_default_read_buffer_len(tls_.ssl, kReceiveBlock);
  SSL_set_fd(tls_.ssl, socket_.Descriptor());
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(tls_.ssl);
    if (rc > 0) break;
    const int error = SSL_get_error(tls_.ssl, rc);
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && socket_.Descriptor() != -1) continue;
    PollAndThrow(Http_err_SSL(static_cast<std::uint32_t>(error), UText("SSL failed to complete the handshake")));
  }
  if (tls_.credentials.authorityAccepted) security.serverAccepted = 1;
}

void Cycle::Send(const std::string& bytes) {
  long sent;
  if (tls_.ssl) {
    std::size_t written = 0;
    sent = SSL_write_ex(tls_.ssl, bytes.data(), bytes.size(), &written) == 1 ? static_cast<long>(written) : -1;
  } else {
    sent = ::send(socket_.Descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  if (sent < 0 || static_cast<std::size_t>(sent) < bytes.size()) PollAndThrow(Http_err_SOCKET_SEND());
  watchdog_->RecordProgress(bytes.size());
}

// Bytes read; 0 at the end of the connection. A receive time-out waits on: the watchdog decides.
long Cycle::Receive(char* buffer, std::size_t size) {
  for (;;) {
    const int descriptor = socket_.Descriptor();
    if (descriptor == -1) return 0;  // closed by the watchdog
    if (tls_.ssl) {
      std::size_t got = 0;
      ERR_clear_error();
      const int rc = SSL_read_ex(tls_.ssl, buffer, size, &got);
      if (rc == 1) {
        // One call answers one record; records already read ahead fill the rest of the block.
        std::size_t more = 0;
        while (got < size && SSL_has_pending(tls_.ssl) && SSL_read_ex(tls_.ssl, buffer + got, size - got, &more) == 1)
          got += more;
        return transfer_.Received(static_cast<long>(got), true, descriptor, backChannel_);
      }
      const int error = SSL_get_error(tls_.ssl, rc);
      if (socket_.Descriptor() == -1 || error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
      if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0) return 0;
      PollAndThrow(Http_err_SOCKET_RECEIVE());
    }
    const long got = ::recv(descriptor, buffer, size, 0);
    if (got == 0 || (got > 0 && socket_.Descriptor() == -1)) return 0;
    if (got > 0) return transfer_.Received(got, false, descriptor, backChannel_);
    if (socket_.Descriptor() == -1) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    PollAndThrow(Http_err_SOCKET_RECEIVE());
  }
}

void Cycle::Deliver(const char* bytes, std::size_t length) {
  if (tunnel_ || IsChallengeOrRedirect(static_cast<std::int32_t>(head.status))) return;
  if (!bodyBegun_) {
    handler_.BodyBegin();
    bodyBegun_ = true;
  }
  if (length) handler_.ReceiveBody(UText(bytes, length));
}

void Cycle::ReadResponse() {
  // Large reads keep the system calls and the handler's disk writes few per megabyte.
  const std::unique_ptr<char[]> block(new char[kReceiveBlock]);
  char* const buffer = block.get();
  const std::size_t size = kReceiveBlock;
  ResponseHeadReader reader;
  bool closed = false;
  while (reader.Current() == ResponseHeadReader::State::NeedMore) {
    const long got = Receive(buffer, size);
    if (got == 0) {
      closed = true;
      break;
    }
    watchdog_->RecordProgress(static_cast<std::size_t>(got));
    if (reader.Add(buffer, static_cast<std::size_t>(got)) == ResponseHeadReader::State::TooLarge)
      PollAndThrow(Http_err_SOCKET_RECEIVE());
    if (reader.Current() == ResponseHeadReader::State::NeedMore) handler_.Poll();
  }
  const auto status = [&] { return static_cast<std::int32_t>(head.status); };
  bool outstanding = false;
  if (!closed) {
    head = ParseResponseHead(reader.Head());
    if (!tunnel_ && !IsChallengeOrRedirect(status())) {
      handler_.SetStatus(status());
      if (head.hasContentLength) handler_.SetContentLength(head.contentLength);
      handler_.ReceiveResponseHeaders(UText(AsciiLowerCase(reader.Head())));
      handler_.HeadersComplete();
      backChannel_ = handler_.Flags() != 0;
    }
    handler_.Poll();
    std::string rest = reader.TakeRest();
    if (head.chunked) {
      if (status() != 407) PollAndThrow(Http_err_CHUNKED_TRANSFER());
      ChunkedBodyDrain drain;
      ChunkedBodyDrain::State state = drain.Add(rest.data(), rest.size());
      while (state == ChunkedBodyDrain::State::NeedMore) {
        const long got = Receive(buffer, size);
        if (got == 0) break;
        watchdog_->RecordProgress(static_cast<std::size_t>(got));
        state = drain.Add(buffer, static_cast<std::size_t>(got));
      }
      if (state != ChunkedBodyDrain::State::Complete) throw DebuggableException();
    } else {
      std::uint64_t remaining = head.contentLength;
      auto take = [&](const char* bytes, std::size_t length) {
        if (head.hasContentLength && length > remaining) length = static_cast<std::size_t>(remaining);
        Deliver(bytes, length);
        handler_.Poll();
        if (head.hasContentLength) remaining -= length;
      };
      if (!rest.empty()) take(rest.data(), rest.size());
      const bool completeAtOnce = tunnel_ && !head.hasContentLength && status() == 200;
      while (!completeAtOnce && !(head.hasContentLength && remaining == 0)) {
        const long got = Receive(buffer, size);
        if (got == 0) {
          closed = true;
          break;
        }
        watchdog_->RecordProgress(static_cast<std::size_t>(got));
        take(buffer, static_cast<std::size_t>(got));
      }
      outstanding = closed && head.hasContentLength && remaining > 0;
    }
  }
  if (closed) {
    if (outstanding) PollAndThrow(Http_err_SHORT_RESPONSE());
    if (watchdog_->Fired()) PollAndThrow(Http_err_SOCKET_TIMEOUT());
  }
  if (!tunnel_ && !IsChallengeOrRedirect(status())) {
    Deliver(nullptr, 0);
    handler_.BodyEnd();
  }
  handler_.Poll();
}

std::int32_t Cycle::Run(const std::string& authorization, const std::string& proxyAuthorization) {
  transfer_.Reset();
  if (target_.tls && !(tls_.context = CreateClientTlsContext(settings_.tlsVersionStep)))
    throw Http_err_SSL(UText("SSL failed to set context"));
  const bool viaProxy = !settings_.proxyHost.IsEmpty() && !HostAddress::IsLoopbackName(UText(target_.host));
  const std::string host = viaProxy ? settings_.proxyHost.AsUText().ToStdString() : target_.host;
  const std::uint16_t port = viaProxy ? settings_.proxyPort : target_.port;
  if (host.empty()) throw Http_err_BAD_SERVERNAME();
  Connect(host, port);
  watchdog_->RecordProgress();
  if (target_.tls) {
    SetUpTls();
    transfer_.SetTLS(tls_.ssl);
  }

  RequestHeadInput input;
  input.host = UText(target_.host);
  input.port = target_.port;
  input.path = UText(target_.path);
  input.tls = target_.tls;
  input.viaProxy = viaProxy;
  input.tunnel = tunnel_;
  input.authorization = UText(authorization);
  input.proxyAuthorization = UText(proxyAuthorization);
  Collected lines;
  LineFlattener flattener;
  flattener.Reset(LineSeparators::CRLF, lines);
  MessageWriter writer(flattener);
  writer.Begin(0);
  const AutoUString<UTF8> requestLine = BuildRequestHead(input, writer);
  handler_.WriteRequestHeaders(writer);
  writer.BodyReceiver(0);
  writer.End(0);
  handler_.Progress(UText("Sending request"));
  handler_.Poll();
  Send(requestLine.AsUText().ToStdString() + lines.text);
  ReadResponse();
  const bool keep = head.status == 200 || head.proxyKeepAlive;
  if (!keep) socket_.Close(false);
  return static_cast<std::int32_t>(head.status);
}

void FinalResponse(HttpConnectionSettings& settings, std::int32_t status, const std::string& proxyAuthorization) {
  if (status < 200 || status > 299) {
    settings.proxyAuthorizationCache.Reset();
  } else if (settings.rememberProxyAuthorization && !proxyAuthorization.empty()) {
    settings.proxyAuthorizationCache = UText(proxyAuthorization);
  }
}

}  // namespace

void HttpExchange(ExchangeTarget& target, HttpConnectionSettings& settings, HttpHandlerBase& handler,
                  std::int32_t& status, bool tunnelMode, Socket& socket, bool outsideServer, bool& retry) {
  std::string proxyAuthorization =
      settings.rememberProxyAuthorization ? settings.proxyAuthorizationCache.AsUText().ToStdString() : std::string();
  std::string authorization;
  int redirectBudget = 5;
  bool first401 = true;
  bool first407 = true;
  for (;;) {
    handler.Progress(UText("Looking up server"));
    ResponseHead head;
    {
      Cycle cycle(target, settings, handler, tunnelMode, socket, outsideServer);
      status = cycle.Run(authorization, proxyAuthorization);
      head = std::move(cycle.head);
    }
    if (status == 401 || status == 407) {
      const bool proxy = status == 407;
      const AuthenticationAnswer answer = AnswerAuthenticationChallenge(
          settings, UText(proxy ? head.proxyAuthenticate : head.wwwAuthenticate), proxy ? first407 : first401, status);
      if (!answer.answered) throw Http_err_AuthenticationFailed();
      (proxy ? proxyAuthorization : authorization) = answer.value.AsUText().ToStdString();
      (proxy ? first407 : first401) = false;
      continue;
    }
    if (IsChallengeOrRedirect(status)) {
      if (head.location.empty()) throw Http_err_URL_REDIRECTION();
      if (redirectBudget == 0) break;
      const URLInfo location{UText(head.location)};
      const ExchangeTarget before = target;
      const bool relative = !location.HasAuthority() && !location.HasScheme();
      // What came over TLS never continues in clear text.
      if (before.tls && IsScheme(location, "http")) throw Http_err_URL_REDIRECTION();
      if (IsScheme(location, "http")) {
        target.tls = false;
        target.port = 80;
      } else if (IsScheme(location, "https")) {
        target.tls = true;
        target.port = 443;
      }
      if (!relative) target.host = location.HasAuthority() ? location.ConnectHost() : "";
      if (location.HasPort() && location.Port() > 0 && location.Port() <= 65535)
        target.port = static_cast<std::uint16_t>(location.Port());
      target.path = PathOf(location);
      --redirectBudget;
      // Credentials of one server are not handed to another.
      if (target.host != before.host || target.port != before.port || target.tls != before.tls) authorization.clear();
      if (target.tls && ProxyConfigured(settings)) {
        retry = true;
        break;
      }
      continue;
    }
    break;
  }
  FinalResponse(settings, status, proxyAuthorization);
}

void HttpHandlerBase::Transfer(HttpConnectionSettings& settings, std::uint64_t timeout, bool outsideServer) {
  const AutoUString<UTF8> url = GetURL();
  const URLInfo info(url.AsUText());
  ExchangeTarget target;
  if (IsScheme(info, "http")) {
    target.port = 80;
  } else if (IsScheme(info, "https")) {
    target.tls = true;
    target.port = 443;
  } else {
    throw Http_err_PROTOCOL();
  }
  target.host = info.HasAuthority() ? info.ConnectHost() : std::string();
  if (info.HasPort() && info.Port() > 0 && info.Port() <= 65535) target.port = static_cast<std::uint16_t>(info.Port());
  if (settings.certificates.options.forceTLS && !outsideServer) target.tls = true;
  target.path = PathOf(info);
  for (unsigned char c : target.path)
    if (c >= 0x80) throw URLPathNonAscii();
  for (;;) {
    SocketOptions options;
    options.SetIPv4();
    options.SetTimeout(static_cast<std::int64_t>(timeout));
    options.SetStream();
    options.SetDualStack(false);
    options.SetBacklog(0);
    std::unique_ptr<Socket> socket = Socket::Create(options);
    bool retry = false;
    std::int32_t status = 0;
    try {
      if (target.tls && ProxyConfigured(settings)) {
        ExchangeTarget tunnel = target;
        tunnel.tls = false;
        HttpExchange(tunnel, settings, *this, status, true, *socket, outsideServer, retry);
        if (status != 200) throw Http_err_PROXY_CONNECT();
        status = 0;
      }
      HttpExchange(target, settings, *this, status, false, *socket, outsideServer, retry);
    } catch (...) {
      socket->Close(true, 0);
      throw;
    }
    socket->Close(true, 0);
    if (!retry) return;
  }
}
