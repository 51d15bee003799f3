/*
 * Checks how encodings are named and how the process locale is picked: description lookup,
 * comparison and normalising of names, the list of available encodings, the Windows code pages,
 * and the choice and setting of a locale. Most tests are calls whose result depends on the
 * arguments alone. The two InitializeProcessLocale tests change LC_CTYPE and environment variables
 * for the whole process, so they first make a ProcessEncodingState, whose destructor puts both
 * back. Those two expect a machine that has the C.UTF-8 locale and lacks en.UTF-8.
 */
#include "text/charset/charset_names.h"

#include <gtest/gtest.h>

#include <unicode/uversion.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "text/charset/tests/test_support.h"
#include "text/charset/text_encoding.h"

namespace {

TEST(DescribeName, ExactNamesOnly) {
  EXPECT_EQ(TextEncoding::DescribeName("GBK"), "Simplified Chinese, windows-936");
  // The lookup goes by exact spelling, so the lower-case form finds nothing; a miss is an empty
  // string, not an exception.
  EXPECT_EQ(TextEncoding::DescribeName("gbk"), "");
  EXPECT_EQ(TextEncoding::DescribeName("windows-874-2000"), "Thai, TIS-620");
  EXPECT_EQ(TextEncoding::DescribeName("ANSI_X3.4-1968"), "US-ASCII");
  EXPECT_EQ(TextEncoding::DescribeName(""), "");
  EXPECT_EQ(TextEncoding::DescribeName("no-such-name"), "");
}

// Aliases and spellings of one converter match, as ms949 and windows-949 do, while an empty name
// does not match UTF-8. The last rows show the byte comparison: -A still matches -a, but C3 A9
// against C3 89 does not, and a missing hyphen counts once a high byte is present.
TEST(EncodingNamesEquivalent, ByNormalisedNames) {
  struct Case {
    const char* a;
    const char* b;
    bool equivalent;
  } cases[] = {
      {"utf8", "UTF-8", true},
      {"ms949", "windows-949", true},
      {"", "", true},
      {"", "UTF-8", false},
      {"UTF-8", "", false},
      {"latin1", "ISO_8859-1", true},
      {"Shift_JIS", "UTF-8", false},
      // Names with a byte of 0x80 or above compare as bytes, ignoring ASCII case only.
      {"caf\xC3\xA9-A", "CAF\xC3\xA9-a", true},
      {"caf\xC3\xA9", "CAF\xC3\x89", false},
      {"utf-8\xC3\xA9", "utf8\xC3\xA9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodingNamesEquivalent(c.a, c.b), c.equivalent) << c.a << " / " << c.b;
}

TEST(CanonicalEncodingName, AsciiNamesAreNormalised) {
  // An alias becomes the converter's normalised name; an unknown or non-ASCII name comes back
  // unchanged.
  EXPECT_EQ(CanonicalEncodingName("latin1").AsUText().ToStdString(), "ISO_8859-1:1987");
  EXPECT_EQ(CanonicalEncodingName("korean").AsUText().ToStdString(), "windows-949-2000");
  EXPECT_EQ(CanonicalEncodingName("not-a-charset").AsUText().ToStdString(), "not-a-charset");
  EXPECT_EQ(CanonicalEncodingName("\xC3\xA9t\xC3\xA9").AsUText().ToStdString(), "\xC3\xA9t\xC3\xA9");
}

TEST(ListAvailableEncodings, SortedUniqueIANANames) {
  // The starting entry proves that the call replaces the contents instead of appending to them.
  std::vector<std::string> names{"stale"};
  ListAvailableEncodings(names);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Equal names are neighbours in a sorted list, so finding no equal pair proves that none
  // repeats. The binary searches below need the same order.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (const char* expected : {"UTF-8", "Shift_JIS", "windows-1252", "ISO_8859-1:1987", "UTF-16BE"})
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), expected)) << expected;
  EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "stale"));
}

