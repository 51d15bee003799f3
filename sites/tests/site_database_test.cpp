#include "sites/site_database.h"

#include <gtest/gtest.h>

#include "sites/tests/site_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace SiteTests;

class SiteDatabaseTest : public StorageTest {};

std::string Schema() { return TestPeer::Run("sqlite3 " + DatabasePath() + " .schema"); }

TEST_F(SiteDatabaseTest, NewFileGetsTheFiveTablesAsSqliteShowsThem) {
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  const std::string expected =
      "CREATE TABLE SITEDATA_INFO (SiteName TEXT PRIMARY KEY, SiteVersion TEXT, SiteType TEXT, SiteURL TEXT, "
      "Position INTEGER, SiteReplyTo TEXT, Stats_StartDate INTEGER, Stats_LastDate INTEGER, Stats_LastScheduled "
      "INTEGER, ScheduleOption INTEGER, ScheduleUserRepeat INTEGER, SchedulePublisherRepeat INTEGER, CurrentVersion "
      "INTEGER, CurrentManyVersion BLOB, Stats_TotalEvaluationTime INTEGER, Stats_NumberOfEvaluations INTEGER, "
      "Stats_LastStatus INTEGER, Protect INTEGER, Stats_FailuresCount INTEGER, Stats_SkipGatheringCount INTEGER, "
      "OriginatingClientVersion TEXT, XForm115Faults INTEGER, LastCountedTag INTEGER, SiteFlagsTag INTEGER, "
      "CheckValue INTEGER);\n"
      "CREATE TABLE MESSAGEFILE_INFO (Site_Name TEXT, File_Name TEXT COLLATE NOCASE, File_Id INTEGER, File_Size "
      "INTEGER, File_Date INTEGER, File_Bits INTEGER, UNIQUE(Site_Name,File_Name));\n"
      "CREATE TABLE SIDELINED_STATE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
      "Inspection_Fingerprint BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number));\n"
      "CREATE TABLE NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, NotationBuffer BLOB, "
      "UNIQUE(Site_Name,File_Id,Sequence_Number));\n"
      "CREATE TABLE ALLOWED_SITES (SiteURL TEXT PRIMARY KEY);\n";
  EXPECT_EQ(Schema(), expected);
  EXPECT_EQ(QueryText("pragma journal_mode"), "wal");
}

TEST_F(SiteDatabaseTest, OlderFileGainsOnlyTheAllowedSitesTable) {
  ExecSQL("CREATE TABLE SITEDATA_INFO (SiteName TEXT PRIMARY KEY, Extra TEXT)");
  SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile()).Close();
  EXPECT_EQ(Schema(),
            "CREATE TABLE SITEDATA_INFO (SiteName TEXT PRIMARY KEY, Extra TEXT);\n"
            "CREATE TABLE ALLOWED_SITES (SiteURL TEXT PRIMARY KEY);\n");
}

TEST_F(SiteDatabaseTest, StatementsArePreparedOncePerSharedConnection) {
  const std::uint32_t before = SiteDatabase::PreparationCount();
  SiteDatabase::CountNotationRowsStatement();
  SiteDatabase::SelectMaxNotationFileIdStatement();
  EXPECT_EQ(SiteDatabase::PreparationCount(), before + 1);
  SiteDatabase::CloseShared();
  SiteDatabase::DeleteMessageFilesStatement();
  EXPECT_EQ(SiteDatabase::PreparationCount(), before + 2);
}

TEST_F(SiteDatabaseTest, RowWritersBindEmptyTextsAndReplaceFingerprints) {
  SQLiteDatabase connection = SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile());
  SiteRow row;
  row.siteURL = "http://x/";
  SiteDatabase::ReplaceSiteRow(connection.Handle(), row);
  EXPECT_EQ(QueryText("SELECT quote(SiteName) || quote(SiteReplyTo) FROM SITEDATA_INFO"), "''''");

  SideLinedState state;
  state.Assign(InspectionFingerprint{{0x01020304u, 0, 0, 0xA0B0C0D0u}});
  state.Assign(InspectionFingerprint{{5, 6, 7, 8}});
  SiteDatabase::ReplaceSideLinedState(connection.Handle(), UText("s"), 9, state);
  EXPECT_EQ(QueryText("SELECT group_concat(Sequence_Number || ':' || hex(Inspection_Fingerprint), ' ') FROM "
                      "SIDELINED_STATE"),
            "0:0102030400000000" "00000000A0B0C0D0 1:0000000500000006" "0000000700000008");
  SideLinedState read;
  SQLiteStatement select = SQLiteDatabase::Prepare(
      connection.Handle(), "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND File_Id = ?");
  SiteDatabase::ReadInspectionFingerprints(read, select.Handle(), UText("s"), 9);
  ASSERT_EQ(read.Count(), 2u);
  EXPECT_EQ(read.At(0), state.At(0));
  EXPECT_EQ(read.At(1), state.At(1));

  SiteDatabase::ReplaceSideLinedState(connection.Handle(), UText("s"), 9, SideLinedState());
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SIDELINED_STATE"), "0");
}

TEST_F(SiteDatabaseTest, DeleteSiteRowsTouchesOnlyThatSite) {
  SQLiteDatabase connection = SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile());
  for (const char* name : {"keep", "drop"}) {
    SiteRow row;
    row.siteName = name;
    SiteDatabase::ReplaceSiteRow(connection.Handle(), row);
    SiteDatabase::ReplaceMessageFileRow(connection.Handle(), UText(name), UText("f"), 1, 2, 3, 0);
  }
  SiteDatabase::DeleteSiteRows(UText("nobody"));
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "2");
  SiteDatabase::DeleteSiteRows(UText("drop"));
  EXPECT_EQ(QueryText("SELECT group_concat(SiteName) FROM SITEDATA_INFO"), "keep");
  EXPECT_EQ(QueryText("SELECT group_concat(Site_Name) FROM MESSAGEFILE_INFO"), "keep");
}

TEST_F(SiteDatabaseTest, IntegersOutsideThirtyTwoBitsAreRefused) {
  SQLiteDatabase connection = SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile());
  for (const char* value : {"4294967296", "-1"}) {
    SQLiteStatement statement = SQLiteDatabase::Prepare(connection.Handle(), (std::string("SELECT ") + value).c_str());
    SQLiteRun run(statement.Handle());
    SQLiteStatement::Step(run);
    EXPECT_THROW(SiteDatabase::ColumnUInt32(statement.Handle(), 0), std::out_of_range) << value;
  }
  SQLiteStatement statement = SQLiteDatabase::Prepare(connection.Handle(), "SELECT 4294967295");
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
  EXPECT_EQ(SiteDatabase::ColumnUInt32(statement.Handle(), 0), 4294967295u);
}

}  // namespace
