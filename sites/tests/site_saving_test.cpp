#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "data/binary/binary_primitives.h"
#include "data/files/format_error.h"
#include "settings/debug_messages.h"
#include "sites/masthead.h"
#include "sites/site_check_value.h"
#include "platform/files/stored_inventory.h"
#include "sites/tests/site_test_support.h"
#include "testsupport/immutable_file.h"

namespace {

using namespace SiteTests;

std::vector<std::string> debugMessages;
void CollectDebug(UText message) { debugMessages.push_back(message.ToStdString()); }
std::vector<std::string> doorLines;
void CollectDoorLine(UText line) { doorLines.push_back(line.ToStdString()); }

class SiteSavingTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    debugMessages.clear();
    DebugMessages::Install(CollectDebug);
  }
  void TearDown() override {
    DebugMessages::Install(nullptr);
    StorageTest::TearDown();
  }

  // The door's lines that tell the site database unwritable.
  std::ptrdiff_t DatabaseToldCount() const {
    const std::string told = DatabasePath() + " cannot be written (";
    return std::count_if(doorLines.begin(), doorLines.end(),
                         [&](const std::string& line) { return line.find(told) != std::string::npos; });
  }
  // A save of the site with `failures` as its count, its log then moved into the file.
  static void SaveAndSettle(Site& site, std::uint32_t failures) {
    site.statistics.failuresCount = failures;
    site.MarkChanged();
    site.Save(7);
    SiteDatabase::SettleSaves();
  }

  // A site with every saved field set, a content file and a side-lined file.
  static Site* SavedSite(const char* name = "lab") {
    Site* site = NewSite(Descriptor(">Tarnel Remote Site"), UText("http://sites.example/lab"), UText(name),
                         UText("reply@example"));
    site->statistics.startDate = 1700000000ll * 1000000;
    site->statistics.lastDate = 1700000100ll * 1000000;
    site->statistics.lastScheduled = 1700000200ll * 1000000;
    site->statistics.totalEvaluationTime = 0x123456789All;
    site->statistics.numberOfEvaluations = 17;
    site->statistics.lastStatus = false;
    site->statistics.failuresCount = 2;
    site->statistics.skipGatheringCount = 3;
    site->protect = true;
    site->SetScheduleOption(2);
    site->SetUserRepeat(3600);
    site->SetPublisherRepeat(7200);
    ManyVersion many;
    many.components[0] = 4;
    many.components[2] = 9;
    site->SetCurrentVersion(42, many);
    site->siteFlags = 0x55;
    site->lastCounted = 1700000300ll * 1000000;
    WriteFile(Storage() + "/" + name + "/content.qvf", "relevance");
    WriteFile(Storage() + "/" + name + "/sidelined.qvf", "side");
    ContentItem* content = site->AddItemForFile(UText("content.qvf"));
    content->firstFlag = true;
    ContentItem* sideLined = site->AddItemForFile(UText("sidelined.qvf"));
    sideLined->sideLined = true;
    sideLined->thirdFlag = true;
    sideLined->sideLinedState.Assign(InspectionFingerprint{{1, 2, 3, 4}});
    site->Save(7);
    return site;
  }

  static Site* Reload(const char* name = "lab") {
    Sites::DeleteAll();
    return SiteLoader::LoadSite(UText(name), nullptr, UText());
  }
};

