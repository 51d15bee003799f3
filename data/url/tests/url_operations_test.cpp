// Moving an http URL from its plain port to the secure one, checked against python3's
// urllib.parse reading of the result.
#include <gtest/gtest.h>

#include <string>

#include "data/url/url_operations.h"
#include "testsupport/peer.h"

namespace {

std::string Text(const AutoUString<UTF8>& text) { return std::string(text.begin(), text.Size()); }

// scheme, userinfo, host, port, path, query and fragment as urllib.parse reads them.
std::string PythonParts(const std::string& url) {
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
      "python3 -c \"import sys, urllib.parse as p; u=p.urlsplit(sys.stdin.read()); "
      "print(u.scheme, u.username, u.password, u.hostname, u.port, u.path, u.query, u.fragment)\"",
      url));
}

}  // namespace

TEST(RewriteToHttpsPort, RewritesOnlyHttpOnThePlainPort) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://relay1:80/cgi-bin/x?a=1#top", "https://relay1:443/cgi-bin/x?a=1#top"},
      {"HTTP://u:p@relay1:80/data", "https://u:p@relay1:443/data"},
      {"http://[::1]:80/x", "https://[::1]:443/x"},
      {"http://relay1/cgi-bin/x", "http://relay1/cgi-bin/x"},
      {"https://relay1:80/x", "https://relay1:80/x"},
      {"http://relay1:8080/x", "http://relay1:8080/x"},
      {"relay1:80/x", "relay1:80/x"},
      // A port that is no number, or none at all, is no plain port.
      {"http://relay1:8o/x", "http://relay1:8o/x"},
      {"http://relay1:/x", "http://relay1:/x"},
      {"http://relay1:99999/x", "http://relay1:99999/x"},
  };
  for (const auto& c : cases) {
    const std::string result = Text(RewriteToHttpsPort(UText(c.url), 80, 443));
    EXPECT_EQ(result, c.expected) << c.url;
  }
  // Every component but scheme and port is what it was.
  const std::string before = PythonParts("http://u:p@relay1:80/a%20b/c?q=1&r=2#frag");
  const std::string after = PythonParts(Text(RewriteToHttpsPort(UText("http://u:p@relay1:80/a%20b/c?q=1&r=2#frag"), 80, 443)));
  EXPECT_EQ(before, "http u p relay1 80 /a%20b/c q=1&r=2 frag");
  EXPECT_EQ(after, "https u p relay1 443 /a%20b/c q=1&r=2 frag");
}

TEST(URLLastPathComponent, DecodesTheTextAfterTheLastSlash) {
  const char* urls[] = {
      "http://relay:52311/files/a%20b.txt",
      "http://relay/dir/",
      "http://relay/single",
      "https://u@relay/a/b/c%2Fd?x=1#frag",
      "file:///var/tmp/name%C3%A9",
      "relative/path/last",
  };
  for (const char* url : urls) {
    const std::string python = TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin(
        "python3 -c \"import sys, urllib.parse as p; print(p.unquote(p.urlsplit(sys.stdin.read()).path.rsplit('/', 1)[-1]))\"",
        url));
    EXPECT_EQ(Text(URLTextLastPathComponent(UText(url))), python) << url;
  }
  EXPECT_THROW(URLTextLastPathComponent(UText("http://relay")), URLHasNoLastComponent);
  EXPECT_THROW(URLTextLastPathComponent(UText("mailto:")), URLHasNoLastComponent);
}

TEST(URLPathInEncoding, SpellsEachPathSegmentInTheCharacterSet) {
  const IANANamedTextEncoding latin1("ISO-8859-1");
  const IANANamedTextEncoding utf8("UTF-8");
  const struct {
    const char* url;
    const IANANamedTextEncoding& encoding;
    const char* expected;
  } cases[] = {
      {"file:///tmp/logs/caf%C3%A9.txt", latin1, "file:///tmp/logs/caf%e9.txt"},
      {"file:///tmp/logs/caf%C3%A9.txt", utf8, "file:///tmp/logs/caf%c3%a9.txt"},
      // Only the unreserved characters stay as they are; escapes are written as the encoder writes them.
      {"file:///a+b/c(1)@x:y.txt", utf8, "file:///a%2bb/c%281%29%40x%3ay.txt"},
      {"file:///plain/name_1-2.~x", latin1, "file:///plain/name_1-2.~x"},
      // A character Latin-1 lacks is substituted.
      {"file:///tmp/%E2%82%AC.txt", latin1, "file:///tmp/%3f.txt"},
      // Around the path nothing changes; an empty segment stays.
      {"http://host:80/d%C3%A9j%C3%A0//x?q=%C3%A9#f", latin1, "http://host:80/d%e9j%e0//x?q=%C3%A9#f"},
      {"file:", latin1, "file:"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(URLPathInEncoding(UText(c.url), c.encoding).AsUText().View()), c.expected) << c.url;
}
