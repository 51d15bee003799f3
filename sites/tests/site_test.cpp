#include "sites/site.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sites/tests/site_test_support.h"

namespace {

using namespace SiteTests;

class SiteTest : public StorageTest {};

Site* Make(const char* name, const char* type = ">Tarnel Remote Site") {
  return NewSite(Descriptor(type), UText(std::string("http://sites.example/") + name), UText(name), UText());
}

std::string ListOrder() {
  std::string order;
  for (Site* site = SiteList::Head(); site; site = site->Next()) order += site->Name() + " ";
  return order;
}

unsigned Mode(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_F(SiteTest, ListPutsMailboxSitesFirstThenNamesInByteOrder) {
  for (const char* name : {"MailboxSite", "abc", "Mailboxsite2"}) ASSERT_NE(Make(name), nullptr);
  EXPECT_EQ(ListOrder(), "Mailboxsite2 MailboxSite abc ");
  Sites::DeleteAll();
  for (const char* name : {"b", "a", "ba", "C"}) ASSERT_NE(Make(name), nullptr);
  EXPECT_EQ(ListOrder(), "C a b ba ");
  EXPECT_EQ(Make("B"), nullptr);
  EXPECT_EQ(Make(""), nullptr);
  EXPECT_EQ(SiteList::Count(), 4u);
  EXPECT_EQ(SiteList::FindByName(UText("BA"))->Name(), "ba");
  EXPECT_EQ(SiteList::FindByURL(UText("http://sites.example/%61"))->Name(), "a");
  EXPECT_EQ(SiteList::FindByName(UText("")), nullptr);
}

TEST_F(SiteTest, NamesThatAreNoPlainFolderAreRefused) {
  for (const char* name : {"..", "a/b", "__Global"}) {
    EXPECT_THROW(Make(name), UnsafeSiteName) << name;
  }
  EXPECT_EQ(SiteList::Count(), 0u);
  EXPECT_EQ(SiteDataList::Count(), 0u);
  EXPECT_FALSE(Exists(Storage() + "/a"));
}

TEST_F(SiteTest, ConstructionMakesTheFoldersAndTheRecord) {
  Site* site = Make("lab");
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->FolderWasMissing());
  for (const char* folder : {"lab", "lab/__Local", "lab/__Local/Tmp", "lab/__Local/Get", "lab/__Download"}) {
    EXPECT_EQ(Mode(Storage() + "/" + folder), 0755u) << folder;
  }
  SiteData* record = SiteDataList::FindByName(UText("LAB"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, site->Record());
  EXPECT_EQ(record->url.AsUText().View(), "http://sites.example/lab");
  EXPECT_TRUE(site->IsChanged());
  EXPECT_EQ(Version::FormatText(site->originatingClientVersion), "11.0.5.203");
  EXPECT_EQ(site->workingCacheSize, 5000u);
  EXPECT_EQ(site->restingCacheSize, 1000u);

  Site* mailbox = Make("mailboxsite77", ">Mailbox Site");
  ASSERT_NE(mailbox, nullptr);
  EXPECT_EQ(Mode(Storage() + "/mailboxsite77"), 0700u);
  EXPECT_EQ(SiteList::FindMailboxSite(), mailbox);
}

TEST_F(SiteTest, DestructionRemovesTemporaryAndReservedFilesOnly) {
  Site* site = Make("lab");
  WriteFile(Storage() + "/lab/__Local/Tmp/part", "x");
  WriteFile(Storage() + "/lab/__Download/file", "x");
  WriteFile(Storage() + "/lab/__scratch", "x");
  WriteFile(Storage() + "/lab/__okfile", "x");
  WriteFile(Storage() + "/lab/content.qvf", "x");
  delete site;
  EXPECT_EQ(SiteList::Count(), 0u);
  EXPECT_FALSE(Exists(Storage() + "/lab/__Local/Tmp"));
  EXPECT_FALSE(Exists(Storage() + "/lab/__Download"));
  EXPECT_FALSE(Exists(Storage() + "/lab/__scratch"));
  EXPECT_TRUE(Exists(Storage() + "/lab/__okfile"));
  EXPECT_TRUE(Exists(Storage() + "/lab/content.qvf"));
  EXPECT_NE(SiteDataList::FindByName(UText("lab")), nullptr);
}

TEST_F(SiteTest, DeleteRemovesObjectFolderRowsAndRecord) {
  Site* site = Make("lab");
  site->Save(0);
  Site::Delete(site);
  EXPECT_EQ(SiteList::Count(), 0u);
  EXPECT_FALSE(Exists(Storage() + "/lab"));
  EXPECT_EQ(SiteDataList::FindByName(UText("lab")), nullptr);
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "0");
}

TEST_F(SiteTest, DeleteUnmarkedKeepsMarkedSites) {
  Make("a")->keepMark = true;
  Make("b");
  Make("c")->keepMark = true;
  SiteList::DeleteUnmarked();
  EXPECT_EQ(ListOrder(), "a c ");
}

TEST_F(SiteTest, SplitURLTakesThePartAfterTheLastSlash) {
  Site* site = Make("lab");
  struct Case {
    const char* url;
    const char* part;
  } cases[] = {{"http://x/a/vuzazuvede", "vuzazuvede"}, {"http://x/a/", ""}};
  for (const Case& c : cases) {
    site->SetURL(UText(c.url));
    EXPECT_EQ(site->SplitURL(), c.part) << c.url;
  }
  for (const char* url : {"no-slash", ""}) {
    site->SetURL(UText(url));
    EXPECT_THROW(site->SplitURL(), BadSiteURL) << url;
  }
}

TEST_F(SiteTest, MutatorsKeepTheRecordInStep) {
  Site* site = Make("lab");
  site->SetURL(UText("http://other/x%20y"));
  EXPECT_EQ(site->DecodedURL(), "http://other/x y");
  EXPECT_EQ(site->Record()->url.AsUText().View(), "http://other/x%20y");
  site->SetPublisherRepeat(60);
  site->SetUserRepeat(70);
  site->SetScheduleOption(3);
  ManyVersion many;
  many.components[0] = 9;
  many.components[1] = 4;
  site->SetCurrentVersion(12, many);
  const SiteData& record = *site->Record();
  EXPECT_EQ(record.publisherRepeat, 60u);
  EXPECT_EQ(record.userRepeat, 70u);
  EXPECT_EQ(record.scheduleOption, 3u);
  EXPECT_EQ(record.currentVersion, 12u);
  EXPECT_EQ(ManyVersionFromBytes(record.manyVersion).components[1], 4u);
}

TEST_F(SiteTest, RecordFollowsTheListWhenItsRecordIsReplacedOrFreed) {
  Site* site = Make("lab");
  // Another URL under the same name makes the list free the old record for a new one.
  SiteData& replacement = SiteDataList::AddOrReplace(site->SiteFolder(), UText("lab"), UText("http://elsewhere/lab"),
                                                     site->Descriptor(), 3, 0, 0, 0, 0, ManyVersion(), 60, 60);
  EXPECT_EQ(site->Record(), &replacement);
  SiteDataList::RemoveByName(UText("lab"));
  EXPECT_EQ(site->Record(), nullptr);
  SiteDataList::FreeAll();
  EXPECT_EQ(site->Record(), nullptr);
}

TEST_F(SiteTest, FailedGathersCountUntilOneSucceeds) {
  Site* site = Make("lab");
  site->statistics.lastDate = 5000000;
  for (int i = 0; i < 3; ++i) site->SetLastStatus(false);
  EXPECT_EQ(site->statistics.failuresCount, 3u);
  EXPECT_EQ(site->statistics.lastDate, 5000000);
  site->statistics.skipGatheringCount = 2;
  site->SetLastStatus(true);
  EXPECT_EQ(site->statistics.failuresCount, 0u);
  EXPECT_EQ(site->statistics.skipGatheringCount, 0u);
  EXPECT_GT(site->statistics.lastDate, 5000000);
  EXPECT_EQ(site->Record()->lastDate, site->statistics.lastDate);
}

TEST_F(SiteTest, AverageEvaluationTime) {
  Site* site = Make("lab");
  site->statistics.totalEvaluationTime = 900;
  site->statistics.numberOfEvaluations = 0;
  site->AverageEvaluationTime();
  EXPECT_EQ(site->statistics.totalEvaluationTime, 900);
  EXPECT_EQ(site->statistics.numberOfEvaluations, 1u);
  site->statistics.numberOfEvaluations = 3;
  site->AverageEvaluationTime();
  EXPECT_EQ(site->statistics.totalEvaluationTime, 300);
}

TEST_F(SiteTest, RequestFlagsAddUpAndZeroClearsThem) {
  Site* site = Make("lab");
  site->ClearChanged();
  site->AddRequestFlags(1);
  site->AddRequestFlags(4);
  EXPECT_EQ(site->requestFlags, 5u);
  site->AddRequestFlags(0);
  EXPECT_EQ(site->requestFlags, 0u);
  EXPECT_FALSE(site->IsChanged());
}

TEST(EarlySiteTime, CoversTheUnsetClockRange) {
  struct Case {
    std::uint64_t value;
    bool early;
  } cases[] = {{0, false}, {1, true}, {883007999, true}, {883008000, false}, {(1ull << 32) | 5, false}};
  for (const Case& c : cases) EXPECT_EQ(IsEarlySiteTimeValue(c.value), c.early) << c.value;
}

}  // namespace