TEST_F(SiteSavingTest, SavedSiteLoadsBackWithTheSameCheckValue) {
  Site* saved = SavedSite();
  EXPECT_FALSE(saved->IsChanged());
  const std::string stored = QueryText("SELECT CheckValue FROM SITEDATA_INFO WHERE SiteName = 'lab'");
  EXPECT_EQ(QueryText("SELECT SiteVersion || '|' || SiteType || '|' || Position || '|' || ScheduleOption || '|' || "
                      "OriginatingClientVersion FROM SITEDATA_INFO"),
            ">Version 1.1.8|>Tarnel Remote Site|7|2|11.0.5.203");
  EXPECT_EQ(QueryText("SELECT group_concat(File_Name || ':' || File_Id || ':' || File_Bits, ' ') FROM "
                      "MESSAGEFILE_INFO"),
            "content.qvf:1:1 sidelined.qvf:2:6");

  Site* loaded = Reload();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->IsChanged());
  EXPECT_EQ(loaded->ReplyTo(), "reply@example");
  EXPECT_EQ(loaded->statistics.startDate, 1700000000ll * 1000000);
  EXPECT_EQ(loaded->statistics.lastScheduled, 1700000200ll * 1000000);
  EXPECT_EQ(loaded->statistics.totalEvaluationTime, 0x123456789All);
  EXPECT_FALSE(loaded->statistics.lastStatus);
  EXPECT_TRUE(loaded->protect);
  EXPECT_EQ(loaded->userRepeat, 3600u);
  EXPECT_EQ(loaded->publisherRepeat, 7200u);
  EXPECT_EQ(loaded->currentVersion, 42u);
  EXPECT_EQ(loaded->manyVersion.components[2], 9u);
  EXPECT_EQ(loaded->siteFlags, 0x55u);
  EXPECT_EQ(loaded->lastCounted, 1700000300ll * 1000000);
  ASSERT_EQ(loaded->CountItems(), 2u);
  const ContentItem* sideLined = loaded->FirstItem()->next;
  EXPECT_TRUE(sideLined->sideLined);
  EXPECT_TRUE(sideLined->thirdFlag);
  EXPECT_EQ(sideLined->sideLinedState.At(0), (InspectionFingerprint{{1, 2, 3, 4}}));
  EXPECT_NE(std::find_if(debugMessages.begin(), debugMessages.end(),
                         [](const std::string& m) { return m.rfind("Loading file to side line.", 0) == 0; }),
            debugMessages.end());

  loaded->Save(7);
  EXPECT_EQ(QueryText("SELECT CheckValue FROM SITEDATA_INFO WHERE SiteName = 'lab'"), stored);
}

TEST_F(SiteSavingTest, EditsOfCoveredFieldsWipeTheSite) {
  const char* edits[] = {"Stats_LastDate = Stats_LastDate + 1", "SiteURL = 'http://sites.example/other'",
                         "Stats_FailuresCount = 0"};
  for (const char* edit : edits) {
    SavedSite();
    ExecSQL(std::string("UPDATE SITEDATA_INFO SET ") + edit);
    Sites::DeleteAll();
    EXPECT_THROW(SiteLoader::LoadSite(UText("lab"), nullptr, UText()), InvalidCRC) << edit;
    EXPECT_FALSE(Exists(Storage() + "/lab")) << edit;
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "0") << edit;
    EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SIDELINED_STATE"), "0") << edit;
    EXPECT_EQ(SiteDataList::FindByName(UText("lab")), nullptr) << edit;
  }
}

void SpentBudget() { throw std::runtime_error("budget spent"); }

TEST_F(SiteSavingTest, BusyDatabaseFailsTheLoadAndKeepsTheSite) {
  SavedSite();
  Sites::DeleteAll();
  SiteDatabase::CloseShared();
  // Another process holds the database; the spent budget stops the wait for it.
  SQLiteDatabase holder = SQLiteDatabase::Open(DatabasePath().c_str());
  SQLiteDatabase::Exec(holder.Handle(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE");
  ClientCpuBudget::Install(SpentBudget);
  try {
    SiteLoader::LoadSite(UText("lab"), nullptr, UText());
    ADD_FAILURE() << "loaded a site from a locked database";
  } catch (const SQLite::Error& failure) {
    EXPECT_EQ(failure.Code() & 0xFF, SQLITE_BUSY) << failure.what();
  }
  ClientCpuBudget::Install(nullptr);
  SQLiteDatabase::Exec(holder.Handle(), "COMMIT");
  holder.Close();

  EXPECT_TRUE(Exists(Storage() + "/lab/content.qvf"));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "1");
  EXPECT_NE(SiteDataList::FindByName(UText("lab")), nullptr);
  EXPECT_EQ(SiteList::Count(), 0u);
  Site* loaded = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CountItems(), 2u);
}

