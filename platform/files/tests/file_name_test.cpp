/*
 * Pins down how file names compare, match a prefix or extension and split into parts, and how an
 * extension leads to a site file kind. Names go in as text through one helper, except where a test
 * sets text and bytes apart to show which of them the lookups read.
 */
#include <gtest/gtest.h>

#include "platform/files/file_location.h"
#include "platform/files/site_file_kind.h"

namespace {

FileName N(const char* text) { return FileName::FromText(UText(text)); }

TEST(FileName, Compare) {
  EXPECT_LT(FileName::Compare(N("abc"), N("abd")), 0);
  EXPECT_GT(FileName::Compare(N("abc"), N("ab")), 0);
  EXPECT_EQ(FileName::Compare(N(""), N("")), 0);
  // Case counts and capitals sort first: 'A' is 65 and 'a' is 97.
  EXPECT_LT(FileName::Compare(N("Abc"), N("abc")), 0);
}

TEST(FileName, StartsEndsAndExtension) {
  EXPECT_TRUE(N("__OK_files").StartsWith(UText("__ok"), true));
  EXPECT_FALSE(N("__OK_files").StartsWith(UText("__ok"), false));
  EXPECT_FALSE(N("_ok").StartsWith(UText("__ok"), true));
  EXPECT_TRUE(N("x").StartsWith(UText(""), false));
  EXPECT_TRUE(N("report.txt").HasExtension(UText(".txt"), false));
  EXPECT_TRUE(N("report.txt").HasExtension(UText("txt"), false));
  // A dot must stand before the extension even when the caller leaves it out, so neither the bare
  // word nor "atxt" matches.
  EXPECT_FALSE(N("txt").HasExtension(UText("txt"), false));
  EXPECT_FALSE(N("atxt").HasExtension(UText("txt"), false));
  EXPECT_TRUE(N("report.txt").HasExtension(UText(".TXT"), true));
  EXPECT_FALSE(N("report.txt").HasExtension(UText(".TXT"), false));
  EXPECT_TRUE(N("ends.").HasExtension(UText(""), false));
  EXPECT_FALSE(N("ends").HasExtension(UText(""), false));
}

TEST(FileName, Parts) {
  EXPECT_EQ(N("archive.tar.gz").Stem(), "archive.tar");
  EXPECT_EQ(N("README").Stem(), "README");
  EXPECT_EQ(N(".profile").Stem(), "");
  EXPECT_EQ(N("20240131.log").LeadingDigits().text, "20240131");
  EXPECT_THROW(N("a1").LeadingDigits(), IllegalFileName);
  EXPECT_THROW(N("").LeadingDigits(), IllegalFileName);
  EXPECT_EQ(N("__Global").RemovePrefix(UText("__"), false).text, "Global");
  // A prefix that uses up the whole name is refused as an illegal name, unlike a prefix that is
  // not there.
  EXPECT_THROW(N("__").RemovePrefix(UText("__"), false), IllegalFileName);
  EXPECT_THROW(N("").RemovePrefix(UText(""), false), IllegalFileName);
  EXPECT_THROW(N("Global").RemovePrefix(UText("__"), false), PrefixDoesNotMatch);
}

TEST(FileName, ByteFormIsTheKey) {
  FileName name;
  name.text = "ignored";
  name.binary = "\xff.log";
  // Only the bytes end in ".log"; reading the text would fail both checks.
  EXPECT_TRUE(name.HasExtension(UText(".log"), false));
  EXPECT_EQ(SiteFileKind::OfFileName(name), SiteFileKind::Log);
}

TEST(SiteFileKind, Lookups) {
  EXPECT_EQ(SiteFileKind::FromExtension(UText(".QVF")), SiteFileKind::Qvf);
  EXPECT_EQ(SiteFileKind::FromExtension(UText(".qvf")), 3);
  EXPECT_EQ(SiteFileKind::FromExtension(UText(".HTML")), SiteFileKind::Html);
  EXPECT_EQ(SiteFileKind::FromExtension(UText(".xml")), SiteFileKind::NoMatch);
  EXPECT_EQ(SiteFileKind::FromExtension(UText("")), SiteFileKind::NoMatch);
  EXPECT_EQ(SiteFileKind::FindEntry(4).extension.ToStdString(), ".htm");
  // These entries have an empty extension, and looking up the empty extension still gives NoMatch.
  for (int kind : {10, 11, 12, 13}) EXPECT_TRUE(SiteFileKind::FindEntry(kind).extension.IsEmpty()) << kind;
  EXPECT_EQ(SiteFileKind::FindEntry(13).kind, 0);
  EXPECT_EQ(SiteFileKind::OfFileName(N("site.qvf")), SiteFileKind::Qvf);
  EXPECT_EQ(SiteFileKind::OfFileName(N("README")), SiteFileKind::NoMatch);
}

}  // namespace
