// The heads of the agent's HTTP/1.0 requests in their three forms: direct to the server,
// through a proxy with the absolute URL, and the CONNECT that opens a tunnel through a proxy.
// BuildRequestHead serves the download exchange (the request line, with the fields handed to
// its header writer one by one); BuildRequestText serves the request paths (the request line
// and the common header lines as one text, without the closing empty line).
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class MessageReceiver;

enum class HttpMethod : std::int32_t { Get = 0, Post = 1, Put = 2 };

struct RequestHeadInput {
  HttpMethod method = HttpMethod::Get;
  UText host;  // an IPv6 literal without brackets
  std::uint16_t port = 80;
  UText path;  // "/" when the URL had none; passed on as given
  bool tls = false;
  bool viaProxy = false;
  bool tunnel = false;  // CONNECT; honoured only through a proxy and for GET
  UText authorization;
  UText proxyAuthorization;
  std::uint64_t bodyLength = 0;
};

// A request line longer than this is cut.
inline constexpr std::size_t kMaximumRequestLine = 8192;

// The request line; the fields (Connection or Proxy-Connection, Content-Length for a POST,
// Host without a port, Accept, the authorizations when not empty) go to `headerWriter`.
// Any method but GET is written as POST.
AutoUString<UTF8> BuildRequestHead(const RequestHeadInput& request, MessageReceiver& headerWriter);
// The request line and the header lines, each ended by CR LF; "Host" carries the port
// suffix, and PUT counts its body too.
AutoUString<UTF8> BuildRequestText(const RequestHeadInput& request);
