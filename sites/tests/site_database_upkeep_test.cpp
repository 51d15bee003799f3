#include <gtest/gtest.h>

#include <filesystem>

#include "settings/sqlite_access.h"
#include "sites/tests/site_test_support.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace SiteTests;

struct Report {
  std::string category;
  std::string message;
  std::uint32_t level;
};
std::vector<Report> reports;

void Collect(UText category, UText message, std::uint32_t level) {
  reports.push_back({category.ToStdString(), message.ToStdString(), level});
}

class UpkeepTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    reports.clear();
  }
};

void MakeDatabase() { SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close(); }

TEST_F(UpkeepTest, NothingHappensWithoutADatabaseFile) {
  SiteDatabase::CheckIntegrity(Collect);
  SiteDatabase::PurgeUnknownSites();
  EXPECT_FALSE(SiteDatabase::OpenIfWritable());
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(Exists(DatabasePath()));
}

TEST_F(UpkeepTest, SoundFileIsCheckedOncePerProcess) {
  MakeDatabase();
  SiteDatabase::CheckIntegrity(Collect);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].category, "SiteDataDb");
  EXPECT_EQ(reports[0].message, "File check OK.");
  EXPECT_EQ(reports[0].level, 1000u);
  SiteDatabase::CheckIntegrity(Collect);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(Exists(DatabasePath()));
}

TEST_F(UpkeepTest, GarbageFileIsMovedAside) {
  WriteFile(DatabasePath(), std::string(4096, 'x'));
  SiteDatabase::CheckIntegrity(Collect);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message.rfind("Error while accessing the SQLite DB: ", 0), 0u) << reports[0].message;
  EXPECT_NE(reports[0].message.find(". Reset it."), std::string::npos);
  EXPECT_EQ(reports[0].level, 2u);
  EXPECT_FALSE(Exists(DatabasePath()));
  EXPECT_TRUE(Exists(DatabasePath() + ".bak"));
  // The next opening starts a fresh file.
  MakeDatabase();
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "5");
}

// A sound SQLite file that lacks what the sites are kept in goes the way of a damaged one;
// one that holds all of it, with more beside, stays.
TEST_F(UpkeepTest, AFileLackingASiteTableOrColumnIsMovedAside) {
  const struct {
    const char* name;
    const char* change;  // run on the agent's own file; null: another database in its place
    const char* told;    // null: the file stays
  } cases[] = {
      {"dropped table", "DROP TABLE NOTATION_FILE", "The file lacks the table NOTATION_FILE of the site database: reset it."},
      {"other database", nullptr, "The file lacks the table SITEDATA_INFO of the site database: reset it."},
      {"missing column", "ALTER TABLE MESSAGEFILE_INFO DROP COLUMN File_Bits",
       "The file lacks the column File_Bits of the table MESSAGEFILE_INFO of the site database: reset it."},
      {"allowed sites of another shape", "DROP TABLE ALLOWED_SITES; CREATE TABLE ALLOWED_SITES (Other TEXT)",
       "The file lacks the column SiteURL of the table ALLOWED_SITES of the site database: reset it."},
      {"no allowed sites", "DROP TABLE ALLOWED_SITES", nullptr},
      {"more beside", "CREATE TABLE EXTRA (x); ALTER TABLE SITEDATA_INFO ADD COLUMN Later TEXT", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    SiteDatabase::ClearCheckFlag();
    std::filesystem::remove(DatabasePath());
    std::filesystem::remove(DatabasePath() + ".bak");
    if (c.change) {
      MakeDatabase();
      ExecSQL(c.change);
    } else {
      SQLiteDatabase other = SQLiteDatabase::Open(DatabasePath().c_str());
      SQLiteDatabase::Exec(other.Handle(), "CREATE TABLE photos (id INTEGER, name TEXT)");
      other.Close();
    }
    SiteDatabase::CheckIntegrity(Collect);
    ASSERT_EQ(reports.size(), 1u);
    if (!c.told) {
      EXPECT_EQ(reports[0].message, "File check OK.");
      EXPECT_TRUE(Exists(DatabasePath()));
      continue;
    }
    EXPECT_EQ(reports[0].message, c.told);
    EXPECT_EQ(reports[0].level, 2u);
    EXPECT_FALSE(Exists(DatabasePath()));
    EXPECT_TRUE(Exists(DatabasePath() + ".bak"));
    MakeDatabase();
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "5");
  }
}

// A copy set aside at an earlier start stays: the file goes to the first free ".bak" name.
TEST_F(UpkeepTest, MovingAsideTakesTheJournalFilesAlongAndKeepsAnOlderCopy) {
  WriteFile(DatabasePath(), "db");
  WriteFile(DatabasePath() + "-wal", "wal");
  WriteFile(DatabasePath() + ".bak", "older copy");
  WriteFile(DatabasePath() + ".bak2-shm", "left from an older move");
  EXPECT_EQ(MoveFileAside(StorageLocations::SiteDatabaseFile()).NativePath(), DatabasePath() + ".bak2");
  EXPECT_FALSE(Exists(DatabasePath()));
  EXPECT_FALSE(Exists(DatabasePath() + "-wal"));
  std::ifstream older(DatabasePath() + ".bak");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older copy");
  std::ifstream bak(DatabasePath() + ".bak2");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bak), {}), "db");
  EXPECT_TRUE(Exists(DatabasePath() + ".bak2-wal"));
  EXPECT_FALSE(Exists(DatabasePath() + ".bak2-shm"));
}