TEST_F(SiteSavingTest, EditsOfUncoveredFieldsLoad) {
  SavedSite();
  ExecSQL("UPDATE SITEDATA_INFO SET Position = 99, SiteFlagsTag = 3, LastCountedTag = 5");
  Site* loaded = Reload();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->siteFlags, 3u);
  EXPECT_EQ(loaded->lastCounted, 5000000);
}

// The site is not made anew for it: the file's item keeps its rows until the gather fetches it.
TEST_F(SiteSavingTest, ContentFileGoneWhileStoppedKeepsItsItemAndPassesTheCheck) {
  SavedSite();
  Sites::DeleteAll();
  std::filesystem::remove(Storage() + "/lab/content.qvf");
  Site* loaded = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CountItems(), 2u);
  EXPECT_NE(loaded->FindItemByLocation(FileLocation(Storage() + "/lab/content.qvf")), nullptr);
}

TEST_F(SiteSavingTest, SideLinedFileGoneWhileStoppedStillLoads) {
  SavedSite();
  Sites::DeleteAll();
  std::filesystem::remove(Storage() + "/lab/sidelined.qvf");
  Site* loaded = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CountItems(), 1u);
}

TEST_F(SiteSavingTest, NotationRowsWithoutFileRowsAreAMismatch) {
  Site* site = NewSite(Descriptor(">Tarnel Remote Site"), UText("http://s/x"), UText("lab"), UText());
  site->Save(0);
  ExecSQL("INSERT INTO NOTATION_FILE (Site_Name, File_Id, Sequence_Number) VALUES ('lab', 1, 0), ('lab', 1, 1)");
  Sites::DeleteAll();
  EXPECT_THROW(SiteLoader::LoadSite(UText("lab"), nullptr, UText()), SiteDataDBMismatch);
  const std::vector<std::string> expected = {"ERROR - SiteData.db mismatch loading site lab", "messageCount = 0",
                                             "notationCount = 2"};
  EXPECT_EQ(debugMessages, expected);
  EXPECT_FALSE(Exists(Storage() + "/lab"));

  // The action site keeps no file rows of that kind and is not checked.
  Site* action = NewSite(Descriptor(">Master Action Site"), UText("http://s/a"), UText("actionsite"), UText());
  action->Save(0);
  ExecSQL("INSERT INTO NOTATION_FILE (Site_Name, File_Id, Sequence_Number) VALUES ('actionsite', 1, 0)");
  Sites::DeleteAll();
  EXPECT_NE(SiteLoader::LoadSite(UText("actionsite"), nullptr, UText()), nullptr);
}

TEST_F(SiteSavingTest, OlderRowIsUpgradedAtLoad) {
  SavedSite();
  ExecSQL("UPDATE SITEDATA_INFO SET SiteVersion = '>Version 1.1.7', Stats_StartDate = 1, CheckValue = 0");
  Site* loaded = Reload();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(QueryText("SELECT SiteVersion || ' ' || XForm115Faults FROM SITEDATA_INFO"), ">Version 1.1.8 1");
  EXPECT_EQ(loaded->upgradeFaults, 1u);
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SIDELINED_STATE"), "1");
}

TEST_F(SiteSavingTest, SiteWithoutARowLoadsFresh) {
  std::filesystem::create_directories(Storage() + "/fresh");
  Site* loaded = SiteLoader::LoadSite(UText("fresh"), nullptr, UText());
  ASSERT_NE(loaded, nullptr);
  EXPECT_GT(loaded->statistics.startDate, 1700000000ll * 1000000);
  EXPECT_EQ(loaded->Record()->startDate, loaded->statistics.startDate);
  EXPECT_EQ(QueryText("SELECT SiteVersion || '|' || SiteURL FROM SITEDATA_INFO WHERE SiteName = 'fresh'"),
            ">Version 1.1.8|");
}

