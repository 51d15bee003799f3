// Connection settings, their reconfiguration, and the process-wide tunnel settings.
#include "http/client/http_connection_settings.h"

#include "data/url/url_operations.h"

namespace {

// Written at start-up by the main thread before any request, read afterwards.
struct TunnelSettings {
  FileLocation certificateFile;
  bool redirectionActive = false;
  std::uint32_t sourcePort = 0;
  std::uint32_t destinationPort = 0;
};

TunnelSettings& Tunnel() {
  static TunnelSettings settings;
  return settings;
}

}  // namespace

HttpConnectionSettings::HttpConnectionSettings(UText proxyUser, UText proxyPassword, UText proxyText3,
                                               UText serverUser, UText serverPassword, UText proxyHost,
                                               std::uint16_t proxyPort, std::uint8_t authMode,
                                               std::uint8_t tlsVersionStep, AddressFamilyMode ipPreference)
    : proxyUser(proxyUser),
      proxyPassword(proxyPassword),
      proxyText3(proxyText3),
      serverUser(serverUser),
      serverPassword(serverPassword),
      proxyHost(proxyHost),
      proxyPort(proxyPort),
      authMode(authMode),
      tlsVersionStep(tlsVersionStep),
      ipPreference(ipPreference),
      authenticationSchemeText(UText("None")) {}

void HttpConnectionSettings::Configure(UText newProxyUser, UText newProxyPassword, UText newProxyText3,
                                       UText newServerUser, UText newServerPassword, UText newProxyHost,
                                       std::uint16_t newProxyPort, std::uint8_t newAuthMode,
                                       std::uint8_t newTlsVersionStep, AddressFamilyMode newIpPreference) {
  if (proxyUser == newProxyUser && proxyPassword == newProxyPassword && proxyText3 == newProxyText3 &&
      serverUser == newServerUser && serverPassword == newServerPassword && proxyHost == newProxyHost &&
      proxyPort == newProxyPort && authMode == newAuthMode && tlsVersionStep == newTlsVersionStep &&
      ipPreference == newIpPreference)
    return;
  proxyAuthorizationCache.Reset();
  proxyUser = newProxyUser;
  proxyPassword = newProxyPassword;
  proxyText3 = newProxyText3;
  serverUser = newServerUser;
  serverPassword = newServerPassword;
  proxyHost = newProxyHost;
  proxyPort = newProxyPort;
  authMode = newAuthMode;
  tlsVersionStep = newTlsVersionStep;
  ipPreference = newIpPreference;
}

void SetTunnelCertificateLocation(const FileLocation& location) { Tunnel().certificateFile = location; }

const FileLocation& TunnelCertificateFile() { return Tunnel().certificateFile; }

std::uint32_t SetTunnelRedirectionPorts(std::uint32_t sourcePort, std::uint32_t destinationPort) {
  TunnelSettings& tunnel = Tunnel();
  tunnel.redirectionActive = sourcePort != 0 && destinationPort != 0;
  tunnel.sourcePort = tunnel.redirectionActive ? sourcePort : 0;
  tunnel.destinationPort = tunnel.redirectionActive ? destinationPort : 0;
  return tunnel.sourcePort;
}

AutoUString<UTF8> ApplyTunnelRedirection(UText url) {
  const TunnelSettings& tunnel = Tunnel();
  if (!tunnel.redirectionActive) return AutoUString<UTF8>(url);
  return RewriteToHttpsPort(url, tunnel.sourcePort, tunnel.destinationPort);
}

HttpTransaction::HttpTransaction(UText url, const FileLocation& file)
    : url_(ApplyTunnelRedirection(url)),
      target_(std::make_unique<HttpRequestTarget>(HttpRequestTarget{url_, file})) {}

HttpClientSession::HttpClientSession(UText url)
    : url_(ApplyTunnelRedirection(url)),
      target_(std::make_unique<HttpRequestTarget>(HttpRequestTarget{url_, FileLocation()})) {}
