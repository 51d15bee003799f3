#include "settings/client_folders.h"

#include "data/url/url_errors.h"
#include "settings/site_urls.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/tests/process_root.h"

TEST(ClientFolders, DefaultFoldersLieUnderTheRootInUse) {
  EXPECT_EQ(DefaultStorageLocation().Text(), ProcessRoot() + "/var/opt/TVKClient");
  EXPECT_EQ(DefaultLibLocation().Text(), ProcessRoot() + "/opt/TVKClient/TVKLib");
}

TEST(ClientFolders, MastheadLocationsAreFixedAtTheirFirstUse) {
  // Each case runs in a child of its own, so that the first use happens there.
  EXPECT_EXIT(
      {
        ::unsetenv("TVKClientActionMastheadPath");
        const std::string expected = ProcessRoot() + "/etc/opt/TVKClient/vuzazuvede.kvmh";
        const bool ok = GetActionMastheadLocation().Text() == expected &&
                        GetActionMastheadBackupPath().Text() == expected + ".bak1024";
        ::setenv("TVKClientActionMastheadPath", "/elsewhere", 1);
        std::exit(ok && GetActionMastheadLocation().Text() == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::setenv("TVKClientActionMastheadPath", "", 1);
        std::exit(GetActionMastheadLocation().IsEmpty() && GetActionMastheadBackupPath().Text() == ".bak1024" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ClientFolders, SiteNames) {
  EXPECT_EQ(VuzazuVedeName(), "vuzazuvede");
  EXPECT_EQ(MailboxSiteName(0), "mailboxsite0");
  EXPECT_EQ(MailboxSiteName(18446744073709551615ull), "mailboxsite18446744073709551615");
  EXPECT_EQ(OperatorSiteName(4294967295u), "opsite4294967295");
  EXPECT_EQ(OperatorSiteName(3), "opsite3");
}

TEST(SiteURLs, SiblingReplacesTheLastPathComponent) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://relay.example:52311/cgi-bin/bfgather.exe/vuzazuvede",
       "http://relay.example:52311/cgi-bin/bfgather.exe/opsite3"},
      {"http://relay.example/vuzazuvede?x=1#frag", "http://relay.example/opsite3"},
      {"https://user@relay.example:8443/a/b/c", "https://user@relay.example:8443/a/b/opsite3"},
  };
  for (const Case& c : cases) EXPECT_EQ(OperatorSiteURL(c.url, 3), c.expected) << c.url;
  EXPECT_EQ(MailboxSiteURL("http://relay.example/sites/vuzazuvede", 42), "http://relay.example/sites/mailboxsite42");
  EXPECT_THROW(SiblingSiteURL("http://relay.example", "x"), NoPathError);
}
