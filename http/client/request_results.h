// The result codes of the request paths with their names and texts, the makers of the
// HttpResult records that the fetch entry points hand back, and the turning of a request's
// result code and HTTP status into such a record.
#pragma once

#include <cstdint>

#include "crypto/transfer_status.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

enum class HttpRequestCode : std::int32_t {
  Success = 0,
  SocketStart = -1,
  Protocol = -2,
  Memory = -3,
  NoFile = -4,
  FileOpen = -5,
  BadServerName = -6,
  SocketCreate = -7,
  SocketConnect = -8,
  SocketSend = -9,
  SocketReceive = -10,
  Ssl1 = -11,
  Ssl2 = -12,
  Ssl3 = -13,
  SslUnsupported = -14,
  BadUrl = -20,
  ProxyConnect = -21,
  TooManyRedirects = -22,
  ThreadStartup = -23,
  ThreadException = -24,
  ThreadStartup2 = -25,
  ThreadStartup3 = -26,
  SocketHang = -27,
  SocketTimeout = -28,
  ChunkedTransferUsed = -29,
  // The connection ended before the announced body length arrived.
  ShortResponse = -30,
  // The body of a 200 response went past the bound its caller set (HeaderHandler::bodyLimit).
  ResponseTooLarge = -31,
  Cancel = -100,
  Error = -101,
  // An authentication answer needs a new connection; never leaves the transfer but after its
  // last attempt.
  RepeatOnNewConnection = -102,
  // A handshake that failed other than by protocol or system error.
  UnknownHandshakeFailure = 2035,
};

// The code's name ("SOCKET TIMEOUT"), "Unknown" for codes without one.
UText HttpRequestCodeName(std::int32_t code);
// "{name} (winsock error {code as unsigned 32-bit}", without a closing parenthesis.
AutoUString<UTF8> TransferErrorText(std::int32_t code);

// State 4, no message: the user interrupted the transfer.
HttpResult MakeHttpResult();
// States 10, 1 and 7 with their message.
HttpResult MakeHttpResultLocationMissing(UText message);
HttpResult MakeHttpResultListingError(UText message);
HttpResult MakeHttpResultSiteNotCreated(UText message);

// A server outside the deployment refused by the download certificate check, `reason` in the
// TLS library's words: a transport failure that names it.
HttpResult DownloadCertificateFailure(UText reason);

// The outcome of a fetch of `url` whose request ended with `code` and, for code 0, `status`.
HttpResult FetchRequestResult(std::int32_t code, std::uint32_t status, UText url);
