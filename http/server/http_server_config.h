// HTTPServerConfig: what one HTTPS server is told by the code that builds it (port and
// addresses, limits, files, TLS, throttling, request log). The builder fills every field and
// keeps the record alive as long as the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/server/server_credentials.h"
#include "platform/files/file_location.h"

struct HTTPServerConfig {
  std::uint16_t listenPort = 0;
  // While this many connections are active no new one is accepted.
  std::uint32_t maxConnections = 0;
  // ';'-separated addresses (UTF-8); empty listens on every address.
  std::string bindAddress;
  std::int32_t maxRequestLineLength = 0;
  // Idle limits in microseconds.
  std::int64_t readTimeout = 0;
  std::int64_t writeTimeout = 0;
  // A new connection has its handshake and the head of its first request within this
  // (microseconds; 0, or more than the read timeout, leaves the read timeout), and no more
  // than `maxNewConnections` such connections are held at once (0 for no limit). When all are
  // held, the address holding most gives way to a newcomer from another (its oldest connection
  // is closed), and a newcomer from an address holding its share takes the place of its oldest
  // once that one has had a second, else it is closed; while no newcomer from an address holding
  // none would have a place, newcomers wait in the listen queue.
  // Connections that never speak take neither the connection limit nor the place of one that
  // does at another address.
  std::int64_t firstRequestTimeout = 0;
  std::uint32_t maxNewConnections = 0;
  // Connections of one address that may have a response under way or wait, kept alive, for
  // their next request (0 for no limit): a request beyond them is answered 503 and its
  // connection closed, so that the peers at one address cannot hold every connection however
  // steadily they read.
  std::uint32_t maxConnectionsPerAddress = 0;
  // Bytes per second a response must average over every window of `writeRateGrace`
  // (microseconds) from its start, or half the server's own throttle share when that is less;
  // a slower one is ended. 0 for no such rule: a reader that takes a byte now and then must not
  // hold a connection for the whole write timeout at every turn.
  std::uint32_t minimumWriteRate = 0;
  std::int64_t writeRateGrace = 0;
  FileLocation documentRoot;
  // "ContentTypeHeaders.txt", whose lines add extensions to the built-in content types (made
  // from them when missing); empty: the built-in types only.
  FileLocation contentTypeHeadersFile;
  // KiB per second, 0 for none.
  std::uint32_t throttleKBPS = 0;
  // TLS with the certificate of the two files, or of `credentials` when the certificate file
  // does not exist.
  bool useCertificate = false;
  bool tls13Minimum = false;
  // A connection whose first byte starts an HTTP method is served without TLS; without
  // `useCertificate` the server makes a self-signed certificate so that TLS is offered too.
  bool acceptPlainHTTP = false;
  std::string cipherList;
  FileLocation SSLCertificateFilePath;
  FileLocation SSLPrivateKeyFilePath;
  bool sendBackChannel = false;
  std::uint32_t dynamicMaxKBPS = 0;
  std::uint32_t dynamicMinKBPS = 0;
  double dynamicFraction = 0;
  ServerCredentials credentials;
  std::optional<FileLocation> requestLogFolder;
  // 0 keeps every day's log.
  std::uint32_t requestLogDays = 0;
  bool useKeepAlive = false;
  // Requests no handler takes are served from the document root.
  bool serveFiles = false;
  // Concurrent file responses, 0 for no limit.
  std::uint32_t maxFileResponses = 0;
  bool securityHeaders = false;
  // Clients must show a certificate (any chain passes the handshake) and may send the
  // custom-CA extension.
  bool requestClientCertificate = false;
};
