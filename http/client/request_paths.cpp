#include "http/client/request_paths.h"

#include <chrono>
#include <optional>

#include "data/url/url_info.h"
#include "http/client/client_certificate_refusals.h"
#include "http/client/fetch_with_stop.h"
#include "http/client/http_authentication.h"
#include "http/client/request_results.h"
#include "platform/net/host_names.h"

namespace {

using Code = HttpRequestCode;
constexpr std::int32_t kAbortReason = -2300;
constexpr int kAttempts = 4;

std::int32_t C(Code code) { return static_cast<std::int32_t>(code); }

std::string Std(UText text) { return text.ToStdString(); }

bool IsScheme(const URLInfo& url, const char* scheme) {
  return url.HasScheme() && url.Scheme().ToLowerStdString() == scheme;
}

// The path and query of a URL, "/" when it has none.
std::string PathOf(const URLInfo& url) {
  std::string path = url.HasPath() ? Std(url.Path()) : std::string();
  if (path.empty()) path = "/";
  if (url.HasQuery()) path += "?" + Std(url.Query());
  return path;
}

bool IsRedirect(std::uint32_t status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
}

std::shared_ptr<Socket> NewSocket(std::uint64_t timeout) {
  SocketOptions options;
  options.SetIPv4();
  options.SetTimeout(static_cast<std::int64_t>(timeout));
  options.SetStream();
  options.SetDualStack(false);
  return std::shared_ptr<Socket>(Socket::Create(options));
}

// The tunnel through the proxy: 0, or the tunnel failure (-14 or -21) with its status.
std::int32_t OpenTunnel(const RequestTarget& target, HttpConnectionSettings& settings, HeaderHandler& handler,
                        std::uint32_t& status, const RequestStatusCallback& statusCallback, GetStopFunctor* stop,
                        std::shared_ptr<Socket>& socket) {
  RunRequestInput tunnel;
  tunnel.target = target;
  tunnel.target.tls = false;
  tunnel.tunnel = true;
  std::uint32_t tunnelStatus = 0;
  std::string noAuthorization;
  const std::int32_t code =
      RunRequest(tunnel, settings, handler, tunnelStatus, statusCallback, stop, socket, noAuthorization);
  status = tunnelStatus;
  if (code != 0) return code == C(Code::SslUnsupported) ? code : C(Code::ProxyConnect);
  return tunnelStatus == 200 ? 0 : C(Code::ProxyConnect);
}

}  // namespace

std::int32_t ParseRequestUrl(UText url, RequestTarget& target) {
  if (url.IsEmpty()) return C(Code::BadUrl);
  const URLInfo info(url);
  const bool http = IsScheme(info, "http");
  const bool https = IsScheme(info, "https");
  const std::string host = info.HasAuthority() ? info.ConnectHost() : std::string();
  if ((!http && !https) || host.empty()) return C(Code::Protocol);
  target.host = host;
  target.tls = https;
  target.port = https ? 443 : 80;
  if (info.HasPort()) {
    const std::uint32_t port = info.Port();
    if (port > 0 && port <= 65535) target.port = static_cast<std::uint16_t>(port);
  }
  target.path = PathOf(info);
  return 0;
}

