/*
 * Tests how URLInfo splits a URL text into components and how it compares two such texts. The
 * parts are views into the text handed in, so that text has to outlive the object. Presence is
 * asked with the Has methods, since reading an absent component raises an error of its own type.
 * The second half checks Compare and Less against each other, because a map keyed by URLs relies
 * on both giving the same answer.
 */
#include "data/url/url_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "data/url/url_text.h"

namespace {

std::string S(UText text) { return std::string(text.View()); }

TEST(URLInfo, AllComponents) {
  // Held in a named string because the URLInfo below points into it.
  const std::string text = "s://user:pw@h:8080/a/b?x=1#top";
  URLInfo url{UText(text)};
  EXPECT_EQ(S(url.Scheme()), "s");
  EXPECT_EQ(S(url.Authority()), "user:pw@h:8080");
  EXPECT_EQ(S(url.UserInfo()), "user:pw");
  EXPECT_EQ(S(url.Host()), "h");
  EXPECT_EQ(url.Port(), 8080u);
  EXPECT_EQ(S(url.Path()), "/a/b");
  EXPECT_EQ(S(url.Query()), "x=1");
  EXPECT_EQ(S(url.Fragment()), "top");
  EXPECT_EQ(S(url.WithoutFragment()), "s://user:pw@h:8080/a/b?x=1");
  // Ends before the "#": the fragment belongs neither to this part nor to WithoutFragment.
  EXPECT_EQ(S(url.SchemeSpecificPart()), "//user:pw@h:8080/a/b?x=1");
  EXPECT_FALSE(url.IsOpaque());
}

// Each case: the text and the components found, "-" for an absent one.
TEST(URLInfo, ParsingTable) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"s://[::1]:52311/", "s", "[::1]", "/", "-", "-"},
      {"s://[::1/x", "s", "[::1", "/x", "-", "-"},
      {"s://a@b@c/", "s", "c", "/", "-", "-"},
      {"s://h:1:2/", "s", "h:1", "/", "-", "-"},
      {"s://h?q", "s", "h", "-", "q", "-"},
      {"//h/p", "-", "h", "/p", "-", "-"},
      {"/a/b?c", "-", "-", "/a/b", "c", "-"},
      {"a/b", "-", "-", "a/b", "-", "-"},
      {"s:a@b?t=1", "s", "-", "a@b?t=1", "-", "-"},
      {"s:x", "s", "-", "x", "-", "-"},
      {"s:/x", "s", "-", "/x", "-", "-"},
      {"a/b:c", "a/b", "-", "c", "-", "-"},
      {"x#a?b:c/d", "-", "-", "x", "-", "a?b:c/d"},
      {"", "-", "-", "-", "-", "-"},
      {"s://h/p?q/r?s#f#g", "s", "h", "/p", "q/r?s", "f#g"},
  };
  for (const Case& c : cases) {
    URLInfo url{UText(c.text)};
    // Takes the accessor as a callable and runs it only when the component is present, as it would
    // raise otherwise. A component that is present but empty gives "" and so differs from "-".
    auto part = [](bool present, auto read) { return present ? S(read()) : std::string("-"); };
    EXPECT_EQ(part(url.HasScheme(), [&] { return url.Scheme(); }), c.scheme) << c.text;
    EXPECT_EQ(part(url.HasAuthority(), [&] { return url.Host(); }), c.host) << c.text;
    EXPECT_EQ(part(url.HasPath(), [&] { return url.Path(); }), c.path) << c.text;
    EXPECT_EQ(part(url.HasQuery(), [&] { return url.Query(); }), c.query) << c.text;
    EXPECT_EQ(part(url.HasFragment(), [&] { return url.Fragment(); }), c.fragment) << c.text;
  }
}

