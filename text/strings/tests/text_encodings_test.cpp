// Named encodings: the 48-byte limit and equality through the canonical names.
#include <gtest/gtest.h>

#include "text/strings/const_data_capacity_exceeded.h"
#include "text/strings/encoding_names.h"

namespace {

TEST(IANANamedTextEncoding, NamesUpToFortyEightBytes) {
  // The name limit is met from both sides: 48 characters are accepted whole, and the same string
  // with one more must raise.
  const std::string longest(48, 'n');
  IANANamedTextEncoding fits{UText(longest)};
  EXPECT_EQ(fits.Name().Length(), 48u);
  // Index 48 lies just past a name of full length, so the storage needs room for a terminator
  // beyond the 48 characters.
  EXPECT_EQ(fits.CName()[48], '\0');
  try {
    IANANamedTextEncoding tooLong{UText(longest + "n")};
    FAIL();
  } catch (const ConstDataCapacityExceeded& e) {
    // The leading 25 is the length of the class name, the form typeid names take under the Itanium
    // C++ ABI. Renaming the class or moving it into a namespace changes the expected string.
    EXPECT_STREQ(e.what(), "25ConstDataCapacityExceeded");
  }
}

TEST(CanonicalTextEncodingName, FoldsAndMapsAliases) {
  const struct {
    const char* name;
    const char* canonical;
  } cases[] = {
      {"UTF-8", "utf-8"},         {"Latin1", "iso-8859-1"},     {"US", "us-ascii"},
      {"ANSI_X3.4-1968", "us-ascii"}, {"ISO_646.irv:1991", "us-ascii"}, {"IBM819", "iso-8859-1"},
      {"iso_8859-1:1987", "iso-8859-1"}, {"L1", "iso-8859-1"}, {"iso-ir-6", "us-ascii"},
      {"iso-ir-100", "iso-8859-1"}, {"Shift_JIS", "shift_jis"}, {"", ""},
  };
  // A name without an alias entry is only lowercased: Shift_JIS keeps its underscore as shift_jis,
  // and the empty name stays empty.
  for (const auto& c : cases) {
    EXPECT_EQ(CanonicalTextEncodingName(IANANamedTextEncoding(c.name)).Name().ToStdString(), c.canonical) << c.name;
  }
}

TEST(CanonicalTextEncodingName, EveryRegisteredAliasOfUSASCIIAndLatin1) {
  // The registry's aliases of the two sets, as it spells them, and "ascii".
  const char* const usAscii[] = {"iso-ir-6",  "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO_646.irv:1991", "ISO646-US",
                                 "us",        "IBM367",         "cp367",          "csASCII",          "ascii"};
  const char* const latin1[] = {"ISO_8859-1:1987", "iso-ir-100", "ISO_8859-1", "latin1",
                                "l1",              "IBM819",     "CP819",      "csISOLatin1"};
  for (const char* alias : usAscii) {
    EXPECT_EQ(CanonicalTextEncodingName(IANANamedTextEncoding(alias)).Name().ToStdString(), "us-ascii") << alias;
  }
  for (const char* alias : latin1) {
    EXPECT_EQ(CanonicalTextEncodingName(IANANamedTextEncoding(alias)).Name().ToStdString(), "iso-8859-1") << alias;
  }
  // A name the registry does not list stays itself.
  EXPECT_EQ(CanonicalTextEncodingName(IANANamedTextEncoding("IBM637")).Name().ToStdString(), "ibm637");
  // IBM637 holds the digits of the alias IBM367 in another order, so only an exact alias match
  // keeps the two encodings apart.
  EXPECT_FALSE(IANANamedTextEncoding("IBM637") == IANANamedTextEncoding("US-ASCII"));
}

TEST(CompareTextEncodingNames, SameEncodingUnderDifferentSpellings) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"ISO_8859-1", "latin1", true}, {"ASCII", "us-ascii", true}, {"UTF8", "UTF-8", false},
      {"utf-8", "UTF-8", true},       {"cp367", "csASCII", true},  {"latin1", "us", false},
      {"ASCII", "us", true},          {"Shift_JIS", "shift_jis", true},
  };
  // The function and operator== must give the same answer. UTF8 without its hyphen is no alias, so
  // it differs from UTF-8, while a mere difference in case does not count.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareTextEncodingNames(IANANamedTextEncoding(c.a), IANANamedTextEncoding(c.b)), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(IANANamedTextEncoding(c.a) == IANANamedTextEncoding(c.b), c.equal);
  }
}

TEST(CompareTextEncodingNames, NameBeyondTheCapacityIsRefused) {
  const std::string long49(49, 'x');
  // Both names are built inside the checked statement, so an exception from constructing the
  // 49-character argument satisfies the test just as one from the comparison would.
  EXPECT_THROW(CompareTextEncodingNames(IANANamedTextEncoding(std::string(48, 'x').c_str()),
                                        IANANamedTextEncoding(long49.c_str())),
               ConstDataCapacityExceeded);
}

}  // namespace