std::int32_t RunRequest(const RunRequestInput& input, HttpConnectionSettings& settings, HeaderHandler& handler,
                        std::uint32_t& status, const RequestStatusCallback& statusCallback, GetStopFunctor* stop,
                        std::shared_ptr<Socket>& socket, std::string& authorization) {
  std::string proxyAuthorization =
      settings.rememberProxyAuthorization ? Std(settings.proxyAuthorizationCache.AsUText()) : std::string();
  int proxyBudget = 3;
  int redirectBudget = 5;
  bool first401 = true;
  bool first407 = true;
  RequestTarget target = input.target;
  auto end = [&](std::int32_t code) {
    settings.proxyAuthorizationCache.Reset();
    return code;
  };
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (handler.timeLimit) deadline = std::chrono::steady_clock::now() + *handler.timeLimit;
  const auto past = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
  for (;;) {
    // A redirect or a challenge answered starts no pass past the request's deadline.
    if (past()) return end(C(Code::SocketTimeout));
    // A connection that the last pass could not keep is replaced by a fresh one.
    if (socket->IsAborted()) socket = std::make_shared<Socket>(*socket);
    TransferRequest request;
    request.kind = input.kind;
    request.host = target.host;
    request.port = target.port;
    request.path = target.path;
    request.bodyFile = input.bodyFile;
    request.responseFile = input.responseFile;
    request.handler = &handler;
    request.tls = target.tls;
    request.upgraded = input.upgraded;
    request.tlsVersionStep = settings.tlsVersionStep;
    request.tunnel = input.tunnel;
    request.statusCallback = statusCallback;
    request.stop = stop;
    request.authorization = authorization;
    request.proxyAuthorization = proxyAuthorization;
    request.proxyHost = Std(settings.proxyHost.AsUText());
    request.proxyPort = settings.proxyPort;
    request.ipPreference = settings.ipPreference;
    request.certificates = settings.certificates;
    request.downloadTrustFile = settings.downloadTrustFile;
    request.downloadSkipVerification = settings.downloadSkipVerification;
    request.deadline = deadline;
    TransferOutcome outcome = RunTransfer(request, socket);
    if (outcome.code == C(Code::SocketTimeout) && settings.ipPreference < IPv6Only && !past()) {
      socket = std::make_shared<Socket>(*socket);
      request.retry = true;
      outcome = RunTransfer(request, socket);
    }
    if (outcome.serverAccepted) settings.certificates.options.serverAccepted = 1;
    settings.relayVerified = outcome.relayVerified;
    if (outcome.certificateRefused || outcome.certificatePresented) NoteClientCertificateAnswer(outcome.certificateRefused);
    if (outcome.code != 0) return end(outcome.code);
    status = outcome.status;

    if (status == 401) {
      const AuthenticationAnswer answer =
          AnswerAuthenticationChallenge(settings, UText(outcome.wwwAuthenticate), first401, 401);
      first401 = false;
      if (!answer.answered) return end(C(Code::Cancel));
      authorization = Std(answer.value.AsUText());
      return end(C(Code::RepeatOnNewConnection));
    }
    if (status == 407) {
      const AuthenticationAnswer answer =
          AnswerAuthenticationChallenge(settings, UText(outcome.proxyAuthenticate), first407, 407);
      first407 = false;
      const std::string value = Std(answer.value.AsUText());
      if (!answer.answered || value == proxyAuthorization || proxyBudget == 0) return end(C(Code::Cancel));
      --proxyBudget;
      proxyAuthorization = value;
      continue;
    }
    if (IsRedirect(status)) {
      const URLInfo location(UText(outcome.location));
      const bool verify = handler.verifyDownloadServer;
      // A relative Location stays on this server; an empty one leaves no host.
      const bool relative = !outcome.location.empty() && !location.HasAuthority() && !location.HasScheme();
      const std::string host = location.HasAuthority() ? location.ConnectHost()
                               : relative              ? target.host
                                                       : std::string();
      const RequestTarget before = target;
      if (verify && !input.tunnel && !host.empty()) {
        if (IsScheme(location, "https")) {
          target.port = 443;
          target.tls = true;
        } else if (IsScheme(location, "http")) {
          // What came over TLS never continues in clear text.
          if (target.tls) return end(C(Code::Protocol));
          target.port = 80;
          target.tls = false;
        }
      }
      if (!verify && !input.tunnel && !target.tls && status == 301 && IsScheme(location, "https")) {
        ConnectionSecurityOptions& options = settings.certificates.options;
        options.forceTLS = 1;
        options.clientAuthStrict = 1;
        options.clientAuth = 1;
        target.tls = true;
      }
      target.host = host;
      if (location.HasPort() && location.Port() > 0 && location.Port() <= 65535)
        target.port = static_cast<std::uint16_t>(location.Port());
      target.path = PathOf(location);
      status = 0;
      // Credentials of one server are not handed to another.
      if (target.host != before.host || target.port != before.port || target.tls != before.tls)
        authorization.clear();
      if (redirectBudget == 0) return end(C(Code::TooManyRedirects));
      --redirectBudget;
      continue;
    }
    if (status != 200) {
      settings.proxyAuthorizationCache.Reset();
    } else if (settings.rememberProxyAuthorization && !proxyAuthorization.empty()) {
      settings.proxyAuthorizationCache = UText(proxyAuthorization);
    }
    return 0;
  }
}

