#include "agent/registration/relay_routes.h"

#include <charconv>

#include "agent/core/proxy_settings.h"
#include "crypto/client/client_authentication.h"

bool RelayRouteList::Advance() {
  if (cursor_ + 1 < routes_.size()) {
    ++cursor_;
    return true;
  }
  cursor_ = 0;
  return false;
}

const std::string& RelayRouteList::Current() const {
  static const std::string none;
  return cursor_ < routes_.size() ? routes_[cursor_] : none;
}

RelayRouteList& TheRelayRouteList() {
  static RelayRouteList list;
  return list;
}

RouteProxy ParseRouteProxy(const std::string& route) {
  RouteProxy proxy;
  if (route.empty() || route.front() == ':') return proxy;
  // The port follows the last ":" outside brackets.
  const auto close = route.rfind(']');
  const auto colon = route.rfind(':');
  if (colon == std::string::npos || (close != std::string::npos && colon < close)) {
    proxy.host = route;
    return proxy;
  }
  proxy.host = route.substr(0, colon);
  unsigned port = 0;
  const char* first = route.data() + colon + 1;
  const char* last = route.data() + route.size();
  const auto [end, error] = std::from_chars(first, last, port);
  if (error == std::errc() && end == last && port <= 65535) proxy.port = static_cast<std::uint16_t>(port);
  return proxy;
}

HttpConnectionSettings MakeClientHttpConnectionSettings(bool direct) {
  const AddressFamilyMode mode = CachedIPCommunicationsMode();
  if (direct) return HttpConnectionSettings(UText(), UText(), UText(), UText(), UText(), UText(), 0, 0, 0, mode);
  const RouteProxy proxy = ParseRouteProxy(TheRelayRouteList().Current());
  return HttpConnectionSettings(UText(ProxySettings::GetUser()), UText(ProxySettings::GetPassword()),
                                UText(ProxySettings::GetExtraCredential()), UText(), UText(), UText(proxy.host),
                                proxy.port, static_cast<std::uint8_t>(ProxySettings::GetAuthMode()), 0, mode);
}

HttpConnectionSettings MakeStoredProxyConnectionSettings() {
  return HttpConnectionSettings(UText(ProxySettings::GetUser()), UText(ProxySettings::GetPassword()),
                                UText(ProxySettings::GetExtraCredential()), UText(), UText(),
                                UText(AutoProxy::GetServer()), AutoProxy::GetPort(),
                                static_cast<std::uint8_t>(ProxySettings::GetAuthMode()), 0, CachedIPCommunicationsMode());
}

HttpConnectionSettings MakeClientRelayConnectionSettings() {
  ProxySettings::Refresh();
  // The way the last registration reached the relay: a start that registers again with the
  // stored relay builds no route list, and its posts must still take the proxy.
  HttpConnectionSettings settings = MakeStoredProxyConnectionSettings();
  settings.certificates = GetClientAuthenticationMaterial();
  return settings;
}

AddressFamilyMode CachedIPCommunicationsMode() {
  static const AddressFamilyMode mode = ProxySettings::GetIPCommunicationsMode();
  return mode;
}
