/*
 * Resolves references against a base URL and checks the results twice, once against a table of
 * written targets and once against Python's urljoin. The later tests cover the steps around
 * resolution: merging paths, making child URLs from plain names, and replacing, dropping or
 * normalising path segments. Results pass through one helper that copies them to std::string, so
 * failures print readable text.
 */
#include "data/url/url_resolution.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testsupport/peer.h"
#include "data/url/url_path_rewriting.h"
#include "text/charset/icu_result.h"

namespace {

std::string S(const AutoUString<UTF8>& text) { return std::string(text.AsUText().View()); }

// The last segment carries a parameter and the base has a query, so the table shows which
// references keep them: "" keeps both, "?y" keeps only "d;p", and "g" drops both. The text is also
// pasted into a single-quoted Python string below, so it must not contain a quote.
const char* const kBase = "http://a/b/c/d;p?q";

struct Example {
  const char* reference;
  const char* target;
};

// RFC 3986 section 5.4.1 and 5.4.2.
const Example kExamples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    // The strict form: a scheme makes a reference absolute even when it is the base's.
    {"http:g", "http:g"},
};

TEST(URLResolve, ReferenceResolutionExamples) {
  for (const Example& e : kExamples) EXPECT_EQ(S(URLResolveTexts(e.reference, kBase)), e.target) << e.reference;
}

// Python's urljoin resolves the same table the same way, apart from "http:g", which it takes
// in the backward-compatible (non-strict) form.
TEST(URLResolve, AgreesWithPythonUrljoin) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  std::string input;
  for (const Example& e : kExamples) input += std::string(e.reference) + "\n";
  // Each reference ends in a newline, so the split leaves one extra empty piece that [:-1]
  // removes. The empty reference still keeps its own line.
  const std::string script = "python3 -c \"\nimport sys\nfrom urllib.parse import urljoin\n"
                             "for r in open(sys.argv[1]).read().split('\\n')[:-1]: print(urljoin('" +
                             std::string(kBase) + "', r))\n\" \"$IN\"";
  std::istringstream expected(TestPeer::RunWithInputFile(script, input));
  std::string line;
  for (const Example& e : kExamples) {
    // The line is read before the "http:g" case is skipped, which keeps output and table in step.
    // Output that is too short ends the test here.
    ASSERT_TRUE(std::getline(expected, line));
    if (std::string(e.reference) == "http:g") continue;
    EXPECT_EQ(S(URLResolveTexts(e.reference, kBase)), line) << e.reference;
  }
}

TEST(URLResolve, HeldReferenceAndMerging) {
  AutoUString<UTF8> held(UText("../x?y"));
  // The same text is the reference going in and the result coming out. From "/a/b/c" the directory
  // is "/a/b/", ".." leads to "/a/", and the reference brings its own query.
  URLResolveToText(held, "s://h/a/b/c");
  EXPECT_EQ(S(held), "s://h/a/x?y");
  // A base with an authority and no path gives the merged path a leading slash. Without an
  // authority the reference's path stands alone.
  EXPECT_EQ(S(URLMergePaths(URLInfo(UText("s://h")), URLInfo(UText("x")))), "/x");
  EXPECT_EQ(S(URLMergePaths(URLInfo(UText("s:base")), URLInfo(UText("x")))), "x");
  EXPECT_EQ(S(URLResolveTexts("x", "s://h")), "s://h/x");
  // Non-ASCII bytes before the '@' are reported by an exception, not escaped.
  EXPECT_THROW(URLResolveTexts("//\xC3\xA9@h/", "s://a/"), URLEncodedDataNonAscii);
}