TEST_F(SiteSavingTest, ContentOfFourGigabytesFailsTheSaveAndKeepsTheRows) {
  Site* site = SavedSite();
  const std::string before = QueryText("SELECT CheckValue FROM SITEDATA_INFO");
  site->FirstItem()->size = 1ull << 32;
  site->AverageEvaluationTime();
  EXPECT_THROW(site->Save(7), RequiredValueWouldOverflow);
  EXPECT_TRUE(site->IsChanged());
  EXPECT_EQ(QueryText("SELECT CheckValue FROM SITEDATA_INFO"), before);
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM MESSAGEFILE_INFO"), "2");
}

TEST_F(SiteSavingTest, NewItemsGetIdsThatNoItemHolds) {
  Site* site = SavedSite();
  WriteFile(Storage() + "/lab/new.qvf", "n");
  site->AddItemForFile(UText("new.qvf"));
  site->Save(7);
  EXPECT_EQ(QueryText("SELECT group_concat(File_Id) FROM MESSAGEFILE_INFO"), "1,2,3");
}

TEST_F(SiteSavingTest, NewItemDoesNotTakeTheIdOfAnItemDroppedBeforeTheSave) {
  Site* site = SavedSite();
  // The side-lined item holds the highest id and has no notation rows to keep that id in use.
  site->DropItem(site->FirstItem()->next);
  WriteFile(Storage() + "/lab/new.qvf", "n");
  ContentItem* added = site->AddItemForFile(UText("new.qvf"));
  added->sideLined = true;
  added->sideLinedState.Assign(InspectionFingerprint{{5, 6, 7, 8}});
  site->Save(7);

  const std::string id = std::to_string(added->fileId);
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SIDELINED_STATE WHERE File_Id = " + id), "1");
  Site* loaded = Reload();
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->CountItems(), 2u);
  const ContentItem* reloaded = loaded->FirstItem()->next;
  ASSERT_EQ(reloaded->sideLinedState.Count(), 1u);
  EXPECT_EQ(reloaded->sideLinedState.At(0), (InspectionFingerprint{{5, 6, 7, 8}}));
}

// A masthead reader over a fixed record, standing in for the masthead parser.
Masthead testMasthead;
void ReadTestMasthead(const FileLocation&, Masthead& masthead) { masthead = testMasthead; }

TEST_F(SiteSavingTest, MastheadDecidesOrganizationOrRemovesTheSite) {
  SiteLoader::InstallMastheadReader(ReadTestMasthead);
  struct Case {
    const char* commonName;
    const char* organization;
    const char* expected;
  } cases[] = {{"Lab CN", "Lab Org, Dept", "Lab CN"}, {"", "Lab Org, Dept", "Lab Org"}, {"", "Lab Org", "Lab Org"}};
  for (const Case& c : cases) {
    testMasthead = Masthead();
    testMasthead.gatherUrl = "http://sites.example/%6cab";
    testMasthead.organizationCommonName = c.commonName;
    testMasthead.organization = c.organization;
    testMasthead.registrarKind = 2;
    SavedSite();
    Site* loaded = Reload();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->organization, c.expected);
    EXPECT_EQ(loaded->registrarKind, 2);
    Sites::DeleteAll();
  }

  testMasthead.gatherUrl = "http://elsewhere.example/lab";
  SavedSite();
  EXPECT_EQ(Reload(), nullptr);
  EXPECT_FALSE(Exists(Storage() + "/lab"));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "0");

  testMasthead.gatherUrl = "";
  SavedSite();
  EXPECT_THROW(Reload(), FormatError);
}

TEST_F(SiteSavingTest, BuiltInReaderRefusesASiteWithoutItsSignedMasthead) {
  SiteLoader::InstallMastheadReader(SiteLoader::ParseSiteMasthead);
  SavedSite();
  WriteFile(Storage() + "/lab/__Local/Masthead", "MIME-Version: 1.0\nContent-Type: text/plain\n\nnot signed\n");
  EXPECT_THROW(Reload(), InvalidMastheadError);
  EXPECT_FALSE(Exists(Storage() + "/lab"));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "0");
}

