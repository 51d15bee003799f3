// The site database's schema, connections, shared statements and row writers. The shared
// connection and its statements live in one process-wide cell, statements declared after the
// connection so that they are finalized before it closes.
#include "sites/site_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "data/streams/const_data_reader.h"
#include "data/streams/data_feeding.h"
#include "data/url/url_info.h"
#include "settings/client_option_table.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/site_content.h"
#include "platform/files/stored_door.h"

namespace {

// Opens connections to the site database, each set up by OpenConnection, and reads and writes its
// rows. One shared connection is opened on demand by Shared; the statement accessors prepare their
// statements on it through PrepareStatements, so after CloseShared the next use makes everything
// anew. ReadBatch scopes nest, and JoinReadBatch opens one transaction for them that the outermost
// scope ends. SettleSaves moves saves from the write-ahead log into the file between transactions.
// The row writers take the connection as an argument, so a caller can gather several in a
// transaction of its own.
constexpr std::uint32_t kMaxCacheSizeOption = 88;
// Opening sets no limit of its own; the handlers installed afterwards end a wait or a long
// statement when the CPU budget says so.
constexpr std::int64_t kNoTimeLimit = INT64_MAX;

// The primary key on SiteName is what REPLACE INTO works by in ReplaceSiteRow. IF NOT EXISTS
// leaves an older table with fewer columns as it is; MissingSchemaPart finds that case.
const char* const kCreateSiteDataInfo =
    "CREATE TABLE IF NOT EXISTS SITEDATA_INFO (SiteName TEXT PRIMARY KEY, SiteVersion TEXT, SiteType TEXT, "
    "SiteURL TEXT, Position INTEGER, SiteReplyTo TEXT, Stats_StartDate INTEGER, Stats_LastDate INTEGER, "
    "Stats_LastScheduled INTEGER, ScheduleOption INTEGER, ScheduleUserRepeat INTEGER, "
    "SchedulePublisherRepeat INTEGER, CurrentVersion INTEGER, CurrentManyVersion BLOB, "
    "Stats_TotalEvaluationTime INTEGER, Stats_NumberOfEvaluations INTEGER, Stats_LastStatus INTEGER, "
    "Protect INTEGER, Stats_FailuresCount INTEGER, Stats_SkipGatheringCount INTEGER, "
    "OriginatingClientVersion TEXT, XForm115Faults INTEGER, LastCountedTag INTEGER, SiteFlagsTag INTEGER, "
    "CheckValue INTEGER)";
// NOCASE makes "A.txt" and "a.txt" the same file of a site for the UNIQUE rule, while the site
// name still compares by exact case.
const char* const kCreateMessageFileInfo =
    "CREATE TABLE IF NOT EXISTS MESSAGEFILE_INFO (Site_Name TEXT, File_Name TEXT COLLATE NOCASE, "
    "File_Id INTEGER, File_Size INTEGER, File_Date INTEGER, File_Bits INTEGER, UNIQUE(Site_Name,File_Name))";
// A file's fingerprints lie in several rows, numbered from 0 by ReplaceSideLinedState.
const char* const kCreateSideLinedState =
    "CREATE TABLE IF NOT EXISTS SIDELINED_STATE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
    "Inspection_Fingerprint BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))";
const char* const kCreateNotationFile =
    "CREATE TABLE IF NOT EXISTS NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
    "NotationBuffer BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))";
// Kept apart from the other four because CreateTables also adds it to a file that already has
// tables.
const char* const kCreateAllowedSites = "CREATE TABLE IF NOT EXISTS ALLOWED_SITES (SiteURL TEXT PRIMARY KEY)";

// The accessors below pick their text by its place in this array, 0 to 14. A text added anywhere
// but at the end shifts the ones after it, and their numbers must move too.
const char* const kSharedStatementTexts[] = {
    "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ?",
    "SELECT COUNT(*) FROM MESSAGEFILE_INFO WHERE Site_Name = ?",
    "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?",
    "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? ORDER BY Sequence_Number",
    "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? AND Sequence_Number = ?",
    "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? ORDER BY "
    "Sequence_Number",
    "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND File_Id = ?",
    "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO WHERE Site_Name = ? ORDER BY "
    "File_Id",
    "INSERT INTO NOTATION_FILE (Site_Name, File_Id, Sequence_Number, NotationBuffer) VALUES (?, ?, ?, ?)",
    "INSERT INTO MESSAGEFILE_INFO (Site_Name, File_Name, File_Id, File_Size, File_Date, File_Bits) VALUES (?, ?, ?, "
    "?, ?, ?)",
    "INSERT INTO SIDELINED_STATE (Site_Name, File_id, Sequence_Number, Inspection_Fingerprint) VALUES (?, ?, ?, ?)",
    "DELETE FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?",
    "DELETE FROM SIDELINED_STATE WHERE Site_Name = ? AND File_Id = ?",
    "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?",
    "SELECT MAX(File_id) from NOTATION_FILE WHERE Site_Name = ?",
};
constexpr std::size_t kSharedStatementCount = std::size(kSharedStatementTexts);

struct SharedCell {
  SQLiteDatabase connection;
  std::array<SQLiteStatement, kSharedStatementCount> statements;
  // True only while the statements belong to the connection now open; opening and closing both
  // reset it.
  bool prepared = false;
  std::uint32_t preparations = 0;
  // The depth of nested ReadBatch scopes; zero means that none is alive.
  std::uint32_t readBatches = 0;
  // True only when JoinReadBatch itself began the transaction, so that the batch never ends one
  // that somebody else opened.
  bool batchBegun = false;
  std::vector<std::function<void()>> batchEnds;
  // The connection's count of changed rows when its log was last moved into the file.
  sqlite3_int64 settledChanges = 0;
};

SharedCell& TheCell() {
  static SharedCell cell;
  return cell;
}

// The reference names a slot of the cell, not a lasting statement: CloseShared empties the slot
// and a later preparation refills it. Fetch it through the accessor again after a close.
SQLiteStatement& SharedStatement(std::size_t index) {
  SiteDatabase::PrepareStatements();
  return TheCell().statements[index];
}

// The CPU budget decides how long a busy database is waited for. Between its checks the
// handler sleeps a little, growing to 50 ms, so that a wait never spins on the processor.
int BusyHandler(void*, int attempts) {
  // SQLite is C code, through which no exception may pass. A spent budget therefore becomes 0, on
  // which SQLite stops waiting and reports the database busy.
  try {
    ClientCpuBudget::Check();
  } catch (...) {
    return 0;
  }
  // `attempts` starts at 0, so the sleeps are 1 ms, 2 ms and so on, and 50 ms from the fiftieth
  // call onwards.
  sqlite3_sleep(attempts < 50 ? attempts + 1 : 50);
  return 1;
}

// The return values mean the opposite of BusyHandler's: 0 lets the statement go on, and anything
// else interrupts it.
int ProgressHandler(void*) {
  try {
    ClientCpuBudget::Check();
    return 0;
  } catch (...) {
    return 1;
  }
}

// One transaction for all the statements, because CreateTables takes any table in the file as a
// sign that the first four were made; a half-made schema would never be completed.
void CreateInTransaction(sqlite3* connection, std::initializer_list<const char*> statements) {
  SQLiteTransaction transaction(connection);
  for (const char* sql : statements) SQLiteDatabase::Exec(connection, sql);
  transaction.CommitWithRetry();
}

// One prepared statement stepped once with the site name bound to parameter 1.
void RunForSite(sqlite3* connection, const char* sql, UText siteName) {
  SQLiteStatement statement = SQLiteDatabase::Prepare(connection, sql);
  SiteDatabase::BindText(statement.Handle(), 1, siteName);
  SQLiteRun run(statement.Handle());
  // A statement that returns no rows, such as the deletes passed here, is complete after a single
  // step.
  SQLiteStatement::Step(run);
}

}  // namespace