TEST(URLResolve, ChildrenOfABase) {
  EXPECT_EQ(S(URLFromPathSegment("a b:c")), "a%20b%3ac");
  EXPECT_EQ(S(URLFromFolderSegment("d")), "d/");
  // With a trailing slash the child goes inside "dir". Without one, "dir" is the last segment and
  // the child replaces it, as in ordinary resolution.
  EXPECT_EQ(S(URLChildOf("s://h/dir/", "a b:c")), "s://h/dir/a%20b%3ac");
  EXPECT_EQ(S(URLChildOf("s://h/dir", "a b:c")), "s://h/a%20b%3ac");
  EXPECT_EQ(S(URLFolderChildOf("s://h/dir/", "sub")), "s://h/dir/sub/");
  // The slashes in the name are escaped before resolution, so the whole name is one segment and
  // its dots cannot climb out of "dir".
  EXPECT_EQ(S(URLChildOf("s://h/dir/", "x/../..")), "s://h/dir/x%2f..%2f..");
}

TEST(URLPathRewriting, ReplaceAndDropSegments) {
  const URLPathSegment x = URLPathSegment::FromText("x");
  const URLPathSegment z = URLPathSegment::FromText("z");
  EXPECT_EQ(S(URLReplacePathSegment("s://h/x/y;v/x", x, z)), "s://h/z/y;v/z");
  // "%78" decodes to "x" and is replaced, while "x;p" stays because its parameters differ from
  // those of the sought segment. Segments that do not match are re-encoded too, which turns the
  // space into "%20".
  EXPECT_EQ(S(URLReplacePathSegment("s://h/%78/x;p/a b", x, z)), "s://h/z/x;p/a%20b");
  EXPECT_EQ(S(URLPathAfterReplacingSegment("s://h/x/y", x, z)), "z/y");
  EXPECT_EQ(S(URLWithoutLastPathSegment("s://h/a/b")), "s://h/a");
  // The only segment of a path is kept, not removed.
  EXPECT_EQ(S(URLWithoutLastPathSegment("s://h/a")), "s://h/a");
  EXPECT_EQ(S(URLPathWithoutLastSegment("a/b/c")), "a/b");
  EXPECT_EQ(S(URLPathWithoutLastSegment("/a/")), "a");
  EXPECT_EQ(S(URLPathWithoutLastSegment("a")), "a");
  EXPECT_TRUE(URLPathWithoutLastSegment("").IsEmpty());
}

TEST(URLPathRewriting, Normalisation) {
  // The escape of an unreserved character is undone, and a bare ';' is escaped.
  EXPECT_EQ(S(URLNormalizePathEncoding("s://h/a%7eb/c;d")), "s://h/a~b/c%3bd");
  EXPECT_EQ(S(URLNormalizePathEncoding("s://h")), "s://h");
  EXPECT_EQ(S(URLNormalizePathEncoding("s://h/a//b/")), "s://h/a/b/");
  const IANANamedTextEncoding utf8("UTF-8");
  const IANANamedTextEncoding latin1("ISO-8859-1");
  // The escaped bytes are read as UTF-8 and written in the target character set, so C3 A9 becomes
  // the single byte E9. The query keeps its text.
  EXPECT_EQ(S(URLNormalizePath("s://h/caf%C3%A9?q", latin1)), "s://h/caf%e9?q");
  EXPECT_EQ(S(URLNormalizePath("s://h/a%25", utf8)), "s://h/a%25");
  // The euro sign does not exist in Latin-1, and here that is an error, with no substitute
  // character written.
  EXPECT_THROW(URLNormalizePath("s://h/%E2%82%AC", latin1), CharacterSetResult);
}

// Decoding twice would turn "%252e%252e" into ".." and composition would then climb out of
// "dir"; decoded once it stays an escape.
TEST(URLPathRewriting, NormalisationDecodesOnce) {
  const IANANamedTextEncoding utf8("UTF-8");
  // "%252e" decodes to "%2e", and encoding its percent sign again gives back the text it started
  // from.
  EXPECT_EQ(S(URLNormalizePath("s://h/dir/%252e%252e/secret", utf8)), "s://h/dir/%252e%252e/secret");
  EXPECT_EQ(S(URLNormalizePath("s://h/a%2525", utf8)), "s://h/a%2525");
}

}  // namespace