TEST_F(SiteSavingTest, IrrelevantMastheadKeepsRowsAndFolder) {
  SiteLoader::InstallMastheadReader(ReadTestMasthead);
  testMasthead = Masthead();
  testMasthead.relevant = false;
  SavedSite();
  EXPECT_THROW(Reload(), MastheadNotRelevant);
  EXPECT_TRUE(Exists(Storage() + "/lab/content.qvf"));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "1");
  EXPECT_EQ(SiteDataList::FindByName(UText("lab")), nullptr);
  EXPECT_EQ(SiteList::Count(), 0u);
}

TEST_F(SiteSavingTest, OperatorSitesTakeTheGoverningSitesOrganization) {
  Site* action = NewSite(Descriptor(">Master Action Site"), UText("http://s/a"), UText("actionsite"), UText());
  action->organization = "Deployment";
  Site* site = NewSite(Descriptor(">Operator Action Site:7:jo"), UText("http://s/opsite7"), UText("opsite7"),
                       UText());
  site->Save(0);
  delete site;
  EXPECT_THROW(SiteLoader::LoadSite(UText("opsite7"), nullptr, UText()), FormatError);
  site = NewSite(Descriptor(">Operator Action Site:7:jo"), UText("http://s/opsite7"), UText("opsite7"), UText());
  site->Save(0);
  delete site;
  Site* loaded = SiteLoader::LoadSite(UText("opsite7"), action, UText());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->organization, "Deployment");
}

TEST_F(SiteSavingTest, LoadingANameInUseLeavesTheLiveSiteAlone) {
  SavedSite();
  EXPECT_THROW(SiteLoader::LoadSite(UText("LAB"), nullptr, UText()), FormatError);
  EXPECT_TRUE(Exists(Storage() + "/lab/content.qvf"));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "1");
  EXPECT_NE(SiteDataList::FindByName(UText("lab")), nullptr);
}

TEST_F(SiteSavingTest, SaveLoggedNeedsARecordAndReportsFailures) {
  Site* site = SavedSite();
  site->MarkChanged();
  site->FirstItem()->size = 1ull << 32;
  site->SaveLogged();
  EXPECT_EQ(debugMessages.back(), "ERROR saving the site lab");
  EXPECT_TRUE(site->IsChanged());
}

// The saves commit to the log; the file pinned beneath it is met where the log is moved in,
// which is told once, loses nothing, and is told again only after a move that worked.
TEST_F(SiteSavingTest, ASiteDatabasePinnedWhileInUseIsToldOnceAndKeepsItsSavesInTheLog) {
  doorLines.clear();
  StoredInventory::InstallLineWriter(CollectDoorLine);
  Site* site = SavedSite();
  SiteDatabase::SettleSaves();
  const auto toldCount = [&] { return DatabaseToldCount(); };
  const auto saveAndSettle = [&](std::uint32_t failures) { SaveAndSettle(*site, failures); };
  // What the file alone holds, without the log beside it.
  const auto inFileAlone = [&] {
    const std::string copy = Storage() + "/alone.db";
    std::filesystem::copy_file(DatabasePath(), copy, std::filesystem::copy_options::overwrite_existing);
    SQLiteDatabase connection = SQLiteDatabase::Open(copy.c_str());
    SQLiteStatement statement =
        SQLiteDatabase::Prepare(connection.Handle(), "SELECT Stats_FailuresCount FROM SITEDATA_INFO");
    SQLiteRun run(statement.Handle());
    return SQLiteStatement::Step(run) == SQLiteStatement::Row ? SiteDatabase::ColumnUInt32(run.statement, 0) : 0u;
  };
  {
    TestPeer::ImmutableFile pinned(DatabasePath());
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    SiteDatabase::SettleSaves();
    EXPECT_EQ(toldCount(), 0) << "nothing was saved since the last settle";
    saveAndSettle(5);
    saveAndSettle(6);
    EXPECT_FALSE(site->IsChanged());
    EXPECT_EQ(toldCount(), 1) << ::testing::PrintToString(doorLines);
    // Another connection reads the saves from the log.
    EXPECT_EQ(QueryText("SELECT Stats_FailuresCount FROM SITEDATA_INFO WHERE SiteName = 'lab'"), "6");
  }
  // A refused settle is tried again after the next save, not at every pass.
  SiteDatabase::SettleSaves();
  EXPECT_LT(inFileAlone(), 6u);
  saveAndSettle(6);
  EXPECT_EQ(toldCount(), 1);
  EXPECT_EQ(inFileAlone(), 6u);
  site = Reload();
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->statistics.failuresCount, 6u);
  {
    TestPeer::ImmutableFile pinned(DatabasePath());
    saveAndSettle(7);
  }
  EXPECT_EQ(toldCount(), 2) << ::testing::PrintToString(doorLines);
  StoredInventory::InstallLineWriter(nullptr);
}

