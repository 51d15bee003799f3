#include "sites/site_data_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include <stdexcept>

#include "sites/client_cpu_budget.h"
#include "sites/tests/site_test_support.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace SiteTests;

class SiteDataListTest : public StorageTest {};

SiteData& Add(const char* name, const char* url, std::uint32_t position = 0, std::int64_t lastDate = 0) {
  return SiteDataList::AddOrReplace(FileLocation(Storage() + "/" + name), UText(name), UText(url), SiteDescriptor(),
                                    position, 0, lastDate, 0, 0, ManyVersion(), 86400, 86400);
}

std::string Order() {
  std::string order;
  for (SiteData* record = SiteDataList::Head(); record; record = record->next) {
    order += record->name.AsUText().ToStdString() + " ";
  }
  return order;
}

TEST_F(SiteDataListTest, OrderedByPositionThenNameBytes) {
  Add("b", "http://x/b", 1);
  Add("a", "http://x/a", 2);
  Add("C", "http://x/c", 1);
  Add("ba", "http://x/ba", 1);
  EXPECT_EQ(Order(), "C b ba a ");
  EXPECT_EQ(SiteDataList::Count(), 4u);
  EXPECT_EQ(SiteDataList::FindByName(UText("c"))->url.AsUText().View(), "http://x/c");
  EXPECT_EQ(SiteDataList::FindByURL(UText("http://x/%62a"))->name.AsUText().View(), "ba");
  SiteDataList::Current() = SiteDataList::FindByName(UText("a"));
  SiteDataList::RemoveByName(UText("A"));
  EXPECT_EQ(SiteDataList::Current(), nullptr);
  EXPECT_EQ(SiteDataList::Count(), 3u);
}

TEST_F(SiteDataListTest, CurrentSiteScopesNestAndPutBackWhatWasCurrent) {
  SiteData& a = Add("a", "http://x/a");
  SiteData& b = Add("b", "http://x/b");
  SiteDataList::SetCurrentSite(&a);
  {
    const CurrentSiteScope outer(&b);
    EXPECT_EQ(SiteDataList::Current(), &b);
    {
      // An empty site-context keeps the site; an unknown URL leaves none current.
      const CurrentSiteScope same(CurrentSiteScope::ByURL{UText("")});
      EXPECT_EQ(SiteDataList::Current(), &b);
      const CurrentSiteScope none(CurrentSiteScope::ByURL{UText("http://x/nowhere")});
      EXPECT_EQ(SiteDataList::Current(), nullptr);
      const CurrentSiteScope byURL(CurrentSiteScope::ByURL{UText("http://x/%61")});
      EXPECT_EQ(SiteDataList::Current(), &a);
    }
    EXPECT_EQ(SiteDataList::Current(), &b);
  }
  EXPECT_EQ(SiteDataList::Current(), &a);
  // A site removed while a scope runs is not made current again at its end.
  {
    const CurrentSiteScope inner(&b);
    SiteDataList::RemoveByName(UText("a"));
  }
  EXPECT_EQ(SiteDataList::Current(), nullptr);
}

TEST_F(SiteDataListTest, AddOrReplaceKeepsAnUnchangedRecord) {
  SiteData& first = Add("lab", "http://x/lab", 1);
  SiteData& same = Add("LAB", "http://x/lab", 9);
  EXPECT_EQ(&first, &same);
  EXPECT_EQ(same.position, 1u);
  SiteData& moved = Add("lab", "http://y/lab", 9);
  EXPECT_EQ(moved.position, 9u);
  EXPECT_EQ(SiteDataList::Count(), 1u);
}

