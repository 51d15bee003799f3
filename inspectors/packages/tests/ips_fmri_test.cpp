// IPS FMRIs: the forms and their parts, texts built from parts, full and partial ordering,
// and that the full order is a strict weak order over random FMRIs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inspectors/packages/ips_fmri.h"
#include "inspectors/packages/tests/order_checks.h"
#include "relevance/engine/no_such_object.h"

namespace {

// publisher|fullName|category|name|version text, an absent publisher or category as "-",
// then the parse result.
std::string Parts(const ips_fmri_base& f) {
  // The angle brackets keep a part that is present but empty, "<>", apart from an absent one, "-".
  // Without them the two would read alike, although they come from different answers of
  // HasPublisher or HasCategory.
  const auto part = [](bool has, UText text) { return has ? "<" + text.ToStdString() + ">" : std::string("-"); };
  return part(f.HasPublisher(), f.Publisher()) + "|" + f.FullName().ToStdString() + "|" +
         part(f.HasCategory(), f.Category()) + "|" + f.Name().ToStdString() + "|" + f.Version().Text() +
         (f.Valid() ? " valid" : " invalid");
}

}  // namespace

TEST(IpsFmri, ParsesTheFormsIntoTheirParts) {
  // The category is all of the full name up to its last "/": "pkg:/a/b/c" gives the category "a/b"
  // and the name "c". The scheme is matched by case, so "PKG:/x" keeps its prefix as a category
  // "PKG:". Spaces around the whole text and around "@" are dropped. A refused text leaves no name
  // behind, but "1:2:3" stays readable as the version text.
  const struct {
    const char* text;
    const char* parts;
  } cases[] = {
      {"pkg://pubA/system/library@0.5.11-0.175", "<pubA>|system/library|<system>|library|0.5.11-0.175 valid"},
      {"pkg:/library/zlib", "-|library/zlib|<library>|zlib| valid"},
      {"pkg:library/zlib@1.2.11", "-|library/zlib|<library>|zlib|1.2.11 valid"},
      {"zlib", "-|zlib|-|zlib| valid"},
      {"pkg:/a/b/c", "-|a/b/c|<a/b>|c| valid"},
      {"pkg://pubA", "<pubA>||-|| valid"},
      {"pkg://pubA/x", "<pubA>|x|-|x| valid"},
      {"PKG:/x", "-|PKG:/x|<PKG:>|x| valid"},
      {" pkg:/x @ 1.0 ", "-|x|-|x|1.0 valid"},
      {"", "-||-|| invalid"},
      {"@1.0", "-||-|| invalid"},
      {"pkg:/x@", "-||-|| invalid"},
      {"pkg:/x@1@2", "-||-|| invalid"},
      {"pkg:/x@1:2:3", "-||-||1:2:3 invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parts(ips_fmri<false>(c.text)), c.parts) << c.text;
  EXPECT_FALSE(ips_fmri<false>("pkg:/x@1:2:3").VersionValid());
}

// SetFromParts and Assign both work on an object already in use, so this test reuses one FMRI
// throughout to show that neither carries old parts over.
TEST(IpsFmri, BuildsItsTextFromParts) {
  ips_fmri<true> fmri;
  fmri.SetFromParts("pubA", "system/library", "0.5.11-0.175");
  EXPECT_EQ(fmri.Text(), "pkg://pubA/system/library@0.5.11-0.175");
  EXPECT_EQ(Parts(fmri), "<pubA>|system/library|<system>|library|0.5.11-0.175 valid");
  // New parts replace every view and the version: nothing of the earlier FMRI stays.
  fmri.SetFromParts("", "system/library", "");
  // An empty publisher leaves out the "//publisher/" part and an empty version leaves out the "@",
  // so the text gets no empty publisher and no trailing "@", which the parser refuses.
  EXPECT_EQ(fmri.Text(), "pkg:system/library");
  EXPECT_EQ(Parts(fmri), "-|system/library|<system>|library| valid");
  EXPECT_FALSE(fmri.Version().HasComponent());
  fmri.Assign("pkg:/a@1.0");
  fmri.Assign("pkg:/a");
  // The second Assign has to drop the version 1.0. Had it stayed, this partial FMRI would compare
  // 1.0 with 2.0 and give -1; without a version it matches any, hence 0.
  EXPECT_EQ(fmri.Compare(ips_fmri<false>("pkg:/a@2.0")), 0);
  EXPECT_TRUE(fmri.Partial());
}

TEST(IpsFmri, ComparesFullAndPartialFmris) {
  const char* full = "pkg://pubA/library/zlib@1.2,5.11-0.175:20120919T185104Z";
  const struct {
    // Compare must return exactly -1, 0 or 1, since the test checks for equality and not just for
    // the sign.
    const char* a;
    bool partialA;
    const char* b;
    bool partialB;
    int order;
  } cases[] = {
      {"pkg:/zlib", true, full, false, 0},
      {"pkg:/zlib@1.2", true, full, false, 0},
      {"pkg:/zlib@1.2.3", true, full, false, 1},  // present parts compare in full
      {"pkg:/library/zlib", true, full, false, 0},
      {"pkg:/other/zlib", true, full, false, 1},
      {"pkg://pubB/zlib", true, full, false, 1},
      {"pkg:/zlib", false, full, false, -1},
      {"pkg:/zlib@1.0", false, "pkg:/zlib@1.0", false, 0},
      {"pkg:/zlib", false, "pkg:/zlib@1.0", false, -1},
      {"pkg:/zlib", true, "pkg:/zlib@1.0", false, 0},
      {"pkg:/a/zlib", false, "pkg:/b/zlib", false, -1},
      {"pkg:/z/a", false, "pkg:/a/b", false, -1},  // the last component decides first
      // An absent publisher of a full side compares as the empty text.
      {"pkg://pubA/zlib", true, "pkg:/zlib", false, 1},
      {"pkg://pubA/zlib", true, "pkg:/zlib", true, 0},
      {"pkg:/zlib@1.0:20120919T185104Z", false, "pkg:/zlib@1.0:20121001T000000Z", false, -1},
      {"pkg:/zlib@1.0", false, "pkg:/zlib@1.0:20120919T185104Z", false, -1},
  };
  for (const auto& c : cases) {
    // Whether an FMRI is partial is fixed by its type, so each text is built both ways and the
    // flags of the case choose which object to compare.
    const ips_fmri<false> fullA(c.a), fullB(c.b);
    const ips_fmri<true> partialA(c.a), partialB(c.b);
    // The two types are separate instantiations, so the conditional needs one side cast to the
    // common base. Both results are then references to the named objects above.
    const ips_fmri_base& a = c.partialA ? static_cast<const ips_fmri_base&>(partialA) : fullA;
    const ips_fmri_base& b = c.partialB ? static_cast<const ips_fmri_base&>(partialB) : fullB;
    EXPECT_EQ(a.Compare(b), c.order) << c.a << " / " << c.b;
    // The swapped call must give the opposite sign, with a partial side on the left or on the
    // right.
    EXPECT_EQ(b.Compare(a), -c.order) << c.b << " / " << c.a;
  }
  // The names are equal here, so the comparison gets as far as the version, where "2a" is not a
  // number.
  EXPECT_THROW(ips_fmri<false>("pkg:/a@1.2a").Compare(ips_fmri<false>("pkg:/a@1.2")), NoSuchObject);
}

TEST(IpsFmri, FullOrderIsAStrictWeakOrderOverRandomFmris) {
  // The fixed seed gives the same draws on every run, so a failure can be repeated with the same
  // binary.
  std::mt19937 random(14);
  const std::vector<std::string> publishers = {"", "//a/", "//b/", "///"};
  const std::vector<std::string> names = {"zlib", "a/zlib", "b/zlib", "a/b", "z/a", "a/b/c", "b", ""};
  // Some entries are different spellings of equal versions, such as "@1" and "@1.0". They give the
  // check groups of equivalent FMRIs, not just distinct ones.
  const std::vector<std::string> versions = {"",        "@1",      "@1.0",  "@1.0.1",   "@1,5.11", "@1.0-0",
                                             "@1.0:T1", "@1.0:T2", "@0:T1", "@,5.11-2", "@:T1"};
  std::vector<ips_fmri<false>> fmris;
  for (int i = 0; i < 80; ++i) {
    fmris.emplace_back("pkg:" + publishers[random() % publishers.size()] + names[random() % names.size()] +
                       versions[random() % versions.size()]);
  }
  ExpectStrictWeakOrder(
      fmris, [](const ips_fmri_base& a, const ips_fmri_base& b) { return a.Compare(b); },
      [](const ips_fmri_base& f) { return f.Text(); });
}