// Orders by URL comparison instead of bytes, so a sorted container treats two spellings as one key
// when neither is less than the other.
bool AllowedSiteOrder::operator()(const std::string& a, const std::string& b) const {
  return URLInfo::Less(UText(a), UText(b));
}

namespace SiteDatabase {

void InstallHandlers(sqlite3* connection) {
  // A connection has room for one busy handler, so this replaces any wait set while opening.
  SQLiteDatabase::Check(sqlite3_busy_handler(connection, BusyHandler, nullptr), connection);
  // Asks the budget about every 100 steps of SQLite's virtual machine, so that a long query can be
  // stopped midway.
  sqlite3_progress_handler(connection, 100, ProgressHandler, nullptr);
  // The log and its shared index stay beside the file when the last connection closes: a
  // start on a full disk can still read the database, which it could not if it first had to
  // make room for a new index.
  int keep = 1;
  sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

SQLiteDatabase OpenConnection(const FileLocation& location) {
  const std::uint32_t cacheSize = GetUIntClientOption(kMaxCacheSizeOption);
  StoredDoor::PrepareDatabase(StoredRow::SiteDatabase, location);
  SQLiteDatabase connection = OpenSQLiteDatabaseForLocation(location, kNoTimeLimit, 0);
  sqlite3* handle = connection.Handle();
  InstallHandlers(handle);
  CreateTables(handle);
  // With a write-ahead log, readers keep their snapshot while another connection writes;
  // SettleSaves and Checkpoint rely on this mode.
  SQLiteDatabase::Exec(handle, "pragma journal_mode=WAL");
  // Lets the log be cut back after it is reset, instead of staying at the largest size it ever
  // reached.
  SQLiteDatabase::Exec(handle, "pragma journal_size_limit=0");
  // In this mode a power cut may lose the latest commits but does not damage the database, and
  // commits need not each wait for the disk.
  SQLiteDatabase::Exec(handle, "pragma synchronous=NORMAL");
  SQLiteDatabase::Exec(handle, CacheSizePragma(cacheSize).c_str());
  return connection;
}

SQLiteDatabase& Shared() {
  SharedCell& cell = TheCell();
  if (!cell.connection) {
    // Opened into a local first: if this throws, the cell is unchanged and the next call tries
    // again.
    SQLiteDatabase opened = OpenConnection(StorageLocations::SiteDatabaseFile());
    for (SQLiteStatement& statement : cell.statements) statement = SQLiteStatement();
    cell.connection = std::move(opened);
    cell.prepared = false;
    // SQLite counts changes from the opening of each connection, so the mark of an earlier one
    // would mean nothing here.
    cell.settledChanges = 0;
  }
  return cell.connection;
}

void CloseShared() {
  SharedCell& cell = TheCell();
  // An open batch transaction ends with its connection, so a ReadBatch still alive must not try to
  // commit it. The depth and the end functions stay, because those scopes still have to finish.
  cell.batchBegun = false;
  // Finalized before the connection goes, since SQLite does not fully close one that still has
  // statements.
  for (SQLiteStatement& statement : cell.statements) statement = SQLiteStatement();
  cell.prepared = false;
  cell.connection = SQLiteDatabase();
}

void CreateTables(sqlite3* connection) {
  const std::string schema = SQLiteDatabase::SchemaText(connection);
  // A file that holds any table already is never given the site tables again.
  if (schema.empty()) {
    CreateInTransaction(connection, {kCreateSiteDataInfo, kCreateMessageFileInfo, kCreateSideLinedState,
                                     kCreateNotationFile});
  }
  // `schema` was read before the tables above were made, so a new file passes both tests and gets
  // all five tables.
  if (schema.find("ALLOWED_SITES") == std::string::npos) CreateInTransaction(connection, {kCreateAllowedSites});
}

namespace {

std::vector<std::string> TableColumns(sqlite3* connection, const char* table) {
  std::vector<std::string> columns;
  SQLiteStatement statement = SQLiteDatabase::Prepare(connection, "SELECT name FROM pragma_table_info(?)");
  BindText(statement.Handle(), 1, UText(table));
  SQLiteRun run(statement.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) columns.push_back(ColumnString(run.statement, 0));
  return columns;
}

// SQLite ignores ASCII case in column names, so this does too. The casts are needed because
// tolower is undefined for negative values.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string MissingSchemaPart(sqlite3* connection) {
  // A file without any table is given them when it is opened.
  if (SQLiteDatabase::SchemaText(connection).empty()) return std::string();
  // What the agent's own statements make, so that the two never differ.
  SQLiteDatabase expected = SQLiteDatabase::Open(":memory:");
  // Made in memory and dropped on return, so the file under test is only read.
  for (const char* sql :
       {kCreateSiteDataInfo, kCreateMessageFileInfo, kCreateSideLinedState, kCreateNotationFile, kCreateAllowedSites})
    SQLiteDatabase::Exec(expected.Handle(), sql);
  for (const char* table : {"SITEDATA_INFO", "MESSAGEFILE_INFO", "SIDELINED_STATE", "NOTATION_FILE", "ALLOWED_SITES"}) {
    const std::vector<std::string> present = TableColumns(connection, table);
    if (present.empty()) {
      // Made on open when missing, unlike the others.
      if (std::string_view(table) == "ALLOWED_SITES") continue;
      return std::string("the table ") + table;
    }
    // Only absent columns are reported, and the first one ends the search: a file without
    // CheckValue gives "the column CheckValue of the table SITEDATA_INFO". Extra columns and other
    // types pass.
    for (const std::string& column : TableColumns(expected.Handle(), table)) {
      if (std::none_of(present.begin(), present.end(), [&](const std::string& name) { return SameName(name, column); }))
        return "the column " + column + " of the table " + table;
    }
  }
  return std::string();
}

// SQLite reads a positive number as pages and a negative one as kibibytes; an unsigned value
// always means pages.
std::string CacheSizePragma(std::uint32_t pages) { return "pragma cache_size=" + std::to_string(pages); }

void PrepareStatements() {
  SharedCell& cell = TheCell();
  if (cell.prepared) return;
  // Shared may open a new connection here and reset `prepared`, so the flag can only be set after
  // this call.
  sqlite3* handle = Shared().Handle();
  for (std::size_t i = 0; i < kSharedStatementCount; ++i) {
    cell.statements[i] = SQLiteDatabase::Prepare(handle, kSharedStatementTexts[i]);
  }
  // Set only after the whole loop: if one text fails to prepare, the next call starts again from
  // the first.
  cell.prepared = true;
  ++cell.preparations;
}

SQLiteStatement& CountNotationRowsStatement() { return SharedStatement(0); }
SQLiteStatement& CountMessageFileRowsStatement() { return SharedStatement(1); }
SQLiteStatement& CountNotationBuffersForFileStatement() { return SharedStatement(2); }
SQLiteStatement& SelectNotationBuffersStatement() { return SharedStatement(3); }
SQLiteStatement& SelectNotationBufferBySequenceStatement() { return SharedStatement(4); }
SQLiteStatement& SelectNotationBuffersWithSequenceStatement() { return SharedStatement(5); }
SQLiteStatement& SelectInspectionFingerprintsStatement() { return SharedStatement(6); }
SQLiteStatement& SelectMessageFilesStatement() { return SharedStatement(7); }
SQLiteStatement& InsertNotationFileStatement() { return SharedStatement(8); }
SQLiteStatement& InsertMessageFileStatement() { return SharedStatement(9); }
SQLiteStatement& InsertSideLinedStateStatement() { return SharedStatement(10); }
SQLiteStatement& DeleteNotationFileStatement() { return SharedStatement(11); }
SQLiteStatement& DeleteSideLinedStateStatement() { return SharedStatement(12); }
SQLiteStatement& DeleteMessageFilesStatement() { return SharedStatement(13); }
// MAX gives a row even for a site without any notation rows; it then holds NULL, which SQLite
// reads as the integer 0.
SQLiteStatement& SelectMaxNotationFileIdStatement() { return SharedStatement(14); }

// A rise between two calls shows that the shared statements were made anew in the meantime.
std::uint32_t PreparationCount() { return TheCell().preparations; }

// Only counts: no connection is opened and no transaction begun until a read calls JoinReadBatch.
ReadBatch::ReadBatch() { ++TheCell().readBatches; }

ReadBatch::~ReadBatch() {
  SharedCell& cell = TheCell();
  // Inner scopes only lower the depth; the outermost one does the work below.
  if (--cell.readBatches != 0) return;
  std::vector<std::function<void()>> ends;
  // Taken out of the cell first, because an end function may open a ReadBatch of its own, whose
  // end works on the same vector.
  ends.swap(cell.batchEnds);
  // The functions run while the batch's transaction may still be open. They must not throw: this
  // is a destructor, and an exception leaving it would end the process.
  for (const std::function<void()>& end : ends) end();
  if (!cell.batchBegun) return;
  cell.batchBegun = false;
  // Autocommit being on means that the transaction is already over, so there is nothing to commit.
  if (!cell.connection || sqlite3_get_autocommit(cell.connection.Handle())) return;
  // Nothing was written in it: a failed commit loses nothing, the rollback only ends it.
  if (sqlite3_exec(cell.connection.Handle(), "commit transaction", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(cell.connection.Handle(), "rollback transaction", nullptr, nullptr, nullptr);
}

void JoinReadBatch() {
  SharedCell& cell = TheCell();
  if (cell.readBatches == 0 || cell.batchBegun) return;
  sqlite3* handle = Shared().Handle();
  // Somebody's transaction is already open: the reads take part in it, and `batchBegun` stays
  // false so that its owner ends it.
  if (!sqlite3_get_autocommit(handle)) return;
  // Deferred takes no lock until the first read. From then on all reads of the batch see one
  // snapshot and need not open a transaction each.
  SQLiteDatabase::Exec(handle, "begin deferred transaction");
  // Set after the statement succeeded, so a failed begin is not followed by a commit.
  cell.batchBegun = true;
}

bool InReadBatch() { return TheCell().readBatches != 0; }

// Outside a batch the function is dropped, not called; a caller that needs it run must ask
// InReadBatch first.
void AtReadBatchEnd(std::function<void()> end) {
  if (InReadBatch()) TheCell().batchEnds.push_back(std::move(end));
}

// TRUNCATE waits for other connections through the busy handler, moves the whole log into the file
// and cuts it to zero bytes. It also opens the shared connection when there is none, which
// SettleSaves does not.
void Checkpoint() { SQLiteDatabase::Exec(Shared().Handle(), "pragma wal_checkpoint(TRUNCATE)"); }

void SettleSaves() {
  SharedCell& cell = TheCell();
  // Without a shared connection there is nothing to settle, and none is opened for it.
  if (!cell.connection) return;
  sqlite3* handle = cell.connection.Handle();
  // Nothing written since: no lock is taken, no file touched.
  const sqlite3_int64 changes = sqlite3_total_changes64(handle);
  if (changes == cell.settledChanges) return;
  // A transaction open on the connection holds the log; a later call settles it.
  if (!sqlite3_get_autocommit(handle)) return;
  try {
    int logged = 0;
    int moved = 0;
    // PASSIVE moves what it can without waiting for readers or writers. `logged` receives the
    // pages in the log and `moved` those already in the file.
    const int result = sqlite3_wal_checkpoint_v2(handle, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &moved);
    const FileLocation database = StorageLocations::SiteDatabaseFile();
    if (result == SQLITE_OK) {
      // A reader of an older snapshot holds back the rest: the next call moves it. Only a file
      // that holds every save has shown that it takes writes: one held back may have moved nothing.
      if (moved == logged) {
        // With 40 logged and 40 moved the mark is set and later calls return early; with 40 and 25
        // it stays, so the next call tries again. It takes the count read before the checkpoint.
        cell.settledChanges = changes;
        StoredDoor::DatabaseWritten(database);
      }
      return;
    }
    // Another connection's turn, or a stop: nothing the file refused.
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED || result == SQLITE_INTERRUPT) return;
    // Refused: tried again after the next save, not at every pass.
    cell.settledChanges = changes;
    // Read at once, before another call on the connection can replace it. When it does not itself
    // mean an unwritable file, TellWhenRefusingWrites asks about the file instead.
    const int cause = sqlite3_system_errno(handle);
    const std::string instead = "the agent keeps its saves in the journal beside it, which the next start reads";
    if (StoredDoor::IsUnwritable(cause))
      StoredDoor::TellUnwritable(database, cause, instead);
    else
      TellWhenRefusingWrites(instead);
  } catch (...) {
    // Left in the log for the next call.
  }
}

void DeleteSiteRows(UText siteName) {
  // A connection of its own, so the deletion does not become part of a transaction or read batch
  // open on the shared one.
  SQLiteDatabase connection = OpenConnection(StorageLocations::SiteDatabaseFile());
  sqlite3* handle = connection.Handle();
  {
    // All four tables in one transaction, so that a stop midway leaves no file rows without their
    // site. The block ends the transaction object before the connection it works on is closed.
    SQLiteTransaction transaction(handle);
    RunForSite(handle, "DELETE FROM SITEDATA_INFO WHERE SiteName = ?", siteName);
    RunForSite(handle, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?", siteName);
    RunForSite(handle, "DELETE FROM NOTATION_FILE WHERE Site_Name = ?", siteName);
    RunForSite(handle, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?", siteName);
    transaction.CommitWithRetry();
  }
  connection.Close();
}

void ReplaceSiteRow(sqlite3* connection, const SiteRow& row) {
  // REPLACE deletes the row of the same SiteName and inserts a new one, so all 25 columns are
  // given: one left out would become NULL instead of keeping its value.
  SQLiteStatement statement = SQLiteDatabase::Prepare(
      connection,
      "REPLACE INTO SITEDATA_INFO (SiteName, SiteVersion, SiteType, SiteURL, Position, SiteReplyTo, "
      "Stats_StartDate, Stats_LastDate, Stats_LastScheduled, ScheduleOption, ScheduleUserRepeat, "
      "SchedulePublisherRepeat, CurrentVersion, CurrentManyVersion, Stats_TotalEvaluationTime, "
      "Stats_NumberOfEvaluations, Stats_LastStatus, Protect, Stats_FailuresCount, Stats_SkipGatheringCount, "
      "OriginatingClientVersion, XForm115Faults, LastCountedTag, SiteFlagsTag, CheckValue) VALUES (?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* s = statement.Handle();
  BindText(s, 1, UText(row.siteName));
  BindText(s, 2, UText(row.siteVersion));
  BindText(s, 3, UText(row.siteType));
  BindText(s, 4, UText(row.siteURL));
  BindUInt32(s, 5, row.position);
  BindText(s, 6, UText(row.siteReplyTo));
  // Dates go in as whole seconds in 32 bits, which HeaderFromRow expects when it multiplies them
  // by 1000000.
  BindUInt32(s, 7, row.startDate);
  BindUInt32(s, 8, row.lastDate);
  BindUInt32(s, 9, row.lastScheduled);
  // Bound as signed: 4294967295 is stored as -1, and HeaderFromRow casts it back. The columns
  // bound with BindUInt32 hold the positive number instead.
  SQLiteStatement::BindInt(s, 10, static_cast<std::int32_t>(row.scheduleOption));
  BindUInt32(s, 11, row.userRepeat);
  BindUInt32(s, 12, row.publisherRepeat);
  BindUInt32(s, 13, row.currentVersion);
  const std::string& many = row.currentManyVersion;
  SQLiteStatement::BindBytes(s, 14, UText(many.data(), many.data() + many.size()), SQLiteStatement::Transient());
  SQLiteStatement::BindInt64(s, 15, row.totalEvaluationTime);
  BindUInt32(s, 16, row.numberOfEvaluations);
  SQLiteStatement::BindInt(s, 17, static_cast<std::int32_t>(row.lastStatus));
  SQLiteStatement::BindInt(s, 18, static_cast<std::int32_t>(row.protect));
  BindUInt32(s, 19, row.failuresCount);
  BindUInt32(s, 20, row.skipGatheringCount);
  BindText(s, 21, UText(row.originatingClientVersion));
  // From here on some field names differ from their columns; the binding number, counted in the
  // column list above, decides where a value goes.
  BindUInt32(s, 22, row.upgradeFaults);
  BindUInt32(s, 23, row.lastCounted);
  BindUInt32(s, 24, row.siteFlags);
  BindUInt32(s, 25, row.checkValue);
  SQLiteRun run(s);
  SQLiteStatement::Step(run);
}

void ReplaceMessageFileRow(sqlite3* connection, UText siteName, UText fileName, std::uint32_t fileId,
                           std::uint32_t size, std::uint32_t date, std::uint32_t bits) {
  // The table's UNIQUE rule covers site and file name, ignoring the case of the latter, so saving
  // "a.txt" takes the place of "A.txt" even when the file id differs.
  SQLiteStatement statement = SQLiteDatabase::Prepare(
      connection,
      "REPLACE INTO MESSAGEFILE_INFO (Site_Name, File_Name, File_Id, File_Size, File_Date, File_Bits) VALUES (?, ?, "
      "?, ?, ?, ?)");
  sqlite3_stmt* s = statement.Handle();
  BindText(s, 1, siteName);
  BindText(s, 2, fileName);
  BindUInt32(s, 3, fileId);
  BindUInt32(s, 4, size);
  BindUInt32(s, 5, date);
  BindUInt32(s, 6, bits);
  SQLiteRun run(s);
  SQLiteStatement::Step(run);
}

void ReplaceSideLinedState(sqlite3* connection, UText siteName, std::uint32_t fileId, const SideLinedState& state) {
  {
    // The old rows go first, because a shorter state would not overwrite them all: after three
    // fingerprints, a state of one would leave numbers 1 and 2 behind. No transaction is opened
    // here, so a caller that needs the delete and inserts as one must open it.
    SQLiteStatement remove =
        SQLiteDatabase::Prepare(connection, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ? AND File_Id = ?");
    BindText(remove.Handle(), 1, siteName);
    BindUInt32(remove.Handle(), 2, fileId);
    SQLiteRun run(remove.Handle());
    SQLiteStatement::Step(run);
  }
  // An empty state is stored as no rows at all.
  if (state.IsEmpty()) return;
  SQLiteStatement insert = SQLiteDatabase::Prepare(
      connection,
      "INSERT INTO SIDELINED_STATE (Site_Name, File_Id, Sequence_Number, Inspection_Fingerprint) VALUES (?, ?, ?, ?)");
  for (std::size_t i = 0; i < state.Count(); ++i) {
    unsigned char bytes[SideLinedState::kFingerprintBytes];
    SideLinedState::Serialize(state.At(i), bytes);
    sqlite3_stmt* s = insert.Handle();
    BindText(s, 1, siteName);
    BindUInt32(s, 2, fileId);
    BindUInt32(s, 3, static_cast<std::uint32_t>(i));
    const char* begin = reinterpret_cast<const char*>(bytes);
    SQLiteStatement::BindBytes(s, 4, UText(begin, begin + sizeof bytes), SQLiteStatement::Transient());
    // Lives for one turn of the loop only: SQLite refuses new bindings on a statement that is
    // still running, and the next turn binds again.
    SQLiteRun run(s);
    SQLiteStatement::Step(run);
  }
}

// `statement` must take the site name and the file id as its two parameters and give the
// fingerprint as its first column. When no row matches, `state` stays as it was passed.
void ReadInspectionFingerprints(SideLinedState& state, sqlite3_stmt* statement, UText siteName,
                                std::uint32_t fileId) {
  BindText(statement, 1, siteName);
  BindUInt32(statement, 2, fileId);
  SQLiteRun run(statement);
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
    state.Assign(SideLinedState::ReadBigEndian128(SQLiteStatement::ColumnBlob(statement, 0)));
  }
}

void BindText(sqlite3_stmt* statement, int index, UText text) {
  // SQLite binds a null pointer as NULL, which equals nothing in a WHERE clause; an empty text
  // must be bound as a text.
  const char* begin = text.begin ? text.begin : "";
  // The length is passed along, so the text needs no terminating zero.
  SQLiteStatement::BindText(statement, index, begin, static_cast<int>(text.Length()), SQLiteStatement::Transient());
}

void BindUInt32(sqlite3_stmt* statement, int index, std::uint32_t value) {
  // Widened to 64 bits so that large values stay positive: 3000000000 bound as a 32-bit integer
  // would be stored as -1294967296.
  SQLiteStatement::BindInt64(statement, index, static_cast<std::int64_t>(value));
}

std::uint32_t ColumnUInt32(sqlite3_stmt* statement, int column) {
  const std::int64_t value = SQLiteStatement::ColumnInt64(statement, column);
  // Throws instead of cutting: 4294967296 would otherwise read as 0. NULL reads as 0 and passes.
  if (value < 0 || value > 0xFFFFFFFFll) throw std::out_of_range("SQLite integer value out of range");
  return static_cast<std::uint32_t>(value);
}

std::string ColumnString(sqlite3_stmt* statement, int column) {
  const char* text = SQLiteStatement::ColumnText(statement, column);
  // NULL and an empty text give the same result, so callers cannot tell them apart.
  if (!text) return {};
  // The byte count is asked for after the text was fetched, so it is that text's length, and zero
  // bytes inside it are kept.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

std::string ManyVersionBlob(const ManyVersion& version) {
  std::string blob;
  StringReceiver receiver(blob);
  // Writes the stream format that ReadManyVersionBlob reads back; the bytes of ManyVersionBytes
  // are not interchangeable with it.
  ManyVersion::Write(receiver, version.All());
  return blob;
}

ManyVersion ReadManyVersionBlob(UText blob) {
  ManyVersion version;
  // A row without a stored version is no error and gives the default one. Bytes that cannot be
  // read make the reader throw, which HeaderFromRow turns into a damaged row.
  if (blob.Length() == 0) return version;
  ConstDataReader reader(blob);
  ManyVersion::Read(reader, version.components.data());
  return version;
}

bool TellWhenRefusingWrites(const std::string& instead) {
  const StoredDoor::Refusal refusal = StoredDoor::DatabaseRefusal(StorageLocations::SiteDatabaseFile());
  // False means that nothing was told, either because no refusal was found or because its error is
  // of another kind.
  if (!StoredDoor::IsUnwritable(refusal.error)) return false;
  StoredDoor::TellUnwritable(refusal.where, refusal.error, instead);
  return true;
}

}  // namespace SiteDatabase
