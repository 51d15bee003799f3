/*
 * Walks URL paths segment by segment from either end and checks the lookups, comparison and
 * dot-segment removal that go with the walk. The two collecting helpers return segments in reading
 * order, so one expected list serves both directions. The comparison table is also run with its
 * arguments swapped, which holds equality to being symmetric.
 */
#include "data/url/url_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string S(UText text) { return std::string(text.View()); }

std::vector<std::string> Forwards(UText path) {
  std::vector<std::string> segments;
  for (URLPath walk(path); !walk.AtEnd(); walk.Next()) segments.push_back(S(walk.Segment().Text()));
  return segments;
}

std::vector<std::string> Backwards(UText path) {
  std::vector<std::string> segments;
  // The walk yields the last segment first, so inserting at the front restores reading order.
  for (URLPath walk = URLPath::FromEnd(path); !walk.AtEnd(); walk.Previous())
    segments.insert(segments.begin(), S(walk.Segment().Text()));
  return segments;
}

TEST(URLPath, SegmentsBothWays) {
  using V = std::vector<std::string>;
  // A leading slash opens the path and later ones separate segments. So "/" has no segments, "//"
  // has two empty ones, and "a/" ends in an empty one.
  struct Case {
    const char* path;
    V segments;
  } cases[] = {
      {"", {}}, {"/", {}}, {"//", {"", ""}}, {"a/", {"a", ""}}, {"/a//b", {"a", "", "b"}}, {"/a/b;v=1/c?x", {"a", "b;v=1", "c?x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Forwards(c.path), c.segments) << c.path;
    EXPECT_EQ(Backwards(c.path), c.segments) << c.path;
  }
  URLPath walk(UText("/a/b;v=1/c?x"));
  walk.Next();
  EXPECT_EQ(S(walk.Segment().Name()), "b");
  EXPECT_EQ(S(walk.Segment().Parameters()), ";v=1");
  walk.Next();
  EXPECT_EQ(S(walk.Segment().Name()), "c");
  EXPECT_EQ(S(walk.Segment().Parameters()), "?x");
  // One walker has stepped past its only segment and the other starts on an empty path. Both are
  // at the end, and that counts as the same position although their texts differ.
  URLPath other(UText("x"));
  other.Next();
  URLPath end(UText(""));
  EXPECT_TRUE(other.SameSegment(end));
  EXPECT_FALSE(walk.SameSegment(end));
}

TEST(URLPath, Lookups) {
  EXPECT_THROW(URLFirstPathSegment(""), NoSuchURLPathComponent);
  EXPECT_THROW(URLLastPathSegment("/"), NoSuchURLPathComponent);
  EXPECT_FALSE(URLPathHasSegment("/", 0));
  // A trailing slash leaves an empty last segment that can be fetched, while "/" has none and
  // throws.
  EXPECT_TRUE(URLLastPathSegment("a/").Text().IsEmpty());
  EXPECT_EQ(S(URLFirstPathSegment("/x/y").Text()), "x");
  EXPECT_THROW(URLPathSegmentAt("a/b", 2), NoSuchURLPathComponent);
  EXPECT_EQ(S(URLPathSegmentAt("a/b", 1).Text()), "b");
  EXPECT_TRUE(URLPathHasSegment("a/b", 1));
  EXPECT_FALSE(URLPathHasSegment("a/b", 2));
}

// Names compare with escapes decoded, so "%62" equals "b", but parameters compare exactly, so ";x"
// differs from ";%78". An escaped slash never acts as a separator: "a%2Fb" is one segment and
// "a/b" is two.
TEST(URLPath, Equality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/a/%62", "/a/b", true}, {"/a", "/a", true}, {"/a", "a", false},       {"/a/", "/a", false},
      {"a;x", "a;%78", false},  {"a%2Fb", "a/b", false}, {"a;x", "a;X", false}, {"", "", true},
      {"%7E", "~", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLPathEquals(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(URLPathEquals(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
  EXPECT_TRUE(URLPathLastSegmentEquals("/dir/my%20file", "my file"));
  EXPECT_TRUE(URLPathLastSegmentEquals("/dir/", ""));
  EXPECT_FALSE(URLPathLastSegmentEquals("/dir/a", "dir"));
}

TEST(URLPath, DotSegmentRemoval) {
  struct Case {
    const char* path;
    const char* result;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"}, {"../x", "x"}, {".", ""}, {"..", ""},
      {"/..", "/"},                 {"/a/..", "/"},                  {"/a//../b", "/b"}, {"", ""}, {"/a/b/../c", "/a/c"},
      {"/./", "/"},                 {"a/./b/.", "a/b/"},             {"/a/.../b", "/a/.../b"},
  };
  // In the first case "." vanishes and the two ".." take away c and b, leaving "/a/g". A ".." with
  // nothing left to remove is dropped.
  for (const Case& c : cases) EXPECT_EQ(S(URLRemoveDotSegments(c.path).AsUText()), c.result) << c.path;
  EXPECT_EQ(S(URLFirstSegmentText("/a/b").AsUText()), "/a");
  EXPECT_EQ(S(URLFirstSegmentText("a/b").AsUText()), "a");
  AutoUString<UTF8> built(UText("/a/b/"));
  // The first call takes the trailing slash along with "b", and the second leaves no text at all.
  URLRemoveLastSegment(built);
  EXPECT_EQ(S(built.AsUText()), "/a");
  URLRemoveLastSegment(built);
  EXPECT_TRUE(built.IsEmpty());
}

}  // namespace
