// What the tests of document-root files and of the dispatcher share: a server on a loopback
// listener whose responses the test pumps itself, requests over socket pairs whose client end
// the test reads, and the answer cut into status, headers and body.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/server/http_route_table.h"
#include "http/server/http_server.h"
#include "http/server/tests/server_test_support.h"
#include "platform/threads/event.h"
#include "relevance/datetime/date_time.h"

namespace ServerTest {

struct ParsedResponse {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  bool complete = false;
};

// Status, headers (names as sent) and the body after the blank line.
inline ParsedResponse ParseResponse(const std::string& bytes) {
  ParsedResponse parsed;
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos || bytes.size() < 12) return parsed;
  parsed.status = std::stoi(bytes.substr(9, 3));
  std::size_t at = bytes.find("\r\n") + 2;
  while (at < end) {
    const std::size_t lineEnd = bytes.find("\r\n", at);
    const std::string line = bytes.substr(at, lineEnd - at);
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) parsed.headers[line.substr(0, colon)] = line.substr(colon + 2);
    at = lineEnd + 2;
  }
  parsed.body = bytes.substr(end + 4);
  const auto length = parsed.headers.find("Content-Length");
  parsed.complete = length != parsed.headers.end() && parsed.body.size() == std::stoull(length->second);
  return parsed;
}

// The client end of a request the test put together by hand.
struct PairClient {
  int descriptor = -1;
  std::string received;
  ~PairClient() {
    if (descriptor != -1) ::close(descriptor);
  }
  void ReadAvailable() {
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  }
  ParsedResponse Response() const { return ParseResponse(received); }
};

struct ServerUnderTest {
  explicit ServerUnderTest(HTTPServerConfig& config) : configuration(config) {
    configuration.listenPort = 0;
    listeners.push_back(std::make_unique<ListeningSocket>());
    OpenListeningSocket(*listeners.back(), IPAddress::V4(127, 0, 0, 1), configuration);
    port = BoundPort(listeners.back()->descriptor);
    server = std::make_unique<HTTPServer>(configuration, routes, stop, &listeners);
  }

  // A request as the reading side would have left it, on a socket pair.
  std::shared_ptr<HTTPRequestParameters> Request(PairClient& client, HTTPMethod method, const std::string& url,
                                                 std::initializer_list<std::pair<const char*, std::string>> headers = {}) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    SetNonBlocking(ends[0]);
    client.descriptor = ends[1];
    auto request = std::make_shared<HTTPRequestParameters>();
    request->socket = ConnectionSocket(ends[0], SharedSSLContext(), IPAddress::V4(127, 0, 0, 1), false);
    request->peer = IPAddress::V4(127, 0, 0, 1);
    request->method = method;
    request->url = url;
    for (const auto& [name, value] : headers) request->headers.Add(UText(name), UText(value));
    return request;
  }

  // Runs the writers until `done` or none is left (at most ~10 s).
  template <typename Done>
  void Pump(std::vector<PairClient*> clients, Done done) {
    ResponseWriters& writers = server->Writers();
    for (int pass = 0; pass < 1000; ++pass) {
      for (PairClient* client : clients) client->ReadAvailable();
      if (done() || writers.Count() == 0) break;
      SocketSet set;
      writers.PrepareWriters(set);
      set.Wait(10000);
      writers.PumpWriters(set, WallClockMicroseconds());
    }
    for (PairClient* client : clients) client->ReadAvailable();
  }
  void PumpAll(std::vector<PairClient*> clients) {
    Pump(clients, [] { return false; });
  }

  RecordingLogger logger;
  HTTPServerConfig& configuration;
  ListeningSockets listeners;
  std::uint16_t port = 0;
  HTTPRouteTable routes;
  Event stop;
  std::unique_ptr<HTTPServer> server;
};

}  // namespace ServerTest