std::int32_t HttpTransfer(HttpMethod kind, UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                          const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                          std::uint64_t timeout, const RequestStatusCallback& statusCallback, GetStopFunctor* stop) {
  RequestTarget target;
  if (const std::int32_t code = ParseRequestUrl(url, target)) return code;
  const bool forceTLS = settings.certificates.options.forceTLS != 0;
  if (forceTLS) target.tls = true;
  const bool tunnelled = target.tls && settings.UsesProxy() && !HostAddress::IsLoopbackName(UText(target.host));
  std::string authorization;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::shared_ptr<Socket> socket = NewSocket(timeout);
    if (tunnelled) {
      if (const std::int32_t code = OpenTunnel(target, settings, handler, status, statusCallback, stop, socket)) {
        socket->Close(true, kAbortReason);
        return code;
      }
    }
    RunRequestInput input;
    input.kind = kind;
    input.target = target;
    input.upgraded = forceTLS;
    input.bodyFile = &bodyFile;
    input.responseFile = &responseFile;
    const std::string sent = authorization;
    const std::int32_t code = RunRequest(input, settings, handler, status, statusCallback, stop, socket, authorization);
    socket->Close(true, kAbortReason);
    if (code != C(Code::RepeatOnNewConnection) || authorization == sent) return code;
  }
  return C(Code::RepeatOnNewConnection);
}

HttpResult FetchRequestTarget(const HttpRequestTarget& target, const FileLocation& responseFile,
                              HeaderHandler& handler, HttpConnectionSettings& settings,
                              const RequestStatusCallback& statusCallback, GetStopFunctor* stop) {
  std::uint32_t status = 0;
  const UText url = target.url.AsUText();
  handler.certificateFailure.Reset();
  const std::int32_t code =
      target.file.IsEmpty()
          ? HttpGetFile(url, settings, responseFile, handler, status, kStopRequestTimeout, statusCallback, stop)
          : HttpPostFile(url, settings, target.file, responseFile, handler, status, kStopRequestTimeout,
                         statusCallback, stop);
  if (code == C(Code::SslUnsupported) && !handler.certificateFailure.IsEmpty())
    return DownloadCertificateFailure(handler.certificateFailure.AsUText());
  return FetchRequestResult(code, status, url);
}

std::int32_t HttpGetFile(UText url, HttpConnectionSettings& settings, const FileLocation& responseFile,
                         HeaderHandler& handler, std::uint32_t& status, std::uint64_t timeout,
                         const RequestStatusCallback& statusCallback, GetStopFunctor* stop) {
  return HttpTransfer(HttpMethod::Get, url, settings, FileLocation(), responseFile, handler, status, timeout,
                      statusCallback, stop);
}

std::int32_t HttpPostFile(UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                          const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                          std::uint64_t timeout, const RequestStatusCallback& statusCallback, GetStopFunctor* stop) {
  return HttpTransfer(HttpMethod::Post, url, settings, bodyFile, responseFile, handler, status, timeout,
                      statusCallback, stop);
}