TEST_F(SiteDataListTest, MakeUniqueNameFromURLOrPreferredName) {
  struct Case {
    const char* url;
    const char* preferred;
    const char* expected;
  } cases[] = {
      {"http://x/dir/My Site.ab.txt", "", "My Site"},
      {"http://x/dir/", "", "Unnamed"},
      {"http://x/a\\b\\win.site", "", "win"},
      {"http://x/y", "  pre*fer?red\t name ", "preferred name"},
      {"http://x/y", "caf\xc3\xa9s", "cafs"},
      {"http://x/y", "__Global", "_Global"},
      {"http://x/y", "..", "Unnamed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SiteDataList::MakeUniqueName(UText(c.url), UText(c.preferred)), c.expected) << c.url << c.preferred;
  }
  Add("my site", "http://x/taken");
  EXPECT_EQ(SiteDataList::MakeUniqueName(UText("http://x/dir/My Site.txt"), UText()), "My Site.0");
  Add("My Site.0", "http://x/taken0");
  EXPECT_EQ(SiteDataList::MakeUniqueName(UText("http://x/dir/My Site.txt"), UText()), "My Site.1");
  EXPECT_EQ(SiteDataList::MakeUniqueName(UText("http://x/taken"), UText("other")), "my site");
}

void WriteRow(const std::string& name, const std::string& version, const std::string& startDate) {
  ExecSQL("INSERT INTO SITEDATA_INFO (SiteName, SiteVersion, SiteType, SiteURL, Position, Stats_StartDate, "
          "Stats_LastDate, ScheduleOption, ScheduleUserRepeat, SchedulePublisherRepeat, CurrentVersion) VALUES ('" +
          name + "', '" + version + "', '>Master Action Site', 'http://x/" + name + "', 4, " + startDate +
          ", 20, 1, 60, 120, 8)");
}

TEST_F(SiteDataListTest, ReadSiteRecordTakesOnlyCurrentRows) {
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  struct Case {
    const char* version;
    const char* startDate;
    bool read;
  } cases[] = {{">Version 1.1.8", "4294967295", true}, {">Version 1.1.7", "10", true},
               {">Version 1.1.6", "10", false},       {">Version 1.1.8", "4294967296", false},
               {">Version 1.1.8", "-1", false}};
  int n = 0;
  SQLiteDatabase connection = SiteDatabase::OpenIfWritable();
  for (const Case& c : cases) {
    const std::string name = "s" + std::to_string(n++);
    WriteRow(name, c.version, c.startDate);
    SiteHeader header;
    EXPECT_EQ(SiteDataList::ReadSiteRecord(connection.Handle(), UText(name), header), c.read) << name;
    if (!c.read) continue;
    EXPECT_EQ(header.url, "http://x/" + name);
    EXPECT_TRUE(header.descriptor.IsActionSite());
    EXPECT_EQ(header.position, 4u);
    EXPECT_EQ(header.lastDate, 20000000);
    EXPECT_EQ(header.userRepeat, 60u);
    EXPECT_EQ(header.publisherRepeat, 120u);
    EXPECT_EQ(header.currentVersion, 8u);
  }
}

TEST_F(SiteDataListTest, TwoRowsOfOneNameFallBackToTheLegacyFile) {
  ExecSQL("CREATE TABLE SITEDATA_INFO (SiteName TEXT, SiteVersion TEXT, SiteType TEXT, SiteURL TEXT, Position "
          "INTEGER, Stats_StartDate INTEGER, Stats_LastDate INTEGER, ScheduleOption INTEGER, ScheduleUserRepeat "
          "INTEGER, SchedulePublisherRepeat INTEGER, CurrentVersion INTEGER, CurrentManyVersion BLOB)");
  WriteRow("lab", ">Version 1.1.8", "1");
  WriteRow("lab", ">Version 1.1.8", "1");
  SQLiteDatabase connection = SiteDatabase::OpenIfWritable();
  SiteHeader header;
  EXPECT_FALSE(SiteDataList::ReadSiteRecord(connection.Handle(), UText("lab"), header));
  WriteRow("one", ">Version 1.1.8", "1");
  EXPECT_TRUE(SiteDataList::ReadSiteRecord(connection.Handle(), UText("one"), header));
}

std::vector<std::string> reports;
void Collect(UText category, UText message, std::uint32_t level) {
  reports.push_back(category.ToStdString() + ":" + message.ToStdString() + ":" + std::to_string(level));
}
std::vector<std::string> urls;
void CollectURL(UText url, UText name) { urls.push_back(name.ToStdString() + "=" + url.ToStdString()); }

TEST_F(SiteDataListTest, LoadFromDbReadsEverySiteFolder) {
  reports.clear();
  urls.clear();
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  WriteRow("old", ">Version 1.1.8", "1");
  WriteRow("new", ">Version 1.1.8", "1");
  ExecSQL("UPDATE SITEDATA_INFO SET SiteURL = 'http://x/same', Stats_LastDate = CASE SiteName WHEN 'new' THEN 50 "
          "ELSE 10 END; ");
  WriteRow("lab", ">Version 1.1.8", "1");
  WriteRow("gone", ">Version 1.1.8", "1");
  for (const char* folder : {"old", "new", "lab", "broken", "__Global", "__Local"}) {
    std::filesystem::create_directories(Storage() + "/" + folder);
  }
  WriteFile(Storage() + "/plainfile", "x");

  EXPECT_FALSE(SiteDataList::LoadFromDb(false, CollectURL, Collect));
  EXPECT_EQ(Order(), "lab new ");
  EXPECT_TRUE(Exists(Storage() + "/old"));
  EXPECT_TRUE(Exists(Storage() + "/broken"));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(urls.size(), 3u);

  EXPECT_FALSE(SiteDataList::LoadFromDb(true, nullptr, Collect));
  EXPECT_EQ(Order(), "lab new ");
  EXPECT_FALSE(Exists(Storage() + "/old"));
  EXPECT_FALSE(Exists(Storage() + "/broken"));
  EXPECT_TRUE(Exists(Storage() + "/__Global"));
  EXPECT_NE(std::find(reports.begin(), reports.end(), "MessageLoadSiteFailed:broken:2"), reports.end());
  EXPECT_NE(std::find(reports.begin(), reports.end(), "SiteDataDb:File check OK.:1000"), reports.end());
  // The purge removed the rows of the sites without folders.
  EXPECT_EQ(QueryText("SELECT group_concat(SiteName) FROM (SELECT SiteName FROM SITEDATA_INFO ORDER BY 1)"),
            "lab,new");
  EXPECT_TRUE(SiteDataList::LoadFromDb(true, nullptr, nullptr));
}

// The CPU budget gives up the wait for a lock another connection holds.
void GiveUp() { throw std::runtime_error("budget spent"); }

TEST_F(SiteDataListTest, ALockedDatabaseDeletesNoSiteFolder) {
  reports.clear();
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  WriteRow("lab", ">Version 1.1.8", "1");
  std::filesystem::create_directories(Storage() + "/lab");
  ExecSQL("pragma journal_mode=DELETE");
  SQLiteDatabase holder = SQLiteDatabase::Open(StorageLocations::SiteDatabaseFile().Text().c_str());
  SQLiteDatabase::Exec(holder.Handle(), "pragma locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE");
  ClientCpuBudget::Install(GiveUp);
  EXPECT_FALSE(SiteDataList::LoadFromDb(true, nullptr, Collect));
  ClientCpuBudget::Install(nullptr);
  EXPECT_TRUE(Exists(Storage() + "/lab"));
  EXPECT_NE(std::find(reports.begin(), reports.end(), "MessageLoadSiteFailed:lab:2"), reports.end());

  SQLiteDatabase::Exec(holder.Handle(), "COMMIT");
  holder.Close();
  EXPECT_TRUE(SiteDataList::LoadFromDb(true, nullptr, nullptr));
  EXPECT_EQ(Order(), "lab ");
}

// A row read whole whose values make no header is no failure of the database: its site's
// folder goes at once, so the site is gathered anew, and the other sites stay.
TEST_F(SiteDataListTest, ARowWhoseValuesDoNotFitDeletesOnlyItsOwnFolder) {
  const struct {
    const char* name;
    const char* update;
  } cases[] = {
      {"position", "Position = 4294967296"},
      {"lastdate", "Stats_LastDate = -1"},
      {"repeat", "ScheduleUserRepeat = 99999999999"},
      {"version", "CurrentVersion = -8"},
      {"manyversion", "CurrentManyVersion = x'ff01'"},
  };
  reports.clear();
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  WriteRow("kept", ">Version 1.1.8", "1");
  std::filesystem::create_directories(Storage() + "/kept");
  for (const auto& c : cases) {
    WriteRow(c.name, ">Version 1.1.8", "1");
    ExecSQL(std::string("UPDATE SITEDATA_INFO SET ") + c.update + " WHERE SiteName = '" + c.name + "'");
    std::filesystem::create_directories(Storage() + "/" + c.name);
  }
  EXPECT_FALSE(SiteDataList::LoadFromDb(true, nullptr, Collect));
  EXPECT_EQ(Order(), "kept ");
  EXPECT_TRUE(Exists(Storage() + "/kept"));
  for (const auto& c : cases) {
    EXPECT_FALSE(Exists(Storage() + "/" + c.name)) << c.name;
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::string("MessageLoadSiteFailed:") + c.name + ":2"),
              reports.end())
        << c.name;
  }
}