TEST(URLInfo, HostsAndPorts) {
  URLInfo v6{UText("s://[::1]:52311/")};
  EXPECT_TRUE(v6.HasBracketedHost());
  EXPECT_EQ(S(v6.HostWithoutBrackets()), "::1");
  EXPECT_EQ(v6.Port(), 52311u);
  EXPECT_EQ(v6.ConnectHost(), "::1");
  // A link-local literal's zone, written "%25" in the URL, is read back for the connection.
  struct {
    const char* url;
    const char* host;
  } const zones[] = {{"https://[fe80::1%252]:52311/h", "fe80::1%2"},
                     {"https://[fe80::1%25vA]/h", "fe80::1%vA"},
                     {"https://[fe80::1%2]/h", "fe80::1%2"},
                     {"https://h%25x/", "h%25x"},
                     {"https://10.0.0.7:52311/h", "10.0.0.7"}};
  // Within brackets "%25" is read as one percent sign, so "%252" gives "%2". A zone written with a
  // bare "%" is kept, and a host without brackets is not decoded at all.
  for (const auto& z : zones) EXPECT_EQ(URLInfo(UText(z.url)).ConnectHost(), z.host) << z.url;
  URLInfo open{UText("s://[::1/x")};
  // Without the closing bracket the host is not a literal, and the colons inside it do not start a
  // port.
  EXPECT_FALSE(open.HasBracketedHost());
  EXPECT_FALSE(open.HasPort());

  // A colon with nothing after it counts as no port, so Port reports a missing one and not an
  // invalid one.
  URLInfo empty{UText("s://h:/")};
  EXPECT_FALSE(empty.HasPort());
  EXPECT_THROW(empty.Port(), NoPortError);
  EXPECT_THROW(URLInfo(UText("s://h:x/")).Port(), InvalidPortNumber);
  EXPECT_EQ(URLInfo(UText("s://h:65535/")).Port(), 65535u);
  // Ports name 16-bit numbers: a larger one is an error, not a number to pass on.
  EXPECT_THROW(URLInfo(UText("s://h:65536/")).Port(), InvalidPortNumber);
  EXPECT_THROW(URLInfo(UText("s://h:99999/")).Port(), InvalidPortNumber);
  // This is 2 to the 32nd, which would wrap to 0 in 32-bit arithmetic and pass a range check made
  // afterwards.
  EXPECT_THROW(URLInfo(UText("s://h:4294967296/")).Port(), InvalidPortNumber);
  // A leading space is refused, though library functions such as strtoul would skip it.
  EXPECT_THROW(URLInfo(UText("s://h: 80/")).Port(), InvalidPortNumber);
}

TEST(URLInfo, MissingComponentsRaiseTheirErrors) {
  URLInfo relative{UText("a/b")};
  EXPECT_THROW(relative.Scheme(), NoSchemeError);
  EXPECT_THROW(relative.SchemeSpecificPart(), NoSchemeError);
  EXPECT_THROW(relative.Authority(), NoAuthorityError);
  // The error names the outermost thing absent: without an authority it is NoAuthorityError, and
  // NoUserInfoError needs an authority that has no "@". Host and Port have their own errors in
  // either case.
  EXPECT_THROW(relative.UserInfo(), NoAuthorityError);
  EXPECT_THROW(relative.Host(), NoHostError);
  EXPECT_THROW(relative.Port(), NoPortError);
  EXPECT_THROW(relative.Query(), NoQueryError);
  EXPECT_THROW(relative.Fragment(), NoFragmentError);
  EXPECT_THROW(URLInfo(UText("s://h/")).UserInfo(), NoUserInfoError);
  const std::string noPath = "s://h?q";
  URLInfo queryOnly{UText(noPath)};
  EXPECT_THROW(queryOnly.Path(), NoPathError);
  EXPECT_EQ(queryOnly.AuthorityEnd(), noPath.data() + 5);
  EXPECT_TRUE(URLInfo(UText("s:x")).IsOpaque());
  EXPECT_FALSE(URLInfo(UText("s:/x")).IsOpaque());
  EXPECT_TRUE(URLInfo(UText("s:a@b?t=1")).IsOpaque());
  EXPECT_THROW(URLInfo(UText("s:a@b?t=1")).Query(), NoQueryError);
  EXPECT_FALSE(URLInfo(UText("")).HasPath());
  // Catching the base class shows that one handler covers the errors of URLInfo; the messages tell
  // them apart.
  try {
    URLInfo(UText("x")).Port();
    FAIL();
  } catch (const InvalidURLInfoUse& error) {
    EXPECT_STREQ(error.what(), "URLInfo: Attempt to use missing Port.");
  }
  try {
    URLInfo(UText("s://h:z")).Port();
    FAIL();
  } catch (const InvalidURLInfoUse& error) {
    EXPECT_STREQ(error.what(), "URLInfo: Invalid port number.");
  }
}

TEST(URLInfo, FileURLsAndASCII) {
  // The scheme is matched without regard to case, but the "//" is required.
  EXPECT_TRUE(URLInfo(UText("FiLe:///tmp/x")).IsFileURL());
  EXPECT_FALSE(URLInfo(UText("file:/tmp/x")).IsFileURL());
  EXPECT_FALSE(URLInfo(UText("://x")).IsFileURL());
  URLInfo url{UText("s://h/")};
  // The text is checked before it is taken over, so after the error the object still describes the
  // old URL.
  EXPECT_THROW(url.AssignASCII(UText("s://h/\xC3\xA9")), URLInfoNonAscii);
  EXPECT_EQ(S(url.Host()), "h");
  EXPECT_THROW(MakeURLText(UText("a\xC3")), URLNonAscii);
  EXPECT_TRUE(MakeURLText(UText("")).IsEmpty());
  AutoUString<UTF8> kept(UText("s://old/"));
  // The same holds for AssignURLText: the target keeps its content when the new text is refused.
  EXPECT_THROW(AssignURLText(kept, UText("s://\xC3\xA9/")), URLNonAscii);
  EXPECT_EQ(S(kept.AsUText()), "s://old/");
  AssignURLText(kept, UText("s://new/"));
  EXPECT_EQ(S(kept.AsUText()), "s://new/");
}