std::int32_t HttpPutFile(UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                         const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                         std::uint64_t timeout, const RequestStatusCallback& statusCallback, GetStopFunctor* stop) {
  return HttpTransfer(HttpMethod::Put, url, settings, bodyFile, responseFile, handler, status, timeout,
                      statusCallback, stop);
}

std::int32_t HttpGetFile(UText url, HttpConnectionSettings& settings, const FileLocation& responseFile,
                         HeaderHandler& handler, std::uint32_t& status, const RequestStatusCallback& statusCallback,
                         const StopCallback& stop) {
  GetStopAdapter adapter(stop);
  return HttpGetFile(url, settings, responseFile, handler, status, kStopRequestTimeout, statusCallback, &adapter);
}

std::int32_t HttpPostFile(UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                          const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                          const RequestStatusCallback& statusCallback, const StopCallback& stop) {
  GetStopAdapter adapter(stop);
  return HttpPostFile(url, settings, bodyFile, responseFile, handler, status, kStopRequestTimeout, statusCallback,
                      &adapter);
}

namespace {

PlainResponse PlainTransfer(HttpMethod kind, const PlainRequest& request, HttpConnectionSettings& settings) {
  PlainResponse response;
  try {
    ReplaceRequestHeaderHandler handler(request.replacementHeaders, request.captureName);
    const FileLocation none;
    response.code = HttpTransfer(kind, request.url, settings, request.bodyFile ? *request.bodyFile : none,
                                 request.responseFile ? *request.responseFile : none, handler, response.status,
                                 request.timeout, nullptr, request.stop);
    response.capturedValue = handler.capturedValue;
    response.transientResult = handler.transientResult;
  } catch (...) {
    response.code = C(Code::ThreadException);
  }
  return response;
}

}  // namespace

PlainResponse GetHttp(const PlainRequest& request, HttpConnectionSettings& settings) {
  return PlainTransfer(HttpMethod::Get, request, settings);
}

PlainResponse PostHttp(const PlainRequest& request, HttpConnectionSettings& settings) {
  return PlainTransfer(HttpMethod::Post, request, settings);
}

PlainResponse PutHttp(const PlainRequest& request, HttpConnectionSettings& settings) {
  return PlainTransfer(HttpMethod::Put, request, settings);
}

PlainResponse PostHttp(UText url, const FileLocation& bodyFile, const FileLocation& responseFile, UText captureName,
                       HttpConnectionSettings& settings, const StopCallback& stop) {
  GetStopAdapter adapter(stop);
  PlainRequest request;
  request.url = url;
  request.bodyFile = &bodyFile;
  request.responseFile = &responseFile;
  request.captureName = captureName;
  request.stop = &adapter;
  return PostHttp(request, settings);
}

std::int32_t PersistentRequest(UText host, std::uint16_t port, HttpConnectionSettings& settings,
                               HeaderHandler& handler, std::uint32_t& status,
                               const RequestStatusCallback& statusCallback, GetStopFunctor* stop,
                               std::shared_ptr<Socket>& socket) {
  RequestTarget target;
  target.host = Std(host);
  target.port = port;
  target.path = "/";
  target.tls = true;
  std::string authorization;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string proxyBefore = Std(settings.proxyAuthorizationCache.AsUText());
    if (settings.UsesProxy()) {
      if (const std::int32_t code = OpenTunnel(target, settings, handler, status, statusCallback, stop, socket))
        return code;
    }
    RunRequestInput input;
    input.target = target;
    input.upgraded = settings.certificates.options.forceTLS != 0;
    const std::int32_t code = RunRequest(input, settings, handler, status, statusCallback, stop, socket, authorization);
    if (code != C(Code::RepeatOnNewConnection)) return code;
    if (Std(settings.proxyAuthorizationCache.AsUText()) == proxyBefore) return code;
    socket->Close(true, kAbortReason);
  }
  return C(Code::RepeatOnNewConnection);
}
