// The version type: the component grammar, the number-aware text order checked against the C
// library's strverscmp and dpkg, the order's consistency over mixed texts, and the relevance
// vocabulary (revisions, pad, comparisons with strings, unique values and extrema).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/version.h"

namespace {

// Tests versions at three levels: Version::Parse on single texts, the orderings in C++, and the
// relevance vocabulary through Evaluate. Two orders are involved and must not be mixed up:
// CompareVersionTexts tells "01" from "1", while the comparison of Version values treats "1.02"
// and "1.2" as equal. The text order is compared with strverscmp and the value order with dpkg, on
// random texts limited to the forms where both sides should agree. The generators use fixed seeds,
// so a failing pair turns up again on the next run.
struct ParseCase {
  const char* text;
  bool valid;
  std::vector<std::uint32_t> components;
};

TEST(Version, ParsesDottedComponents) {
  // A separator with nothing beside it stands for a zero component, so "1..3" is 1, 0, 3 and "."
  // is 0, 0. That is why "1.2.3.4." fails: its last period opens a fifth component. 65535 is the
  // largest component, and 4294967296 (2^32) checks that a number wrapping to 0 in 32 bits is
  // still refused. A refused text leaves four zeros in the output, the same as the accepted empty
  // text, so only the return value tells them apart.
  const std::vector<ParseCase> cases = {
      {"1.2", true, {1, 2}},
      {"1,2,3", true, {1, 2, 3}},
      {"1.02", true, {1, 2}},
      {"65535", true, {65535}},
      {"65536", false, {0, 0, 0, 0}},
      {"4294967296", false, {0, 0, 0, 0}},
      {"1..3", true, {1, 0, 3}},
      {".5", true, {0, 5}},
      {"1.2.", true, {1, 2, 0}},
      {".", true, {0, 0}},
      {"1.2.3.", true, {1, 2, 3, 0}},
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"1.2.3.4.", false, {0, 0, 0, 0}},
      {"1.2.3.4.5", false, {0, 0, 0, 0}},
      {"1.2a", false, {0, 0, 0, 0}},
      {" 1.2", false, {0, 0, 0, 0}},
      {"1.2 ", false, {0, 0, 0, 0}},
      {"-1", false, {0, 0, 0, 0}},
      {"v1", false, {0, 0, 0, 0}},
      {"1.2-3", false, {0, 0, 0, 0}},
      {"", true, {0, 0, 0, 0}},
  };
  for (const ParseCase& c : cases) {
    VersionComponents out;
    EXPECT_EQ(Version::Parse(c.text, std::strlen(c.text), out), c.valid) << c.text;
    ASSERT_EQ(out.count, c.components.size()) << c.text;
    // Runs over all four slots, not just the counted ones, because the slots past the count must
    // be zero as well.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(out.components[i], i < c.components.size() ? c.components[i] : 0) << c.text;
  }
  // The empty text parses, yet its version has no components to inspect.
  EXPECT_FALSE(Version::FromText("", 0).Inspectable());
  // The text is rebuilt from the numbers, so leading zeros go and the comma becomes a period;
  // casting a version to string keeps "01.2" as written.
  EXPECT_EQ(Version::FormatText(Version::FromText("01.002,3", 8).Components()), "1.2.3");
}

// Reduces a comparison result to -1, 0 or 1, since strverscmp promises only the sign of its
// result, not its size.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Version, TextOrderExamples) {
  // Runs of digits compare as numbers: "1.10" follows "1.9" because 10 > 9, and "1a" precedes "10"
  // because 1 < 10. When the numbers are equal, the text with more zeros comes first, so "01"
  // precedes "1" and "1.0" follows "1.00".
  const struct {
    const char* left;
    const char* right;
    int sign;
  } cases[] = {
      {"1.10", "1.9", 1},  {"1.9", "1.10", -1}, {"01", "1", -1},           {"1.01", "1.1", -1},
      {"1.0", "1.00", 1},  {"010", "09", 1},    {"1a", "10", -1},          {"a10", "a9", 1},
      {"2.0-beta", "2.0-alpha", 1}, {"", "1", -1}, {"abc", "abc", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Sign(CompareVersionTexts(c.left, c.right)), c.sign) << c.left << " " << c.right;
}

// Texts over a few version characters. Without "0" no run of digits has leading zeros,
// where the C library's rule (zeros as a fraction) and the agent's part ways.
std::string RandomText(std::mt19937& random, const char* alphabet = "0019.a,") {
  // A character repeated in the alphabet is drawn more often: in "0019.a," the zero has two
  // chances in seven, which makes leading zeros common.
  const std::size_t size = std::strlen(alphabet);
  std::string text;
  // Gives lengths 0 to 5, so empty texts take part too.
  const int length = static_cast<int>(random() % 6);
  for (int i = 0; i < length; ++i) text += alphabet[random() % size];
  return text;
}

TEST(Version, TextOrderAgreesWithStrverscmp) {
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    const std::string a = RandomText(random, "1129.a,"), b = RandomText(random, "1129.a,");
    ASSERT_EQ(Sign(CompareVersionTexts(a.c_str(), b.c_str())), Sign(strverscmp(a.c_str(), b.c_str())))
        << '"' << a << "\" \"" << b << '"';
  }
}