TEST_F(UpkeepTest, CorruptPagesFailTheQuickCheck) {
  MakeDatabase();
  ExecSQL("pragma journal_mode=DELETE; CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
          "SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO filler SELECT randomblob(200) FROM n;");
  {
    // Scribble over the middle of the file, leaving its header intact.
    std::fstream file(DatabasePath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8192);
    const std::string junk(8192, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  SiteDatabase::CheckIntegrity(Collect);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].level, 2u);
  EXPECT_FALSE(Exists(DatabasePath()));
  EXPECT_TRUE(Exists(DatabasePath() + ".bak"));
}

// The CPU budget gives up the wait for a lock another connection holds.
void GiveUp() { throw std::runtime_error("budget spent"); }

TEST_F(UpkeepTest, LockedFileIsLeftInPlace) {
  MakeDatabase();
  ExecSQL("pragma journal_mode=DELETE");
  SQLiteDatabase holder = SQLiteDatabase::Open(DatabasePath().c_str());
  SQLiteDatabase::Exec(holder.Handle(), "pragma locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE");
  ClientCpuBudget::Install(GiveUp);
  SiteDatabase::CheckIntegrity(Collect);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message.rfind("Error while accessing the SQLite DB: ", 0), 0u);
  EXPECT_EQ(reports[0].message.find("Reset it."), std::string::npos);
  EXPECT_TRUE(Exists(DatabasePath()));
  EXPECT_FALSE(Exists(DatabasePath() + ".bak"));
  // Not found sound: the next check runs again once the lock is gone.
  SQLiteDatabase::Exec(holder.Handle(), "COMMIT");
  holder.Close();
  ClientCpuBudget::Install(nullptr);
  SiteDatabase::CheckIntegrity(Collect);
  EXPECT_EQ(reports.back().message, "File check OK.");
}

TEST_F(UpkeepTest, PurgeDropsRowsOfUnknownSitesOnly) {
  MakeDatabase();
  for (const char* name : {"Known", "gone"}) {
    ExecSQL(std::string("INSERT INTO SITEDATA_INFO (SiteName) VALUES ('") + name + "');" +
            "INSERT INTO NOTATION_FILE (Site_Name, File_Id) VALUES ('" + name + "', 1)");
  }
  SiteDataList::AddOrReplace(FileLocation(Storage() + "/known"), UText("known"), UText("http://k/"),
                             SiteDescriptor(), 0, 0, 0, 0, 0, ManyVersion(), 0, 0);
  ExecSQL("CREATE TABLE filler (x); INSERT INTO filler VALUES (zeroblob(100000)); DROP TABLE filler");
  SiteDatabase::PurgeUnknownSites();
  EXPECT_EQ(QueryText("SELECT group_concat(SiteName) FROM SITEDATA_INFO"), "Known");
  EXPECT_EQ(QueryText("SELECT group_concat(Site_Name) FROM NOTATION_FILE"), "Known");
  EXPECT_EQ(QueryText("pragma freelist_count"), "0");
}

TEST_F(UpkeepTest, AllowedSitesAreReplacedAndThePreviousOnesReturned) {
  MakeDatabase();
  AllowedSiteSet previous;
  SiteDatabase::SaveAllowedSites({"http://a/x", "http://b/y", ""}, previous);
  EXPECT_TRUE(previous.empty());
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ALLOWED_SITES WHERE SiteURL IS NOT NULL"), "3");
  SiteDatabase::SaveAllowedSites({}, previous);
  EXPECT_EQ(previous, (AllowedSiteSet{"", "http://a/x", "http://b/y"}));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM ALLOWED_SITES"), "0");
}

// A write the database refuses tells why: a file that may only be read, or none to open; the
// stored rows stay.
TEST_F(UpkeepTest, ARefusedAllowedSitesWriteTellsAReadOnlyFileFromAMissingOne) {
  MakeDatabase();
  AllowedSiteSet previous;
  SiteDatabase::SaveAllowedSites({"http://a/x"}, previous);
  SiteDatabase::CloseShared();
  const std::string database = StorageLocations::SiteDatabaseFile().NativePath();
  ASSERT_EQ(TestPeer::MountReadOnly(database), "");
  try {
    SiteDatabase::SaveAllowedSites({"http://b/y"}, previous);
    ADD_FAILURE() << "a read-only file took the write";
  } catch (const SQLite::Error& failure) {
    EXPECT_TRUE(failure.IsReadOnly()) << failure.GetMessage().ToStdString();
    EXPECT_FALSE(failure.IsDiskFailure());
  }
  ASSERT_EQ(TestPeer::UnmountReadOnly(database), "");
  EXPECT_EQ(QueryText("SELECT group_concat(SiteURL) FROM ALLOWED_SITES"), "http://a/x");

  SiteDatabase::CloseShared();
  std::filesystem::remove(database);
  try {
    SiteDatabase::SaveAllowedSites({"http://b/y"}, previous);
    ADD_FAILURE() << "a missing file took the write";
  } catch (const SQLite::Error& failure) {
    EXPECT_FALSE(failure.IsReadOnly()) << failure.GetMessage().ToStdString();
  }
}

}  // namespace
