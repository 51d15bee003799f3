// The two request head builders.
#include "http/client/request_heads.h"

#include <algorithm>

#include "data/streams/message_receiver.h"
#include "text/format/format_message.h"

namespace {

bool IsTunnel(const RequestHeadInput& request) {
  return request.viaProxy && request.tunnel && request.method == HttpMethod::Get;
}

// ":" and the port when it is not the default of the scheme, else nothing.
AutoUString<UTF8> PortSuffix(const RequestHeadInput& request) {
  const std::uint16_t defaultPort = request.tls ? 443 : 80;
  if (request.port == defaultPort) return AutoUString<UTF8>();
  AutoUString<UTF8> suffix(UText(":"));
  suffix.Append(UInt64ToText(request.port).AsUText());
  return suffix;
}

UText Scheme(const RequestHeadInput& request) { return request.tls ? UText("https://") : UText("http://"); }

}  // namespace

AutoUString<UTF8> BuildRequestHead(const RequestHeadInput& request, MessageReceiver& headerWriter) {
  const bool tunnel = IsTunnel(request);
  const bool post = request.method != HttpMethod::Get;
  AutoUString<UTF8> line;
  if (tunnel) {
    line << UText("CONNECT ") << request.host << UText(":") << UInt64ToText(request.port);
  } else {
    line << (post ? UText("POST ") : UText("GET "));
    if (request.viaProxy) line << Scheme(request) << request.host << PortSuffix(request);
    line << request.path;
  }
  line << UText(" HTTP/1.0\r\n");
  if (line.Size() > kMaximumRequestLine) line.SetEnd(line.begin() + kMaximumRequestLine);

  if (request.viaProxy)
    MessageReceiver::ReceiveNamedText(headerWriter, "Proxy-Connection", UText("Keep-Alive"));
  else
    MessageReceiver::ReceiveNamedText(headerWriter, "Connection", UText("Keep-Alive"));
  if (post && !tunnel)
    MessageReceiver::ReceiveNamedText(headerWriter, "Content-Length", UInt64ToText(request.bodyLength).AsUText());
  MessageReceiver::ReceiveNamedText(headerWriter, "Host", request.host);
  MessageReceiver::ReceiveNamedText(headerWriter, "Accept", UText("*/*"));
  if (!request.authorization.IsEmpty())
    MessageReceiver::ReceiveNamedText(headerWriter, "Authorization", request.authorization);
  if (!request.proxyAuthorization.IsEmpty())
    MessageReceiver::ReceiveNamedText(headerWriter, "Proxy-Authorization", request.proxyAuthorization);
  return line;
}

AutoUString<UTF8> BuildRequestText(const RequestHeadInput& request) {
  AutoUString<UTF8> text;
  switch (request.method) {
    case HttpMethod::Get:
      text << UText("GET ");
      break;
    case HttpMethod::Post:
      text << UText("POST ");
      break;
    case HttpMethod::Put:
      text << UText("PUT ");
      break;
  }
  const AutoUString<UTF8> port = PortSuffix(request);
  if (IsTunnel(request)) {
    text = FormatText(UText("CONNECT {n}:{p} HTTP/1.0{_crlf}"), request.host, UInt64ToText(request.port));
  } else if (request.viaProxy) {
    text << FormatText(UText("{ht}{n}{p}{path} HTTP/1.0{_crlf}"), Scheme(request), request.host, port,
                       request.path);
  } else {
    text << FormatText(UText("{path} HTTP/1.0{_crlf}Connection: Keep-Alive{_crlf}"), request.path);
  }
  if (request.viaProxy) text << UText("Proxy-Connection: Keep-Alive\r\n");
  if (request.method == HttpMethod::Post || request.method == HttpMethod::Put)
    text << FormatText(UText("Content-Length: {l}{_crlf}"), UInt64ToText(request.bodyLength));
  text << FormatText(UText("Host: {n}{p}{_crlf}Accept: */*{_crlf}"), request.host, port);
  if (!request.authorization.IsEmpty()) text << FormatText(UText("Authorization: {b}{_crlf}"), request.authorization);
  if (!request.proxyAuthorization.IsEmpty())
    text << FormatText(UText("Proxy-Authorization: {b}{_crlf}"), request.proxyAuthorization);
  return text;
}
