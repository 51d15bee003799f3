// Request-path result codes, their texts and the records made of them.
#include "http/client/request_results.h"

#include "text/format/format_message.h"

UText HttpRequestCodeName(std::int32_t code) {
  switch (static_cast<HttpRequestCode>(code)) {
    case HttpRequestCode::SocketStart: return UText("SOCKET START");
    case HttpRequestCode::Protocol: return UText("PROTOCOL");
    case HttpRequestCode::Memory: return UText("MEMORY");
    case HttpRequestCode::NoFile: return UText("NOFILE");
    case HttpRequestCode::FileOpen: return UText("FILE OPEN");
    case HttpRequestCode::BadServerName: return UText("BAD SERVERNAME");
    case HttpRequestCode::SocketCreate: return UText("SOCKET CREATE");
    case HttpRequestCode::SocketConnect: return UText("SOCKET CONNECT");
    case HttpRequestCode::SocketSend: return UText("SOCKET SEND");
    case HttpRequestCode::SocketReceive: return UText("SOCKET RECEIVE");
    case HttpRequestCode::Ssl1: return UText("SSL1");
    case HttpRequestCode::Ssl2: return UText("SSL2");
    case HttpRequestCode::Ssl3: return UText("SSL3");
    case HttpRequestCode::SslUnsupported: return UText("SSL Unsupported");
    case HttpRequestCode::BadUrl: return UText("BAD URL");
    case HttpRequestCode::ProxyConnect: return UText("PROXY CONNECT");
    case HttpRequestCode::TooManyRedirects: return UText("TOO MANY REDIRECTS");
    case HttpRequestCode::ThreadStartup: return UText("THREAD STARTUP");
    case HttpRequestCode::ThreadException: return UText("THREAD EXCEPTION");
    case HttpRequestCode::ThreadStartup2: return UText("THREAD STARTUP2");
    case HttpRequestCode::ThreadStartup3: return UText("THREAD STARTUP3");
    case HttpRequestCode::SocketHang: return UText("SOCKET HANG");
    case HttpRequestCode::SocketTimeout: return UText("SOCKET TIMEOUT");
    case HttpRequestCode::ChunkedTransferUsed: return UText("CHUNKED TRANSFER USED");
    case HttpRequestCode::ShortResponse: return UText("SHORT RESPONSE");
    case HttpRequestCode::ResponseTooLarge: return UText("RESPONSE TOO LARGE");
    case HttpRequestCode::Cancel: return UText("CANCEL");
    case HttpRequestCode::Error: return UText("ERROR");
    default: return UText("Unknown");
  }
}

AutoUString<UTF8> TransferErrorText(std::int32_t code) {
  return FormatText(UText("{s} (winsock error {x}"), HttpRequestCodeName(code),
                    UInt64ToText(static_cast<std::uint32_t>(code)));
}

HttpResult MakeHttpResult() { return HttpResult(TransferStatus::UserInterrupted, UText()); }
HttpResult MakeHttpResultLocationMissing(UText message) { return HttpResult(TransferStatus::LocationMissing, message); }
HttpResult MakeHttpResultListingError(UText message) { return HttpResult(TransferStatus::RemoteListingError, message); }
HttpResult MakeHttpResultSiteNotCreated(UText message) {
  return HttpResult(TransferStatus::SiteCreationFailed, message);
}

HttpResult DownloadCertificateFailure(UText reason) {
  return HttpResult(TransferStatus::GeneralTransportFailure,
                    FormatText(UText("The server's certificate failed the download certificate check ({s})"), reason)
                        .AsUText());
}

HttpResult FetchRequestResult(std::int32_t code, std::uint32_t status, UText url) {
  switch (static_cast<HttpRequestCode>(code)) {
    case HttpRequestCode::Success:
      if (status == 200) return HttpResult(TransferStatus::Success, url);
      return HttpResult(TransferStatus::GeneralTransportFailure, static_cast<std::int32_t>(status),
                        FormatText(UText("'{s}' http failure code {x}"), url, UInt64ToText(status)).AsUText());
    case HttpRequestCode::Cancel:
      return MakeHttpResult();
    case HttpRequestCode::TooManyRedirects:
      return HttpResult(TransferStatus::InvalidUrl, UText("too many redirects"));
    case HttpRequestCode::BadUrl:
      return HttpResult(TransferStatus::InvalidUrl, UText("missing url"));
    case HttpRequestCode::Protocol:
      return HttpResult(TransferStatus::InvalidUrl, url);
    case HttpRequestCode::SocketHang:
      return HttpResult(TransferStatus::SocketHung, UText());
    case HttpRequestCode::SslUnsupported:
      return HttpResult(TransferStatus::TlsUnsupported, UText());
    case HttpRequestCode::SocketTimeout:
      return HttpResult(TransferStatus::GeneralTransportFailure, UText("socket timeout error"));
    case HttpRequestCode::SocketStart:
    case HttpRequestCode::Memory:
    case HttpRequestCode::NoFile:
    case HttpRequestCode::FileOpen:
    case HttpRequestCode::BadServerName:
    case HttpRequestCode::SocketCreate:
    case HttpRequestCode::SocketConnect:
    case HttpRequestCode::SocketSend:
    case HttpRequestCode::SocketReceive:
    case HttpRequestCode::Ssl1:
    case HttpRequestCode::Ssl2:
    case HttpRequestCode::Ssl3:
    case HttpRequestCode::ProxyConnect:
    case HttpRequestCode::ShortResponse:
    case HttpRequestCode::ResponseTooLarge:
    case HttpRequestCode::Error:
      return HttpResult(TransferStatus::GeneralTransportFailure, TransferErrorText(code).AsUText());
    default:
      return HttpResult(TransferStatus::UnknownCondition, TransferErrorText(code).AsUText());
  }
}
