// The request paths: every HTTP request of the agent that is not a file download. Entry points
// choose the method, handler and time-out; HttpTransfer turns a URL into a target and opens a
// fresh connection per attempt (with a proxy tunnel for https); RunRequest runs one request on
// one connection, answering challenges and following redirects. None of them throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "crypto/transfer_status.h"
#include "http/client/header_handler.h"
#include "http/client/http_connection_settings.h"
#include "http/client/request_engine.h"
#include "http/client/request_heads.h"
#include "platform/files/file_location.h"
#include "platform/net/socket.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class GetStopFunctor;

// A caller's stop callback: non-zero (low byte) abandons the request.
using StopCallback = std::function<std::uint8_t(int)>;

inline constexpr std::uint64_t kStopRequestTimeout = 60000000;  // microseconds
// The same time-out as a bound on a whole request (HeaderHandler::timeLimit): what the agent's
// main loop waits for at most, however a server paces its answer.
inline constexpr std::chrono::milliseconds kStopRequestTimeLimit{kStopRequestTimeout / 1000};

struct RequestTarget {
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";
  bool tls = false;
};

// Code 0 with the target, or -20 (empty) / -2 (not an http or https URL with a host).
std::int32_t ParseRequestUrl(UText url, RequestTarget& target);

std::int32_t HttpTransfer(HttpMethod kind, UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                          const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                          std::uint64_t timeout, const RequestStatusCallback& statusCallback, GetStopFunctor* stop);

struct RunRequestInput {
  HttpMethod kind = HttpMethod::Get;
  RequestTarget target;
  bool upgraded = false;
  bool tunnel = false;
  const FileLocation* bodyFile = nullptr;
  const FileLocation* responseFile = nullptr;
};

std::int32_t RunRequest(const RunRequestInput& input, HttpConnectionSettings& settings, HeaderHandler& handler,
                        std::uint32_t& status, const RequestStatusCallback& statusCallback, GetStopFunctor* stop,
                        std::shared_ptr<Socket>& socket, std::string& authorization);

HttpResult FetchRequestTarget(const HttpRequestTarget& target, const FileLocation& responseFile,
                              HeaderHandler& handler, HttpConnectionSettings& settings,
                              const RequestStatusCallback& statusCallback, GetStopFunctor* stop);

std::int32_t HttpGetFile(UText url, HttpConnectionSettings& settings, const FileLocation& responseFile,
                         HeaderHandler& handler, std::uint32_t& status, std::uint64_t timeout,
                         const RequestStatusCallback& statusCallback, GetStopFunctor* stop);
std::int32_t HttpPostFile(UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                          const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                          std::uint64_t timeout, const RequestStatusCallback& statusCallback, GetStopFunctor* stop);
std::int32_t HttpPutFile(UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                         const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                         std::uint64_t timeout, const RequestStatusCallback& statusCallback, GetStopFunctor* stop);
// The same with a stop callback and the 60 s time-out.
std::int32_t HttpGetFile(UText url, HttpConnectionSettings& settings, const FileLocation& responseFile,
                         HeaderHandler& handler, std::uint32_t& status, const RequestStatusCallback& statusCallback,
                         const StopCallback& stop);
std::int32_t HttpPostFile(UText url, HttpConnectionSettings& settings, const FileLocation& bodyFile,
                          const FileLocation& responseFile, HeaderHandler& handler, std::uint32_t& status,
                          const RequestStatusCallback& statusCallback, const StopCallback& stop);

// The plain forms: ReplaceRequestHeaderHandler with the replacement headers and the captured
// name; -24 when anything below throws.
struct PlainRequest {
  UText url;
  const FileLocation* bodyFile = nullptr;
  const FileLocation* responseFile = nullptr;
  UText captureName;
  UText replacementHeaders;
  std::uint64_t timeout = kStopRequestTimeout;
  GetStopFunctor* stop = nullptr;
};
struct PlainResponse {
  std::int32_t code = 0;
  std::uint32_t status = 0;
  AutoUString<UTF8> capturedValue;
  AutoUString<UTF8> transientResult;
};
PlainResponse GetHttp(const PlainRequest& request, HttpConnectionSettings& settings);
PlainResponse PostHttp(const PlainRequest& request, HttpConnectionSettings& settings);
PlainResponse PutHttp(const PlainRequest& request, HttpConnectionSettings& settings);
// The upload manager's form: no replacement headers, a stop callback, 60 s.
PlainResponse PostHttp(UText url, const FileLocation& bodyFile, const FileLocation& responseFile, UText captureName,
                       HttpConnectionSettings& settings, const StopCallback& stop);

// GET "/" over TLS on the caller's socket (the relay's persistent connection).
std::int32_t PersistentRequest(UText host, std::uint16_t port, HttpConnectionSettings& settings,
                               HeaderHandler& handler, std::uint32_t& status,
                               const RequestStatusCallback& statusCallback, GetStopFunctor* stop,
                               std::shared_ptr<Socket>& socket);