// A database this process may only read still names its sites; one that cannot be opened at
// all deletes no folder, and the sites come back once it can be read again.
TEST_F(SiteDataListTest, AReadOnlyOrUnopenableDatabaseKeepsEverySite) {
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  WriteRow("lab", ">Version 1.1.8", "1");
  WriteRow("other", ">Version 1.1.8", "1");
  for (const char* folder : {"lab", "other"}) std::filesystem::create_directories(Storage() + "/" + folder);
  const std::string database = StorageLocations::SiteDatabaseFile().NativePath();
  SiteDatabase::CloseShared();
  {
    const std::string failure = TestPeer::MountReadOnly(database);
    ASSERT_EQ(failure, "");
    EXPECT_FALSE(SiteDatabase::OpenIfWritable());
    EXPECT_TRUE(SiteDataList::LoadFromDb(true, nullptr, nullptr));
    EXPECT_EQ(Order(), "lab other ");
    ASSERT_EQ(TestPeer::UnmountReadOnly(database), "");
  }
  // A file that is no database SQLite can open: a folder in its place.
  const std::string aside = database + ".aside";
  std::filesystem::rename(database, aside);
  std::filesystem::create_directories(database);
  reports.clear();
  EXPECT_FALSE(SiteDataList::LoadFromDb(true, nullptr, Collect));
  EXPECT_EQ(Order(), "");
  EXPECT_TRUE(Exists(Storage() + "/lab"));
  EXPECT_TRUE(Exists(Storage() + "/other"));
  EXPECT_NE(std::find(reports.begin(), reports.end(), "MessageLoadSiteFailed:lab:2"), reports.end());
  std::filesystem::remove(database);
  std::filesystem::rename(aside, database);
  EXPECT_TRUE(SiteDataList::LoadFromDb(true, nullptr, nullptr));
  EXPECT_EQ(Order(), "lab other ");
}

}  // namespace
