// IPS versions: the parts a text yields, the dotted-number order with its failures, the
// version order with and without partial sides, and that the full order is a strict weak
// order over random version texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inspectors/packages/ips_version.h"
#include "inspectors/packages/tests/order_checks.h"
#include "relevance/engine/no_such_object.h"

namespace {

// The parts as one line: text|release|timestamp|component|build|branch, an absent part as "-"
// (for build and branch: when the version lacks it), then the parse result.
std::string Parts(const IpsVersion& v) {
  const auto part = [](bool has, const std::string& text) { return has ? "<" + text + ">" : std::string("-"); };
  return v.Text() + "|" + v.Release().ToStdString() + "|" + part(v.HasTimestamp(), v.Timestamp().ToStdString()) + "|" +
         part(v.HasComponent(), v.Component()) + "|" + part(v.HasBuild(), v.Build()) + "|" +
         part(v.HasBranch(), v.Branch()) + (v.Valid() ? " valid" : " invalid");
}

}  // namespace

TEST(IpsVersion, ParsesItsParts) {
  const struct {
    const char* text;
    const char* parts;
  } cases[] = {
      {"", "||-|-|-|- valid"},
      {"0.5.11,5.11-0.175.1.0.0.24.2:20120919T185104Z",
       "0.5.11,5.11-0.175.1.0.0.24.2:20120919T185104Z|0.5.11,5.11-0.175.1.0.0.24.2|<20120919T185104Z>|<0.5.11>|"
       "<5.11>|<0.175.1.0.0.24.2> valid"},
      {"1.0-", "1.0-|1.0-|-|<1.0>|-|<> valid"},
      {":20120919T185104Z", ":20120919T185104Z||<20120919T185104Z>|-|-|- valid"},
      {"1.0,-2", "1.0,-2|1.0,-2|-|<1.0>|-|<2> valid"},
      {",5.11-1", ",5.11-1|,5.11-1|-|-|<5.11>|<1> valid"},
      {"1.0:", "1.0:|1.0|-|<1.0>|-|- valid"},
      {"1.0-0.1,2", "1.0-0.1,2|1.0-0.1,2|-|<1.0>|-|<0.1,2> valid"},
      {"1.0-2:20120919T18-x", "1.0-2:20120919T18-x|1.0-2|<20120919T18-x>|<1.0>|-|<2> valid"},
      {" 1.2 , 3 - 4 : t ", " 1.2 , 3 - 4 : t |1.2 , 3 - 4|<t>|<1.2>|<3>|<4> valid"},
      // Invalid texts keep what was parsed before the failure.
      {"1:2:3", "1:2:3||-|-|-|- invalid"},
      {"1-2-3", "1-2-3|1-2-3|-|-|-|- invalid"},
      {"1,2,3", "1,2,3|1,2,3|-|-|-|- invalid"},
      {"1,2,3-4", "1,2,3-4|1,2,3-4|-|-|-|<4> invalid"},
      // One "@": the trimmed text after it; two: the whole text.
      {"pkg:/zlib@ 1.2.11 ", "1.2.11|1.2.11|-|<1.2.11>|-|- valid"},
      {"zlib@", "||-|-|-|- valid"},
      {"a@b@1.0", "a@b@1.0|a@b@1.0|-|<a@b@1.0>|-|- valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parts(IpsVersion(c.text)), c.parts) << c.text;
}

TEST(IpsVersion, CopiesReadTheirOwnText) {
  std::vector<IpsVersion> versions;
  for (int i = 0; i < 40; ++i) versions.emplace_back(std::to_string(i) + ".0,5.11-1:T" + std::to_string(i));
  const std::vector<IpsVersion> copies = versions;
  versions.clear();
  EXPECT_EQ(Parts(copies[39]), "39.0,5.11-1:T39|39.0,5.11-1|<T39>|<39.0>|<5.11>|<1> valid");
}

TEST(CompareDottedNumbers, OrdersNumbersPieceByPiece) {
  constexpr int kThrows = 2;
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.2", "1.02", 0},
      {"1.10", "1.9", 1},
      {"1..2", "1.0.2", 0},
      {" 1 . 2 ", "1.2", 0},
      {"", "", 0},
      {"", "0", 0},
      {"", "0.0.1", -1},
      {"1", "1.0.0.1", -1},
      {"18446744073709551615", "18446744073709551614", 1},
      {"2.x", "1.2", 1},
      {"1.x", "1.2", kThrows},
      {"1.2a", "1.2", kThrows},
      {"1.2", "1.2.x", kThrows},
      {"-1", "1", kThrows},
      {"+1", "1", kThrows},
      {"18446744073709551616", "1", kThrows},
      {"1 2", "1", kThrows},
  };
  for (const auto& c : cases) {
    for (const bool swapped : {false, true}) {
      const char* a = swapped ? c.b : c.a;
      const char* b = swapped ? c.a : c.b;
      if (c.order == kThrows) {
        EXPECT_THROW(CompareDottedNumbers(a, b, "."), NoSuchObject) << a << " / " << b;
      } else {
        EXPECT_EQ(CompareDottedNumbers(a, b, "."), swapped ? -c.order : c.order) << a << " / " << b;
      }
    }
  }
  EXPECT_EQ(CompareDottedNumbers("1-10", "1-9", "-"), 1);
}

TEST(CompareIpsVersions, FullAndPartialSides) {
  const struct {
    const char* a;
    const char* b;
    bool partialA;
    bool partialB;
    int order;
  } cases[] = {
      {"1.2", "1.2.0,5.11-0.1", false, false, -1},
      {"1.2", "1.2.0,5.11-0.1", true, false, 0},
      {"1.2", "1.2.3,5.11-0.1", true, false, -1},  // a present part compares in full
      {"1.2,5.11-0.175:20120919T185104Z", "1.2", false, true, 0},
      {"1.0", "1.0:20120919T185104Z", false, false, -1},
      {"1.0:20120919T185104Z", "1.0:20121001T000000Z", false, false, -1},
      {"1.0:20120919T185104Z", "1.0:20120919T185104", false, false, 1},  // the shorter first
      {"1.0-", "1.0-0", false, false, 0},
      {"1.0", "1.0-0", false, false, 0},
      {"", "1.0", false, false, -1},
      {"", "1.0", true, false, 0},
      {"2.0", "10", false, false, -1},
      {",5.11", "0,5.11", false, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareIpsVersions(IpsVersion(c.a), IpsVersion(c.b), c.partialA, c.partialB), c.order)
        << c.a << " / " << c.b;
    EXPECT_EQ(CompareIpsVersions(IpsVersion(c.b), IpsVersion(c.a), c.partialB, c.partialA), -c.order)
        << c.b << " / " << c.a;
  }
  EXPECT_THROW(CompareIpsVersions(IpsVersion("1.2a"), IpsVersion("1.2"), false, false), NoSuchObject);
  // A partial side that lacks the failing part never reads it.
  EXPECT_EQ(CompareIpsVersions(IpsVersion("1.2"), IpsVersion("1.2,x"), true, false), 0);
}

TEST(CompareIpsVersions, FullOrderIsAStrictWeakOrderOverRandomTexts) {
  std::mt19937 random(29);
  const auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
  const auto dotted = [&] {
    std::string text;
    const int pieces = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < pieces; ++i) {
      if (i) text += random() % 8 ? "." : " . ";
      const int digits = static_cast<int>(random() % 3);
      for (int d = 0; d < digits; ++d) text += pick("0012");
    }
    return text;
  };
  std::vector<IpsVersion> versions;
  for (int i = 0; i < 70; ++i) {
    std::string text = dotted();
    if (random() % 2) text += "," + dotted();
    if (random() % 2) text += "-" + dotted();
    if (random() % 2) {
      text += ":";
      for (int d = static_cast<int>(random() % 4); d > 0; --d) text += pick("12TZ-");
    }
    // Now and then a text that does not parse, compared by the parts it yielded. (A "," is
    // left out: behind the "-" it would join the branch, which then is no dotted number.)
    if (random() % 10 == 0) text += pick(":-") + dotted();
    versions.emplace_back(text);
  }
  ExpectStrictWeakOrder(
      versions, [](const IpsVersion& a, const IpsVersion& b) { return CompareIpsVersions(a, b, false, false); },
      [](const IpsVersion& v) { return v.Text(); });
}
