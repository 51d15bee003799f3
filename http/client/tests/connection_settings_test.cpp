// Reconfiguring connection settings, and the tunnel redirection of request URLs.
#include <gtest/gtest.h>

#include <string>

#include "http/client/http_connection_settings.h"

namespace {

std::string Text(UText text) { return std::string(text.begin, text.Length()); }

HttpConnectionSettings Proxied() {
  return HttpConnectionSettings(UText("pu"), UText("pp"), UText("p3"), UText("su"), UText("sp"), UText("proxy"), 8080,
                                0, 1, IPv4ThenIPv6);
}

// Restores the inactive redirection the other tests expect.
struct RedirectionScope {
  RedirectionScope(std::uint32_t from, std::uint32_t to) { SetTunnelRedirectionPorts(from, to); }
  ~RedirectionScope() { SetTunnelRedirectionPorts(0, 0); }
};

}  // namespace

TEST(HttpConnectionSettings, StartsWithNoSchemeAndNoRememberedAuthorization) {
  const HttpConnectionSettings empty;
  EXPECT_EQ(Text(empty.authenticationSchemeText.AsUText()), "None");
  EXPECT_FALSE(empty.UsesProxy());
  EXPECT_TRUE(empty.certificates.IsEmpty());
  const HttpConnectionSettings proxied = Proxied();
  EXPECT_EQ(Text(proxied.authenticationSchemeText.AsUText()), "None");
  EXPECT_EQ(proxied.rememberProxyAuthorization, 0);
  EXPECT_EQ(proxied.MinimumTlsVersion(), 0x0304);
  EXPECT_TRUE(proxied.UsesProxy());
}

TEST(HttpConnectionSettings, ConfigureKeepsTheCacheOnlyForEqualValues) {
  HttpConnectionSettings settings = Proxied();
  settings.proxyAuthorizationCache = UText("Basic cHU6cHA=");
  settings.Configure(UText("pu"), UText("pp"), UText("p3"), UText("su"), UText("sp"), UText("proxy"), 8080, 0, 1,
                     IPv4ThenIPv6);
  EXPECT_EQ(Text(settings.proxyAuthorizationCache.AsUText()), "Basic cHU6cHA=");

  settings.Configure(UText("pu"), UText("pp"), UText("p3"), UText("su"), UText("sp"), UText("proxy"), 3128, 0, 1,
                     IPv4ThenIPv6);
  EXPECT_TRUE(settings.proxyAuthorizationCache.IsEmpty());
  EXPECT_EQ(settings.proxyPort, 3128);

  settings.proxyAuthorizationCache = UText("Basic x");
  settings.Configure(UText("pu"), UText("pp"), UText("P3"), UText("su"), UText("sp"), UText("proxy"), 3128, 0, 1,
                     IPv4ThenIPv6);
  EXPECT_TRUE(settings.proxyAuthorizationCache.IsEmpty());  // texts compare exactly
  EXPECT_EQ(Text(settings.proxyText3.AsUText()), "P3");
}

TEST(TunnelRedirection, MovesHttpOnTheSourcePortOnly) {
  EXPECT_EQ(SetTunnelRedirectionPorts(80, 0), 0u);
  EXPECT_EQ(Text(ApplyTunnelRedirection(UText("http://relay:80/x")).AsUText()), "http://relay:80/x");

  const RedirectionScope active(80, 443);
  EXPECT_EQ(SetTunnelRedirectionPorts(80, 443), 80u);
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://relay:80/cgi-bin/x?q=1", "https://relay:443/cgi-bin/x?q=1"},
      {"Http://relay:80/", "https://relay:443/"},
      {"http://relay/cgi-bin/x", "http://relay/cgi-bin/x"},
      {"http://relay:52311/x", "http://relay:52311/x"},
      {"https://relay:80/x", "https://relay:80/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(ApplyTunnelRedirection(UText(c.url)).AsUText()), c.expected) << c.url;

  const HttpTransaction transaction(UText("http://relay:80/file"), FileLocation("/tmp/out"));
  EXPECT_EQ(Text(transaction.Url()), "https://relay:443/file");
  EXPECT_EQ(transaction.Target().file.Text(), "/tmp/out");
  const HttpClientSession session(UText("http://relay:80/q"));
  EXPECT_EQ(Text(session.Url()), "https://relay:443/q");
  EXPECT_TRUE(session.Target().file.IsEmpty());
}

TEST(HttpConnectionSettings, DownloadTrustTravelsWithTheSettings) {
  HttpConnectionSettings first, second;
  first.SetDownloadTrust(FileLocation("/tmp/bundle-a"), false);
  second.SetDownloadTrust(FileLocation(), true);
  EXPECT_EQ(first.downloadTrustFile.Text(), "/tmp/bundle-a");
  EXPECT_FALSE(first.downloadSkipVerification);
  EXPECT_TRUE(second.downloadTrustFile.IsEmpty());
  EXPECT_TRUE(second.downloadSkipVerification);
}
