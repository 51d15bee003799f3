/*
 * Covers composing URLs from parts and the conversions next to it. A URLBuilder is filled from a
 * parsed text or by its setters, and Compose writes the result; the path and query encoders start
 * from a builder's component, collect additions and hand them back through Commit. The later tests
 * replace schemes and turn file locations into file URLs and back, including the path segments
 * that must be refused.
 */
#include "data/url/url_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "data/url/url_file_location.h"

namespace {

std::string S(const AutoUString<UTF8>& text) { return std::string(text.AsUText().View()); }
std::string S(UText text) { return std::string(text.View()); }

TEST(URLBuilder, RebuildsParsedURLs) {
  // Dot segments are resolved, and ".." at the root stays at the root. An empty query loses its
  // "?" while an empty fragment keeps its "#". An opaque text such as "s:x?y#z" comes back as it
  // was.
  struct Case {
    const char* url;
    const char* composed;
  } cases[] = {
      {"s://u@h:8080/a/./b/../c?x=1#f", "s://u@h:8080/a/c?x=1#f"},
      {"s:x?y#z", "s:x?y#z"},
      {"s://h/p?", "s://h/p"},
      {"s://h/p#", "s://h/p#"},
      {"s://h", "s://h"},
      {"//h/p", "//h/p"},
      {"s://[::1]:52311/", "s://[::1]:52311/"},
      {"rel/a?q", "rel/a?q"},
      {"s://h/../a", "s://h/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(URLBuilder(UText(c.url)).Compose()), c.composed) << c.url;
  // The port is checked while the builder takes the URL over, so the constructor itself raises.
  EXPECT_THROW(URLBuilder(UText("s://h:99999/")), InvalidPortNumber);
}

TEST(URLBuilder, Components) {
  URLBuilder builder;
  builder.SetScheme("s");
  builder.SetHost("h");
  EXPECT_EQ(S(builder.Compose()), "s://h");
  // An empty path differs from one that was not set: after an authority it is composed as "/".
  builder.SetPath("");
  EXPECT_EQ(S(builder.Compose()), "s://h/");
  // A host with colons gets brackets, as its colons would otherwise run into the one before the
  // port. A host already bracketed is kept as given.
  builder.SetHost("::1");
  builder.SetPort(52311);
  EXPECT_EQ(S(builder.Compose()), "s://[::1]:52311/");
  builder.SetHost("[::1]");
  EXPECT_EQ(S(*builder.Host()), "[::1]");

  // User info and port have no place without a host, so Compose leaves them out and writes the
  // path alone.
  URLBuilder noHost;
  noHost.SetUserInfo("u");
  noHost.SetPort(1);
  noHost.SetPath("/p");
  EXPECT_EQ(S(noHost.Compose()), "/p");

  // A URL read as opaque is composed from its opaque part, and a path set later does not show.
  URLBuilder opaque(UText("s:x?y#z"));
  opaque.SetPath("/ignored");
  EXPECT_EQ(S(opaque.Compose()), "s:x?y#z");

  // A colon in the first segment of a relative path would make "a" read as a scheme, so Compose
  // escapes it. The stored path keeps the plain colon, as the check after the failed call shows.
  URLBuilder relative;
  relative.SetPath("a:b/c");
  EXPECT_EQ(S(relative.Compose()), "a%3ab/c");

  // The refused text leaves the earlier path in place.
  EXPECT_THROW(relative.SetPathText("/caf\xC3\xA9"), URLPathNonAscii);
  EXPECT_EQ(S(*relative.Path()), "a:b/c");
  relative.SetPathText("");
  EXPECT_TRUE(relative.Path()->IsEmpty());

  URLBuilder encoded;
  encoded.SetHost("h");
  encoded.SetUserInfoEncoded("a b:c");
  // "/" and "?" may stand in a query, but "#" would start the fragment and becomes %23.
  encoded.SetQueryEncoded("q=a b/?#");
  encoded.SetFragmentEncoded("f g");
  EXPECT_EQ(S(encoded.Compose()), "//a%20b:c@h?q=a%20b/?%23#f%20g");
  // Takes host and user info away together.
  encoded.ClearAuthority();
  encoded.ClearQuery();
  EXPECT_EQ(S(encoded.Compose()), "#f%20g");
  encoded.Clear();
  EXPECT_TRUE(encoded.Compose().IsEmpty());
}

TEST(URLBuilder, SetAuthority) {
  URLBuilder builder;
  builder.SetAuthority("user:pw@[fe80::1]:99");
  EXPECT_EQ(S(*builder.UserInfo()), "user:pw");
  EXPECT_EQ(S(*builder.Host()), "[fe80::1]");
  EXPECT_EQ(*builder.Port(), 99u);
  // A port that is not a number is dropped without an error, and the 99 from the call before does
  // not survive.
  builder.SetAuthority("h:abc");
  EXPECT_FALSE(builder.UserInfo());
  EXPECT_EQ(S(*builder.Host()), "h");
  EXPECT_FALSE(builder.Port());
  builder.SetAuthority("h:");
  EXPECT_EQ(S(*builder.Host()), "h");
  EXPECT_FALSE(builder.Port());
  // Without "]" the port colon is the first one after "[".
  builder.SetAuthority("[::1");
  EXPECT_EQ(S(*builder.Host()), "[");
  EXPECT_FALSE(builder.Port());
  // Unlike the failed SetPathText above, this failure leaves host and port unset, not at their
  // earlier values.
  EXPECT_THROW(builder.SetAuthority("\xC3\xA9@h:1"), URLEncodedDataNonAscii);
  EXPECT_FALSE(builder.Host());
  EXPECT_FALSE(builder.Port());
}

TEST(URLPathEncoder, Segments) {
  URLPathEncoder path;
  // A "/" inside a segment is data and becomes %2f. The first segment of an empty relative path
  // gets no slash before it; later ones do.
  path.AppendSegment("a/b");
  EXPECT_EQ(S(path.Text()), "a%2fb");
  URLPathEncoder absolute(UText("/x"));
  absolute.AppendSegment("a/b");
  EXPECT_EQ(S(absolute.Text()), "/x/a%2fb");
  // The ";" between name and parameter stays plain, while the "?" in the name is escaped.
  absolute.AppendSegmentWithParameter("n?", "v w");
  EXPECT_EQ(S(absolute.Text()), "/x/a%2fb/n%3f;v%20w");
  absolute.AppendPath("/p/q");
  EXPECT_EQ(S(absolute.Text()), "/x/a%2fb/n%3f;v%20w/p/q");
  absolute.StripLeadingSlash();
  EXPECT_EQ(S(absolute.Text()), "x/a%2fb/n%3f;v%20w/p/q");
  absolute.Clear();
  absolute.MakeAbsolute();
  EXPECT_EQ(S(absolute.Text()), "/");
  // "%" belongs to the path set and passes through unchanged.
  absolute.AppendSegment("100%");
  EXPECT_EQ(S(absolute.Text()), "/100%");
  URLPathEncoder empty;
  empty.AppendPath("/p");
  EXPECT_EQ(S(empty.Text()), "/p");
  // An encoder made without a builder has nowhere to write its text.
  EXPECT_THROW(empty.Commit(), URLEncoderNotBound);

  URLBuilder builder(UText("s://h/base"));
  // Starts with the builder's "/base"; the builder composes the longer path once Commit has
  // written it back.
  URLPathEncoder bound = builder.PathEncoder();
  bound.AppendSegment("a b");
  EXPECT_EQ(S(bound.Commit().Compose()), "s://h/base/a%20b");
}

TEST(URLQueryEncoder, FormEncoding) {
  URLBuilder builder(UText("s://h/p?x=1"));
  URLQueryEncoder query = builder.QueryEncoder();
  // In form coding a space becomes "+", so a real "+" has to be escaped, as do the "&" and "="
  // that separate pairs.
  EXPECT_EQ(S(query.EncodeFormValue("a b&c=d+e")), "a+b%26c%3dd%2be");
  query.AppendPair("name", query.EncodeFormValue("a b").AsUText());
  query.AppendItem("flag");
  // Raw text is added without the "&" that AppendPair and AppendItem put first.
  query.AppendRaw(";raw");
  EXPECT_EQ(S(query.Text()), "x=1&name=a+b&flag;raw");
  EXPECT_EQ(S(query.Commit().Compose()), "s://h/p?x=1&name=a+b&flag;raw");
  URLQueryEncoder fresh;
  EXPECT_TRUE(fresh.IsEmpty());
  // With nothing before it a separator adds nothing, so the result is "a=1" and not "&a=1".
  fresh.AddSeparator();
  fresh.AppendPair("a", "1");
  EXPECT_EQ(S(fresh.Text()), "a=1");
}

TEST(URLBuilder, SchemeReplacement) {
  EXPECT_EQ(S(URLWithHTTPScheme("https://h:1/p?q")), "http://h:1/p?q");
  EXPECT_EQ(S(URLWithHTTPSSchemeIf("http://h/p", true)), "https://h/p");
  // With the condition false the text is returned as given, even when it is no URL.
  EXPECT_EQ(S(URLWithHTTPSSchemeIf("not a URL/./%", false)), "not a URL/./%");
}

TEST(FileURLs, FromLocationAndBack) {
  EXPECT_EQ(S(URLInfo::FromFileLocation(FileLocation("/var/tmp/a b"))), "file:///var/tmp/a%20b");
  // Doubled and trailing slashes vanish, so one location gives one URL however it was typed.
  EXPECT_EQ(S(URLInfo::FromFileLocation(FileLocation("/var//tmp/dir/"))), "file:///var/tmp/dir");
  EXPECT_EQ(S(URLInfo::FromFileLocation(FileLocation("/x/50%;?#"))), "file:///x/50%;%3f%23");

  EXPECT_EQ(URLPathToFileLocation(URLInfo(UText("file:///a/b%20c"))).Text(), "/a/b c");
  EXPECT_EQ(URLPathToFileLocation(URLInfo(UText("file:///"))).Text(), "/");
  EXPECT_EQ(URLPathToFileLocation(URLInfo(UText("file:///a;p"))).Text(), "/a;p");
  EXPECT_THROW(URLPathToFileLocation(URLInfo(UText("file://h"))), NoPathError);
}

// A decoded segment may not step out of its folder or smuggle in a separator.
TEST(FileURLs, SegmentsThatWouldNameAnotherPlaceAreRefused) {
  // The check is made on the decoded segment: "%2e%2e" becomes "..", "a%2fb" gains a separator and
  // "a%00b" a null byte.
  for (const char* url : {"file:///srv/%2e%2e/etc/passwd", "file:///srv/../etc", "file:///srv/./x", "file:///a%2fb",
                          "file:///a%00b", "file:///srv/%2E"})
    EXPECT_THROW(URLPathToFileLocation(URLInfo(UText(url))), IllegalFileName) << url;
  // Segments that merely begin with dots are ordinary names and pass.
  EXPECT_EQ(URLPathToFileLocation(URLInfo(UText("file:///srv/...x/%2e%2ea"))).Text(), "/srv/...x/..a");
}

}  // namespace
