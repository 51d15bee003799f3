#include "text/format/format_overrides.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatOverrideTable, ParsesLines) {
  // Three fields: key and last value; a leading tab and a tab-less line add nothing.
  FormatOverrideTable table("k1\tignored\tv1\n\tnokey\nno tab\r\nk2\t\r\nk3\tv3", "label");
  EXPECT_EQ(table.Lookup("k1").ToStdString(), "v1");
  EXPECT_EQ(table.Lookup("k2").ToStdString(), "");
  EXPECT_EQ(table.Lookup("k3").ToStdString(), "v3");
  EXPECT_FALSE(table.Contains("no tab"));
  EXPECT_FALSE(table.Contains(""));
  EXPECT_FALSE(table.Contains("k"));
  EXPECT_THROW(table.Lookup("nokey"), FormatOverrideNotFound);
  EXPECT_EQ(table.Label().ToStdString(), "label");
}

TEST(FormatOverrideTable, LineEndsAreEquivalent) {
  FormatOverrideTable lf("a\tx\nb\ty\n", ""), crlf("a\tx\r\nb\ty\r\n", "");
  for (const char* key : {"a", "b"}) EXPECT_EQ(lf.Lookup(key).ToStdString(), crlf.Lookup(key).ToStdString());
}

TEST(FormatOverrideTable, DuplicateKeyGivesSmallestValue) {
  FormatOverrideTable table("k\tzeta\nk\talpha\nk\tbeta", "");
  EXPECT_EQ(table.Lookup("k").ToStdString(), "alpha");
}

TEST(FormatOverrideTable, EmptyTextGivesEmptyTable) {
  FormatOverrideTable table("", "");
  EXPECT_FALSE(table.Contains("a"));
}

TEST(FormatOverrideContext, NewestScopeAnswersFirst) {
  FormatOverrideTable older("k\told\nonly\tolder", ""), newer("k\tnew", "");
  auto context = FormatOverrideContext::CreateEmpty();
  EXPECT_EQ(FormatWithOverrides("k", "k", *context).effective.ToStdString(), "k");
  FormatOverrideScope first(older, *context);
  {
    FormatOverrideScope second(newer, *context);
    EXPECT_EQ(context->LookupOverride("k").ToStdString(), "new");
    EXPECT_EQ(context->LookupOverride("only").ToStdString(), "older");
    EXPECT_TRUE(context->HasOverride("only"));
  }
  EXPECT_EQ(context->LookupOverride("k").ToStdString(), "old");
  EXPECT_EQ(context->LookupOverride("missing", "fallback").ToStdString(), "fallback");
  EXPECT_FALSE(context->HasOverride("missing"));
}

TEST(FormatOverrideContext, ScopesDetachInAnyOrder) {
  FormatOverrideTable a("k\ta", ""), b("k\tb", ""), c("k\tc", "");
  auto context = FormatOverrideContext::CreateEmpty();
  auto sa = std::make_unique<FormatOverrideScope>(a, *context);
  auto sb = std::make_unique<FormatOverrideScope>(b, *context);
  auto sc = std::make_unique<FormatOverrideScope>(c, *context);
  sb.reset();
  EXPECT_EQ(context->LookupOverride("k").ToStdString(), "c");
  sc.reset();
  EXPECT_EQ(context->LookupOverride("k").ToStdString(), "a");
  sa.reset();
  EXPECT_FALSE(context->HasOverride("k"));
}

TEST(FormatOverrideContext, InstanceFollowsInstalledContext) {
  EXPECT_EQ(FormatOverrideContext::Installed(), nullptr);
  FormatKeyAndEffective plain = FormatWithCurrentOverrides("{date} {time}");
  EXPECT_EQ(plain.key.begin, plain.effective.begin);

  auto installed = FormatOverrideContext::CreateEmpty();
  FormatOverrideContext* raw = installed.get();
  FormatOverrideContext::Install(std::move(installed));
  EXPECT_EQ(&FormatOverrideContext::Instance(), raw);
  FormatOverrideContext::Install(nullptr);
  EXPECT_NE(&FormatOverrideContext::Instance(), raw);
}

}  // namespace