// A settle that a reader holds back moves nothing into the file: a pinned database is not taken
// for one that takes writes again, and is not told a second time when a settle next meets it.
TEST_F(SiteSavingTest, ASettleAReaderHoldsBackIsNoWriteOfAPinnedDatabase) {
  doorLines.clear();
  StoredInventory::InstallLineWriter(CollectDoorLine);
  Site* site = SavedSite();
  SiteDatabase::SettleSaves();
  const auto toldCount = [&] { return DatabaseToldCount(); };
  const auto saveAndSettle = [&](std::uint32_t failures) { SaveAndSettle(*site, failures); };
  {
    TestPeer::ImmutableFile pinned(DatabasePath());
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    saveAndSettle(5);
    EXPECT_EQ(toldCount(), 1) << ::testing::PrintToString(doorLines);
    {
      // A reader's snapshot ends where the refused frames begin: the next settle moves none.
      SQLiteDatabase reader = SQLiteDatabase::Open(DatabasePath().c_str());
      SQLiteDatabase::Exec(reader.Handle(), "BEGIN");
      SQLiteStatement statement = SQLiteDatabase::Prepare(reader.Handle(), "SELECT COUNT(*) FROM SITEDATA_INFO");
      SQLiteRun run(statement.Handle());
      ASSERT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Row);
      saveAndSettle(6);
    }
    saveAndSettle(7);
    EXPECT_EQ(toldCount(), 1) << ::testing::PrintToString(doorLines);
  }
  StoredInventory::InstallLineWriter(nullptr);
}

// A save the database's log refuses fails, whoever called it, and says once which file refused.
TEST_F(SiteSavingTest, ASaveItsLogRefusesNamesTheLogOnceForEveryCaller) {
  doorLines.clear();
  StoredInventory::InstallLineWriter(CollectDoorLine);
  Site* site = SavedSite();
  const std::string log = DatabasePath() + "-wal";
  ASSERT_TRUE(Exists(log));
  {
    TestPeer::ImmutableFile pinned(log);
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    site->MarkChanged();
    EXPECT_ANY_THROW(site->Save(7));
    site->SaveLogged();
    EXPECT_TRUE(site->IsChanged());
  }
  ASSERT_EQ(doorLines.size(), 1u) << ::testing::PrintToString(doorLines);
  EXPECT_EQ(doorLines[0].rfind(log + " cannot be written (Operation not permitted): ", 0), 0u) << doorLines[0];
  site->Save(7);
  SiteDatabase::SettleSaves();
  EXPECT_FALSE(site->IsChanged());
  // Told again only after the saves went through.
  {
    TestPeer::ImmutableFile pinned(log);
    site->MarkChanged();
    site->SaveLogged();
  }
  EXPECT_EQ(doorLines.size(), 2u) << ::testing::PrintToString(doorLines);
  StoredInventory::InstallLineWriter(nullptr);
}

}  // namespace
