// HttpConnectionSettings: what every HTTP request of the agent carries: proxy and server
// credentials, the proxy, TLS options, the client's certificate bundle, the remembered proxy
// authorization, and the trust for servers outside the deployment. Also the process-wide
// tunnel settings (the tunnel certificate file and the port redirection) and the small
// request-target records of the exchanges.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/certificate_bundle.h"
#include "platform/files/file_location.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class HttpConnectionSettings {
 public:
  using Text = AutoUString<UTF8>;

  HttpConnectionSettings() : authenticationSchemeText(UText("None")) {}
  HttpConnectionSettings(UText proxyUser, UText proxyPassword, UText proxyText3, UText serverUser,
                         UText serverPassword, UText proxyHost, std::uint16_t proxyPort, std::uint8_t authMode,
                         std::uint8_t tlsVersionStep, AddressFamilyMode ipPreference);

  // Stores the ten values unless all equal the current ones; a change forgets the remembered
  // proxy authorization.
  void Configure(UText newProxyUser, UText newProxyPassword, UText newProxyText3, UText newServerUser,
                 UText newServerPassword, UText newProxyHost, std::uint16_t newProxyPort, std::uint8_t newAuthMode,
                 std::uint8_t newTlsVersionStep, AddressFamilyMode newIpPreference);

  // The CA bundle for servers outside the deployment and whether their certificates go
  // unchecked; a download job sets them on its own settings before its transfers.
  void SetDownloadTrust(const FileLocation& caBundle, bool skipVerification) {
    downloadTrustFile = caBundle;
    downloadSkipVerification = skipVerification;
  }
  // 0x0303 (TLS 1.2) plus the step.
  int MinimumTlsVersion() const { return 0x0303 + tlsVersionStep; }
  bool UsesProxy() const { return !proxyHost.IsEmpty(); }

  Text proxyUser;
  Text proxyPassword;
  // Stored and compared, not read by the exchange.
  Text proxyText3;
  Text serverUser;
  Text serverPassword;
  Text proxyHost;  // empty: no proxy
  std::uint16_t proxyPort = 0;
  std::uint8_t authMode = 0;  // 0 lets Basic challenges be answered
  std::uint8_t rememberProxyAuthorization = 0;
  std::uint8_t tlsVersionStep = 0;
  CertificateBundle certificates;
  AddressFamilyMode ipPreference = IPv4ThenIPv6;
  Text authenticationSchemeText;
  Text proxyAuthorizationCache;
  FileLocation downloadTrustFile;
  bool downloadSkipVerification = false;
  // Written by each request: the relay's certificate is the deployment's relay certificate for
  // the request's host (see TransferOutcome), whether or not the connection asked for
  // verification.
  bool relayVerified = false;
};

// The tunnel certificate file for TLS to the deployment's servers (empty when unset), and the
// tunnel redirection; set at start-up, read by the exchanges.
void SetTunnelCertificateLocation(const FileLocation& location);
const FileLocation& TunnelCertificateFile();
// Active only with both ports nonzero; answers the source port, or 0 (inactive).
std::uint32_t SetTunnelRedirectionPorts(std::uint32_t sourcePort, std::uint32_t destinationPort);
// While redirection is active, an "http" URL on the source port becomes "https" on the
// destination port; every other URL is returned as it is.
AutoUString<UTF8> ApplyTunnelRedirection(UText url);

// The URL of a request and the file of its response (empty for a session).
struct HttpRequestTarget {
  AutoUString<UTF8> url;
  FileLocation file;
};

// One download exchange: its URL after tunnel redirection and its target.
class HttpTransaction {
 public:
  HttpTransaction(UText url, const FileLocation& file);
  UText Url() const { return url_.AsUText(); }
  const HttpRequestTarget& Target() const { return *target_; }

 private:
  AutoUString<UTF8> url_;
  std::unique_ptr<HttpRequestTarget> target_;
};

// A request of the request paths: the same without a file.
class HttpClientSession {
 public:
  explicit HttpClientSession(UText url);
  UText Url() const { return url_.AsUText(); }
  const HttpRequestTarget& Target() const { return *target_; }

 private:
  AutoUString<UTF8> url_;
  std::unique_ptr<HttpRequestTarget> target_;
};