// The order of version values must be a strict weak order over any mix of texts, because the
// unique values and extrema sort by it.
TEST(Version, ValueOrderIsAStrictWeakOrder) {
  std::mt19937 random(11);
  std::vector<Version> versions;
  for (int i = 0; i < 150; ++i) {
    const std::string t = RandomText(random);
    versions.push_back(Version::FromText(t.data(), t.size()));
  }
  // Adds neighbours that random drawing may miss: equal versions spelled differently ("1.02",
  // "1.2", "1.2.0") beside texts that do not parse ("1.1x", "1.2a").
  for (const char* t : {"1.02", "1.2", "1.1x", "1.2.0", "1.2a", "0", "0.0.0.0"})
    versions.push_back(Version::FromText(t, std::strlen(t)));
  // The three nested loops visit 157 versions each, about 3.9 million triples, so a longer list
  // makes the test slower by the cube of its length.
  for (const Version& a : versions) {
    EXPECT_FALSE(a < a);
    for (const Version& b : versions) {
      EXPECT_EQ(a == b, !(a < b) && !(b < a)) << a.Text() << " " << b.Text();
      EXPECT_EQ(a <= b, !(b < a)) << a.Text() << " " << b.Text();
      for (const Version& c : versions) {
        if (a < b && b < c) {
          EXPECT_TRUE(a < c) << a.Text() << " " << b.Text() << " " << c.Text();
        }
        // Equality must carry over as well: if a equals b and b equals c but a differed from c,
        // the grouping of unique values would depend on the input order.
        if (a == b && b == c) {
          EXPECT_TRUE(a == c) << a.Text() << " " << b.Text() << " " << c.Text();
        }
      }
    }
  }
}

// The texts are placed between single quotes in a shell command, so they must not contain one; the
// caller builds them from digits and periods only. Exit status 0 means "less", and any other
// outcome, even a failure to run, reads as "not less".
bool DpkgLess(const std::string& a, const std::string& b) {
  const std::string command = "dpkg --compare-versions '" + a + "' lt '" + b + "'";
  return std::system(command.c_str()) == 0;
}

// dpkg orders dotted numbers of equal length the same way; it differs elsewhere
// (it does not count missing components as zero).
TEST(Version, ComponentOrderAgreesWithDpkg) {
  if (std::system("command -v dpkg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dpkg";
  std::mt19937 random(3);
  for (int i = 0; i < 40; ++i) {
    // Both texts get the same number of components, from 1 to the parser's limit of 4.
    const int count = 1 + static_cast<int>(random() % 4);
    std::string a, b;
    for (int j = 0; j < count; ++j) {
      // No period goes before the first number, as ".5" would parse as 0, 5. Values run from 0 to
      // 11, so 9 against 10 can occur, where comparing characters would give the wrong order.
      a += (j ? "." : "") + std::to_string(random() % 12);
      b += (j ? "." : "") + std::to_string(random() % 12);
    }
    const Version va = Version::FromText(a.data(), a.size()), vb = Version::FromText(b.data(), b.size());
    EXPECT_EQ(va < vb, DpkgLess(a, b)) << a << " " << b;
  }
}

struct Case {
  const char* text;
  const char* answer;
};

void Check(const std::vector<Case>& cases) {
  // One guard serves the whole list, so a case that ends in an error must leave it fit for the
  // cases after it.
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}

// "1.2" and "1.2.0" are equal, so the unique values show 1.2 once, with multiplicity 2. Likewise
// the minimum of 2, 1.0 and 1 is shown as 1.0, the first of two equal versions.
TEST(Version, RelevanceVocabulary) {
  Check({
      {"version \"1.2\" = version \"1.2.0\"", "boolean: True"},
      {"version \"1.2\" < version \"1.2.1\"", "boolean: True"},
      {"version \"1.10\" > version \"1.9\"", "boolean: True"},
      {"version \"1.02\" = version \"1.2\"", "boolean: True"},
      {"version \"1.2\" = \"1.2.0\"", "boolean: True"},
      {"\"1.2.0\" = version \"1.2\"", "boolean: True"},
      {"\"1.3\" <= version \"1.2\"", "boolean: False"},
      {"version \"1.2a\" > version \"1.2\"", "boolean: True"},
      {"version \"abc\" = version \"abc\"", "boolean: True"},
      {"major revision of version \"7\"", "integer: 7"},
      {"minor revision of version \"7\"", "integer: 0"},
      {"build revision of version \"1.2.3\"", "integer: 0"},
      {"build revision of version \"1.2.3.4\"", "integer: 4"},
      {"major revision of version \"x\"", "Error: VersionComponentsNotInspectable"},
      {"pad of version \"3\" as string", "string: 3.0.0.0"},
      {"pad of version \"1,2\" as string", "string: 1.2.0.0"},
      {"pad of version \"01.2.3.4\" as string", "string: 01.2.3.4"},
      {"pad of version \"beta\" as string", "string: beta"},
      {"version \"01.2\" as string", "string: 01.2"},
      {"(\"1.5\" as version) as version as string", "string: 1.5"},
      {"(unique values of (version \"1.2\"; version \"1.2.0\"; version \"1.3\")) as string",
       "string: 1.2; 1.3"},
      {"multiplicities of unique values of (version \"1.2\"; version \"1.2.0\"; version \"1.3\")",
       "integer: 2; 1"},
      {"minimum of (version \"2\"; version \"1.0\"; version \"1\") as string", "string: 1.0"},
      {"maximum of (version \"2\"; version \"1.0\"; version \"1\") as string", "string: 2"},
      {"maximum of ((version \"1\"; version \"2\") whose (false))", "Error: ArgumentDoesNotExist"},
      {"(item 0 of it as string, item 1 of it as string) of extrema of (version \"3\"; version \"1.0\")",
       "( string, string ): 1.0, 3"},
  });
}

}  // namespace
