// The site's stored check value over content files with notations: a site saved under the
// content services loads back under them, and only under them.
#include <gtest/gtest.h>

#include <filesystem>

#include "sites/content/tests/content_test_support.h"
#include "sites/site_check_value.h"
#include "sites/site_loading.h"

namespace {

using namespace ContentTests;

class ContentServicesTest : public ContentTest {
 protected:
  void TearDown() override {
    Sites::DeleteAll();
    AdviceList::DestroyInstance();
    ContentTest::TearDown();
  }
  std::string StoredCheckValue() const { return Sql("SELECT CheckValue FROM SITEDATA_INFO WHERE SiteName = 'lab'"); }
  // Forgets every site and loads "lab" from its rows.
  Site* Load() {
    Sites::DeleteAll();
    site = nullptr;
    SiteDatabase::CloseShared();
    SiteLoader::InstallMastheadReader(nullptr);
    struct Restore {
      ~Restore() { SiteLoader::InstallMastheadReader(SiteLoader::ParseSiteMasthead); }
    } restore;
    site = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
    return site;
  }
};

// Saved, loaded, changed and saved again, loaded again: the check value holds each time, with
// no notation, one and many, and the records come back.
TEST_F(ContentServicesTest, ASiteSavedWithNotationsLoadsBackAndSavesTheSameCheckValue) {
  struct Case {
    const char* name;
    std::uint32_t records;
  } cases[] = {{"none", 0}, {"one", 1}, {"many", 45}};
  for (const Case& c : cases) {
    StartAfresh();
    MessageFile& file = AddFile("content.fxf");
    for (std::uint32_t i = 0; i < c.records; ++i) file.GetNotationFile().Write(SampleRecord(i + 1, i, i + 1), i);
    site->Save(0);
    const std::string stored = StoredCheckValue();

    ASSERT_NE(Load(), nullptr) << c.name;
    ASSERT_EQ(site->CountItems(), 1u) << c.name;
    auto* loaded = dynamic_cast<MessageFile*>(site->FirstItem());
    ASSERT_NE(loaded, nullptr) << c.name;
    EXPECT_EQ(loaded->GetNotationFile().recordCount, c.records) << c.name;
    // Saved unchanged, the value is the same.
    site->Save(0);
    EXPECT_EQ(StoredCheckValue(), stored) << c.name;

    // A record changed after the load enters the next value.
    loaded->GetNotationFile().Write(SampleRecord(99, 0, 1), 0);
    site->Save(0);
    EXPECT_NE(StoredCheckValue(), stored) << c.name;
    ASSERT_NE(Load(), nullptr) << c.name;
    auto* again = dynamic_cast<MessageFile*>(site->FirstItem());
    ASSERT_NE(again, nullptr) << c.name;
    NotationRecord record;
    again->GetNotationFile().Read(record, 0);
    EXPECT_EQ(record.reportMark, SampleRecord(99, 0, 1).reportMark) << c.name;
  }
}

// The built-in services make plain items and restore no notation: a site whose check value
// covers notation rows does not pass their load. Installing the content services before the
// load is what makes it pass.
TEST_F(ContentServicesTest, OnlyTheInstalledContentServicesLoadASiteWithNotations) {
  MessageFile& file = AddFile("content.fxf");
  file.GetNotationFile().Write(SampleRecord(1, 0, 1), 0);
  site->Save(0);
  Sites::DeleteAll();
  site = nullptr;

  SiteContentServices::Install(nullptr);
  ContentServices::Install();
  EXPECT_NE(dynamic_cast<ContentServices*>(&SiteContentServices::Instance()), nullptr);
  EXPECT_NE(AdviceList::Existing(), nullptr);
  ASSERT_NE(Load(), nullptr);
  EXPECT_NE(dynamic_cast<MessageFile*>(site->FirstItem()), nullptr);
  site->Save(0);

  SiteContentServices::Install(nullptr);
  EXPECT_THROW(Load(), InvalidCRC);
}

}  // namespace
