// The listening sockets of an HTTPS server: one per configured address, opened with their log
// lines and retried every 30 seconds while none can be opened, and the acceptance of one
// connection from them.
#pragma once

#include <memory>
#include <vector>

#include "http/server/connection_socket.h"
#include "http/server/http_server_config.h"
#include "http/server/server_tls_context.h"
#include "platform/net/ip_address.h"

class Event;

struct ListeningSocket {
  ListeningSocket() = default;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  // Closes the descriptor; a failing close is ignored.
  ~ListeningSocket();

  int descriptor = -1;
  const HTTPServerConfig* configuration = nullptr;
};

using ListeningSockets = std::vector<std::unique_ptr<ListeningSocket>>;

// A non-blocking socket bound to the address and the configured port, listening. An IPv4
// address goes to a dual-stack socket in its mapped form when IPv6 is available; the IPv6
// wildcard serves IPv4 clients too, every other IPv6 address only IPv6 ones.
void OpenListeningSocket(ListeningSocket& listener, const IPAddress& address, const HTTPServerConfig& configuration);
// Appends a listener for every usable configured address. False when `stop` was set before
// any could be opened.
bool OpenListeningSockets(const HTTPServerConfig& configuration, Event& stop, ListeningSockets& listeners);
// One pending connection, non-blocking, with a share of `context` (may be empty) and the
// configuration's plain-HTTP detection.
ConnectionSocket AcceptConnection(const ListeningSocket& listener, const SharedSSLContext& context);
