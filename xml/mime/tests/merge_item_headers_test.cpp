/*
 * Checks how MergeItemHeaders turns an item's headers into merge flags and how it sorts content
 * types for analyses. FlagsOf sends each value to the receiver that HeaderReceiver returns for its
 * name, then asks for the flags. The other tests use the class directly to reach its length limit
 * and its two content type checks.
 */
#include <gtest/gtest.h>

#include "xml/mime/media_type.h"
#include "xml/mime/merge_item_headers.h"

namespace {

MergeItemFlags FlagsOf(std::initializer_list<std::pair<const char*, const char*>> headers, bool group = false, bool newer = false) {
  MergeItemHeaders item;
  item.Begin();
  // Only header names that the class collects may be passed, because HeaderReceiver returns null
  // for others and the result is dereferenced.
  for (const auto& [name, value] : headers) DataReceiver::ReceiveWhole(*item.HeaderReceiver(name), value);
  return item.Flags(group, newer);
}

TEST(MergeItemHeaders, FlagsFromTheHeaders) {
  EXPECT_FALSE(FlagsOf({{"x-action-component-type", "group header"}}).group);
  EXPECT_TRUE(FlagsOf({{"x-action-component-type", "Group Header"}}).group);
  EXPECT_TRUE(FlagsOf({}, true).group);
  EXPECT_FALSE(FlagsOf({{"x-tarnel-urgent", "True"}}).urgent);
  EXPECT_TRUE(FlagsOf({{"x-tarnel-urgent", "true"}}).urgent);
  // Inclusion is the default, and false in any letter case turns it off, whereas group and urgent
  // need their exact text.
  EXPECT_TRUE(FlagsOf({}).include);
  EXPECT_TRUE(FlagsOf({{"x-include-in-group-applicability", "yes"}}).include);
  EXPECT_FALSE(FlagsOf({{"x-include-in-group-applicability", "FALSE"}}).include);
  // Versions are compared as numbers, with 7 as the threshold: 10 counts as newer although it
  // sorts before 7 as text.
  for (const char* v : {"7", "7.0.0.0", "9.5", "10"}) EXPECT_TRUE(FlagsOf({{"x-vantor-minimum-required-client-version", v}}).newer) << v;
  for (const char* v : {"6.9", "6.99.99.99", "abc"}) EXPECT_FALSE(FlagsOf({{"x-vantor-minimum-required-client-version", v}}).newer) << v;
  EXPECT_FALSE(FlagsOf({}).newer);
  EXPECT_TRUE(FlagsOf({{"x-offer", "1"}}).offer);
  EXPECT_FALSE(FlagsOf({{"x-offer", "2"}}).offer);
  EXPECT_TRUE(FlagsOf({{"x-action-suppress-reporting", " 1 "}}).suppressReporting);
  // Blanks are dropped even between digits, but a letter voids the whole number.
  EXPECT_EQ(FlagsOf({{"x-tarnel-id", " 12 345 "}}).id, 12345u);
  EXPECT_EQ(FlagsOf({{"x-tarnel-id", "12x"}}).id, 0u);
}

TEST(MergeItemHeaders, LongValuesAreCutAndOthersIgnored) {
  MergeItemHeaders item;
  item.Begin();
  EXPECT_EQ(item.HeaderReceiver("content-type"), nullptr);
  // The value is 12 + 40 = 52 bytes long; the 32 kept still include 20 trailing blanks.
  DataReceiver::ReceiveWhole(*item.HeaderReceiver("x-action-component-type"), std::string("Group Header") + std::string(40, ' '));
  EXPECT_FALSE(item.Flags(false, false).group);  // 32 bytes kept: not the exact text
  DataReceiver::ReceiveWhole(*item.HeaderReceiver("subject"), "anything");
}

TEST(MergeItemHeaders, AnalysisContentTypes) {
  EXPECT_TRUE(MergeItemHeaders::IsAnalysisContent(MediaType::kMultipartRelated, "Application/X-Vantor-ZoZureva-Analysis"));
  // The type parameter counts only under multipart/related, in any letter case.
  EXPECT_FALSE(MergeItemHeaders::IsAnalysisContent(MediaType::kMultipartMixed, "application/x-vantor-zozureva-analysis"));
  EXPECT_EQ(MergeItemHeaders::ClassifyLeaf(16423, ""), MergeLeafKind::AnalysisContent);
  EXPECT_EQ(MergeItemHeaders::ClassifyLeaf(MediaType::kMultipartRelated, "application/x-vantor-zozureva-analysis"), MergeLeafKind::RelatedAnalysis);
  // The leaf test compares exactly: another letter case gets a leaf filler.
  EXPECT_EQ(MergeItemHeaders::ClassifyLeaf(MediaType::kMultipartRelated, "Application/x-vantor-zozureva-analysis"), MergeLeafKind::LeafContent);
  EXPECT_EQ(MergeItemHeaders::ClassifyLeaf(0, ""), MergeLeafKind::Other);
}

}  // namespace