TEST(WindowsCodePageNames, FourteenNames) {
  std::set<std::string> names{"stale"};
  WindowsCodePageNames(names);
  EXPECT_EQ(names.size(), 14u);
  EXPECT_EQ(*names.begin(), "windows-1250");
  // The set orders names as text, not by number, so windows-950 comes after windows-1258.
  EXPECT_EQ(*names.rbegin(), "windows-950");
  EXPECT_TRUE(IsWindowsCodePageName("windows-874"));
  EXPECT_TRUE(IsWindowsCodePageName("windows-1258"));
  EXPECT_FALSE(IsWindowsCodePageName("Windows-1252"));
  EXPECT_FALSE(IsWindowsCodePageName("windows-1259"));
  EXPECT_FALSE(IsWindowsCodePageName(""));
}

// The arguments are tried in the order current, LC_CTYPE, LANG. Null, empty, C and POSIX values
// are passed over, with or without a codeset, and the first other value is taken whole. When none
// is left the result is "en" with the codeset of the C locale found: C.UTF-8 gives en.UTF-8, a
// bare C gives en.
TEST(ChooseLocaleCandidate, Rules) {
  struct Case {
    const char* current;
    const char* lcCtype;
    const char* lang;
    const char* chosen;
  } cases[] = {
      {"C", nullptr, "C.UTF-8", "en.UTF-8"},
      {"C", nullptr, nullptr, "en"},
      {"POSIX", "POSIX", "", "en"},
      {nullptr, nullptr, nullptr, "en"},
      {"de_DE.ISO8859-1", "ja_JP.eucJP", "fr_FR.UTF-8", "de_DE.ISO8859-1"},
      {"C", "ja_JP.eucJP", "fr_FR.UTF-8", "ja_JP.eucJP"},
      {"C", "C.ISO8859-1", "fr_FR.UTF-8", "fr_FR.UTF-8"},
      {"C.UTF-8", nullptr, nullptr, "en.UTF-8"},
  };
  // A null char pointer must not be streamed, so the message shows a dash for it.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseLocaleCandidate(c.current, c.lcCtype, c.lang), c.chosen)
        << (c.current ? c.current : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(InitializeProcessLocale, MissingLocaleFallsBackToUTF8) {
  charset_test::ProcessEncodingState restore;
  // LC_ALL and LC_CTYPE outrank LANG, so they must be unset for LANG to decide.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  std::vector<std::string> logged;
  ICUResult result = InitializeProcessLocale([&](UText text) { logged.push_back(text.ToStdString()); });
  // ICU warnings are negative and failures positive, so this accepts success with or without a
  // warning.
  EXPECT_LE(result.Code(), 0);
  EXPECT_EQ(result.Operation(), "u_init");
  // "en.UTF-8" is the candidate; it is not installed here, so C.UTF-8 stands in.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("\"en.UTF-8\""), std::string::npos) << logged[0];
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C.UTF-8");
  EXPECT_EQ(DefaultConverterEncodingName(), "UTF-8");
}

// A configured locale the machine has stands, even one the candidate rules would pass over; one
// it lacks is logged and the environment's rules decide as before.
TEST(InitializeProcessLocale, AConfiguredLocaleStandsWhenInstalled) {
  charset_test::ProcessEncodingState restore;
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  std::vector<std::string> logged;
  const auto log = [&](UText text) { logged.push_back(text.ToStdString()); };
  EXPECT_LE(InitializeProcessLocale(log, "C").Code(), 0);
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");

  InitializeProcessLocale(log, "xx_XX.NOPE");
  // The first line is about the configured name. The second comes from the rules that then apply,
  // where LANG again leads to a candidate that is not installed.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("\"xx_XX.NOPE\""), std::string::npos) << logged[0];
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C.UTF-8");
}

TEST(LinkedICUVersion, MatchesTheLibrary) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // dot keeps a major version 7 from matching 74.
  EXPECT_EQ(LinkedICUVersion().rfind(std::to_string(U_ICU_VERSION_MAJOR_NUM) + ".", 0), 0u) << LinkedICUVersion();
}

}  // namespace
