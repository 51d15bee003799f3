// The routes relay traffic may take (through a proxy "host:port", or direct, written ":..."),
// with the one under the cursor in use, and the HTTP connection settings made from it. Relay
// selection fills the list; an empty list is the direct route. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "http/client/http_connection_settings.h"
#include "platform/net/ip_address.h"

class RelayRouteList {
 public:
  void Clear() {
    routes_.clear();
    cursor_ = 0;
  }
  // Whether the list was built for the current target; a new target builds it again.
  bool IsBuilt() const { return built_; }
  void SetBuilt(bool built) { built_ = built; }
  void Add(std::string route) { routes_.push_back(std::move(route)); }
  bool IsEmpty() const { return routes_.empty(); }
  std::size_t Size() const { return routes_.size(); }
  // Moves to the next route; false (and the cursor at the first) past the last.
  bool Advance();
  void Rewind() { cursor_ = 0; }
  std::size_t Cursor() const { return cursor_; }
  // The route under the cursor; "" for an empty list.
  const std::string& Current() const;
  const std::vector<std::string>& Routes() const { return routes_; }

 private:
  std::vector<std::string> routes_;
  std::size_t cursor_ = 0;
  bool built_ = false;
};

// The agent's route list.
RelayRouteList& TheRelayRouteList();

// The proxy host and port of a route text: a direct route (":...") or "" gives no host and 0.
struct RouteProxy {
  std::string host;
  std::uint16_t port = 0;
};
RouteProxy ParseRouteProxy(const std::string& route);

// The settings for relay traffic: with `direct` no proxy at all; otherwise the proxy of the
// route under the cursor with the proxy credentials and authentication mode of the proxy
// settings. Both carry the IP communications mode.
HttpConnectionSettings MakeClientHttpConnectionSettings(bool direct);
// The settings of a registration again through the relay of the stored selection: the proxy
// the last successful registration went through (the stored automatic proxy; none when it went
// direct), with the proxy credentials and authentication mode, before any route list is built.
HttpConnectionSettings MakeStoredProxyConnectionSettings();
// The settings of the agent's own fetches and posts through the current relay: the proxy the
// last registration went through, with the proxy settings read afresh, and the client's
// certificate.
HttpConnectionSettings MakeClientRelayConnectionSettings();

// The IP communications mode of the client settings, read once for the life of the process.
AddressFamilyMode CachedIPCommunicationsMode();
