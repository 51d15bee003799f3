#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sites/masthead.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

Masthead Fill(const Headers& lines) {
  GuardReceiverBase guard;
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(guard);
  maker.SetOutput(set, 2);
  maker.Reset();
  for (const auto& [name, value] : lines) {
    DataReceiver& receiver = maker.HeaderReceiver(UText(name));
    receiver.Begin();
    receiver.Receive(UText(value));
    receiver.End();
  }
  Masthead masthead;
  masthead.CopyHeaders(set, maker.IsRelevant());
  return masthead;
}

TEST(Masthead, FreshRecordIsEmptyAndNotLoaded) {
  Masthead masthead;
  EXPECT_EQ(masthead.loadState, MastheadLoadState::NotLoaded);
  EXPECT_TRUE(masthead.relevant);
  EXPECT_EQ(masthead.updateInterval, 0);
  EXPECT_TRUE(masthead.partRanges.operatorList.IsEmpty());
  EXPECT_TRUE(masthead.downloadHashAlgorithms.empty());
}

TEST(Masthead, CopiesHeadersWithDefaults) {
  Masthead masthead = Fill({{"x-tarnel-site-name", "actionsite"},
                            {"x-tarnel-site-gather-url", "http://server:52311/cgi-bin/gather"},
                            {"x-tarnel-site-masthead-version", "3"},
                            {"x-tvk-require-fips-cryptography", "1"},
                            {"x-tarnel-site-serial-number", "42"},
                            {"x-tvk-action-lock-omit-site", "a"},
                            {"x-tvk-action-lock-omit-site", ""},
                            {"x-tvk-action-lock-omit-site", "b"},
                            {"x-tvk-action-lock-omit-site", "c"}});
  EXPECT_EQ(masthead.siteName, "actionsite");
  EXPECT_EQ(masthead.gatherUrl, "http://server:52311/cgi-bin/gather");
  EXPECT_EQ(masthead.updateInterval, MastheadHeaderSet::kOneDay);
  EXPECT_EQ(masthead.versionStatus, MastheadVersionComparison::Newer);
  EXPECT_TRUE(masthead.requiresFipsCryptography);
  EXPECT_FALSE(masthead.requiresTls13);
  EXPECT_EQ(masthead.serialNumber, 42u);
  EXPECT_EQ(std::vector<std::string>(masthead.actionLockOmittedSites.begin(), masthead.actionLockOmittedSites.end()),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(masthead.downloadHashAlgorithms, (std::vector<std::string>{"sha256", "sha1"}));
  EXPECT_EQ(masthead.signatureHashAlgorithms, (std::vector<std::string>{"sha384", "sha256"}));
  EXPECT_EQ(masthead.fillCount, 1u);
}

}  // namespace

namespace {

TEST(Masthead, ReadsOperatorListFromItsRange) {
  Masthead masthead;
  OperatorList operators;
  EXPECT_FALSE(masthead.ReadOperatorList(FileLocation("/nonexistent/masthead"), operators));

  std::string dir = ::testing::TempDir();
  std::string file = dir + "/masthead_operator_list";
  std::string prefix = "header: x\r\n\r\n";
  std::string part = "version=2\n:seq=7:cn=op:type=Master:dbname=db:actions=Enable:\n";
  {
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs((prefix + part + "--boundary--\r\n").c_str(), out);
    std::fclose(out);
  }
  masthead.partRanges.operatorList = {static_cast<std::uint32_t>(prefix.size()),
                                      static_cast<std::uint32_t>(prefix.size() + part.size())};
  ASSERT_TRUE(masthead.ReadOperatorList(FileLocation(file), operators));
  ASSERT_EQ(operators.Size(), 1u);
  EXPECT_EQ(operators.At(0).seq, 7);
  std::remove(file.c_str());
}

}  // namespace
