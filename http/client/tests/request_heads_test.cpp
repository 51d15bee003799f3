// The request heads byte for byte, in each form and edge the two builders know.
#include <gtest/gtest.h>

#include <string>

#include "data/streams/ignore_receivers.h"
#include "data/streams/message_receiver.h"
#include "http/client/request_heads.h"

namespace {

std::string Text(const AutoUString<UTF8>& text) { return std::string(text.begin(), text.Size()); }

// Writes each field handed over as "Name: value" and CR LF.
class FieldLines : public MessageReceiver, public DataReceiver {
 public:
  void Begin(StreamOffset) override {}
  DataReceiver& HeaderReceiver(StreamOffset, UText name) override {
    lines.append(name.begin, name.Length()).append(": ");
    return *this;
  }
  void Receive(UText bytes) override { lines.append(bytes.begin, bytes.Length()); }
  void EndOfHeader(StreamOffset) override { lines += "\r\n"; }
  LineReceiver& BodyReceiver(StreamOffset) override { return IgnoreLineReceiver::Instance(); }
  void End(StreamOffset) override {}

  std::string lines;
};

RequestHeadInput Request(HttpMethod method, std::uint16_t port, bool tls, bool viaProxy, bool tunnel) {
  RequestHeadInput request;
  request.method = method;
  request.host = UText("relay1");
  request.port = port;
  request.path = UText("/cgi-bin/x");
  request.tls = tls;
  request.viaProxy = viaProxy;
  request.tunnel = tunnel;
  return request;
}

}  // namespace

TEST(BuildRequestHead, FormsAndFieldsByteForByte) {
  RequestHeadInput authorized = Request(HttpMethod::Get, 443, true, true, false);
  authorized.authorization = UText("Basic c3U6c3A=");
  authorized.proxyAuthorization = UText("Basic cHU6cHA=");
  RequestHeadInput posted = Request(HttpMethod::Post, 52311, false, false, false);
  posted.bodyLength = 1234;
  RequestHeadInput ipv6 = Request(HttpMethod::Get, 8080, false, true, false);
  ipv6.host = UText("::1");
  const struct {
    const char* label;
    RequestHeadInput request;
    const char* line;
    const char* fields;
  } cases[] = {
      {"direct", Request(HttpMethod::Get, 52311, false, false, false), "GET /cgi-bin/x HTTP/1.0\r\n",
       "Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"proxy", Request(HttpMethod::Get, 52311, false, true, false), "GET http://relay1:52311/cgi-bin/x HTTP/1.0\r\n",
       "Proxy-Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"proxy default ports", Request(HttpMethod::Get, 80, false, true, false),
       "GET http://relay1/cgi-bin/x HTTP/1.0\r\n", "Proxy-Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"proxy tls on 80", Request(HttpMethod::Get, 80, true, true, false),
       "GET https://relay1:80/cgi-bin/x HTTP/1.0\r\n", "Proxy-Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"tunnel", Request(HttpMethod::Get, 443, true, true, true), "CONNECT relay1:443 HTTP/1.0\r\n",
       "Proxy-Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"tunnel flag without proxy", Request(HttpMethod::Get, 443, true, false, true), "GET /cgi-bin/x HTTP/1.0\r\n",
       "Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"post", posted, "POST /cgi-bin/x HTTP/1.0\r\n",
       "Connection: Keep-Alive\r\nContent-Length: 1234\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"post with tunnel flag", Request(HttpMethod::Post, 443, true, true, true),
       "POST https://relay1/cgi-bin/x HTTP/1.0\r\n",
       "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"authorizations", authorized, "GET https://relay1/cgi-bin/x HTTP/1.0\r\n",
       "Proxy-Connection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\nAuthorization: Basic c3U6c3A=\r\n"
       "Proxy-Authorization: Basic cHU6cHA=\r\n"},
      {"ipv6 through proxy", ipv6, "GET http://::1:8080/cgi-bin/x HTTP/1.0\r\n",
       "Proxy-Connection: Keep-Alive\r\nHost: ::1\r\nAccept: */*\r\n"},
  };
  for (const auto& c : cases) {
    FieldLines fields;
    EXPECT_EQ(Text(BuildRequestHead(c.request, fields)), c.line) << c.label;
    EXPECT_EQ(fields.lines, c.fields) << c.label;
  }
}

TEST(BuildRequestHead, CutsTheRequestLineAt8192Bytes) {
  const std::string path = "/" + std::string(9000, 'p');
  RequestHeadInput request = Request(HttpMethod::Get, 80, false, false, false);
  request.path = UText(path);
  FieldLines fields;
  const std::string line = Text(BuildRequestHead(request, fields));
  EXPECT_EQ(line.size(), kMaximumRequestLine);
  EXPECT_EQ(line, ("GET " + path).substr(0, kMaximumRequestLine));

  const std::string fitting = path.substr(0, 8192 - 4 - 11);  // exactly fits
  request.path = UText(fitting);
  EXPECT_EQ(Text(BuildRequestHead(request, fields)).size(), 8192u);
  EXPECT_EQ(Text(BuildRequestHead(request, fields)).substr(8192 - 11), " HTTP/1.0\r\n");
}

TEST(BuildRequestText, FormsAndLinesByteForByte) {
  RequestHeadInput put = Request(HttpMethod::Put, 52311, false, false, false);
  put.bodyLength = 5000000000ull;
  RequestHeadInput tunnel = Request(HttpMethod::Get, 443, false, true, true);
  tunnel.proxyAuthorization = UText("Basic cHU6cHA=");
  RequestHeadInput emptyPath = Request(HttpMethod::Get, 80, false, false, false);
  emptyPath.path = UText("");
  RequestHeadInput emptyAuthorization = Request(HttpMethod::Get, 80, false, false, false);
  emptyAuthorization.authorization = UText("");
  const struct {
    const char* label;
    RequestHeadInput request;
    const char* text;
  } cases[] = {
      {"direct", Request(HttpMethod::Get, 52311, false, false, false),
       "GET /cgi-bin/x HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay1:52311\r\nAccept: */*\r\n"},
      {"proxy", Request(HttpMethod::Get, 52311, false, true, false),
       "GET http://relay1:52311/cgi-bin/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: relay1:52311\r\n"
       "Accept: */*\r\n"},
      {"tunnel", tunnel,
       "CONNECT relay1:443 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: relay1:443\r\nAccept: */*\r\n"
       "Proxy-Authorization: Basic cHU6cHA=\r\n"},
      {"tls on 80", Request(HttpMethod::Get, 80, true, true, false),
       "GET https://relay1:80/cgi-bin/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: relay1:80\r\n"
       "Accept: */*\r\n"},
      {"tls on 443", Request(HttpMethod::Get, 443, true, false, false),
       "GET /cgi-bin/x HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"post with tunnel flag", Request(HttpMethod::Post, 443, true, true, true),
       "POST https://relay1/cgi-bin/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n"
       "Host: relay1\r\nAccept: */*\r\n"},
      {"put", put,
       "PUT /cgi-bin/x HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 5000000000\r\nHost: relay1:52311\r\n"
       "Accept: */*\r\n"},
      {"empty path", emptyPath, "GET  HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
      {"empty authorization", emptyAuthorization,
       "GET /cgi-bin/x HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: relay1\r\nAccept: */*\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(BuildRequestText(c.request)), c.text) << c.label;
}