TEST(URLInfo, Equivalence) {
  // Escapes are decoded within a component, but %2F does not equal a "/" that separates segments,
  // and text after ";" is compared as written. Case counts in scheme and host, and port 80 is not
  // taken as a default. The fragment is ignored for opaque URLs but counts for the others, where
  // even an empty one differs from none.
  struct Case {
    const char* a;
    const char* b;
    bool equivalent;
  } cases[] = {
      {"s://h/a%41", "s://h/aA", true},
      {"S://h/", "s://h/", false},
      {"s://h:80/", "s://h/", false},
      {"s://h/a/", "s://h/a", false},
      {"s:x#1", "s:x#2", true},
      {"s:%78", "s:x", true},
      {"s://H/", "s://h/", false},
      {"s://h/a%2Fb", "s://h/a/b", false},
      {"s://h/a;x", "s://h/a;%78", false},
      {"s://h/p?%61=1#%66", "s://h/p?a=1#f", true},
      {"s://h/p?a", "s://h/p", false},
      {"s://h/p#", "s://h/p", false},
      {"", "", true},
      {"", "x", false},
      {"s://u@h/", "s://h/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLInfo::Compare(c.a, c.b), c.equivalent) << c.a << " " << c.b;
    // Run both ways round, as equivalence has to be symmetric.
    EXPECT_EQ(URLInfo::Compare(c.b, c.a), c.equivalent) << c.b << " " << c.a;
    if (c.equivalent) {
      EXPECT_FALSE(URLInfo::Less(c.a, c.b) || URLInfo::Less(c.b, c.a)) << c.a;
    } else {
      // For texts that are not equivalent exactly one direction may be less; both or neither would
      // leave a map without a usable order.
      EXPECT_NE(URLInfo::Less(c.a, c.b), URLInfo::Less(c.b, c.a)) << c.a << " " << c.b;
    }
  }
  EXPECT_TRUE(URLInfo::Less("s://a", "s://b"));
}

// The byte order of raw texts would put "s://h/5" between the two spellings of "s://h/A" and
// break a map; the order of components keeps equivalent spellings together.
TEST(URLInfo, LessIsAStrictWeakOrder) {
  const std::vector<std::string> urls = {"s://h/A", "s://h/%41", "s://h/5", "s://h/B", "s://h/%42",
                                         "s://h/a%2fb", "s://h/a/b", "t:x", "t:%78", "//h/", "rel",
                                         "s://h:1/", "s://h/A?q", "s://h/A#f", "", "s:/abs", "s://h/a;p"};
  // Tries all 17 texts in triples, 4913 of them, for the four rules a std::map needs: no text is
  // less than itself, neither-less means the same as Compare, less is transitive, and so is
  // neither-less.
  for (const auto& a : urls) {
    EXPECT_FALSE(URLInfo::Less(a, a)) << a;
    for (const auto& b : urls) {
      const bool incomparable = !URLInfo::Less(a, b) && !URLInfo::Less(b, a);
      EXPECT_EQ(incomparable, URLInfo::Compare(a, b)) << a << " " << b;
      for (const auto& c : urls) {
        if (URLInfo::Less(a, b) && URLInfo::Less(b, c)) {
          EXPECT_TRUE(URLInfo::Less(a, c)) << a << " " << b << " " << c;
        }
        const bool bc = !URLInfo::Less(b, c) && !URLInfo::Less(c, b);
        const bool ac = !URLInfo::Less(a, c) && !URLInfo::Less(c, a);
        // This is the rule that a raw byte order combined with Compare would break; without it
        // equivalent spellings could land in different places of the tree.
        if (incomparable && bc) {
          EXPECT_TRUE(ac) << a << " " << b << " " << c;
        }
      }
    }
  }
  auto less = [](const std::string& a, const std::string& b) { return URLInfo::Less(a, b); };
  std::map<std::string, int, decltype(less)> sites(less);
  sites["s://h/A"] = 1;
  sites["s://h/5"] = 2;
  EXPECT_EQ(sites.count("s://h/%41"), 1u);
  EXPECT_EQ(sites.at("s://h/%41"), 1);
}

}  // namespace
