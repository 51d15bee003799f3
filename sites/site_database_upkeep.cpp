// The start-up upkeep of the site database: the integrity check, the purge of rows whose site
// is gone, the allowed-site table, and moving a damaged file aside. Each opens a private
// connection and closes it before it returns.
#include <sqlite3.h>

#include <limits>
#include <vector>

#include "data/unicode/icu_case_mapping.h"
#include "platform/files/stored_inventory.h"
#include "sites/client_directories.h"
#include "sites/site_data_list.h"
#include "sites/site_database.h"
#include "platform/files/stored_door.h"

namespace {

constexpr std::int64_t kNoTimeLimit = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kFailureLevel = 2;
constexpr std::uint32_t kDetailLevel = 1000;
const UText kCategory("SiteDataDb");

bool checkFlag = false;

void Report(SiteDatabaseLogCallback log, const std::string& message, std::uint32_t level) {
  if (log) log(kCategory, UText(message), level);
}

std::string Describe(const std::exception& failure) {
  if (const auto* debuggable = dynamic_cast<const DebuggableException*>(&failure)) {
    return debuggable->GetMessage().ToStdString();
  }
  return failure.what();
}

// SQLite's verdict that the file is damaged or no database at all; anything else (busy,
// locked, out of memory, an I/O error) says nothing about the file's contents.
bool ShowsCorruptFile(const SQLite::Error& failure) {
  const int primary = failure.Code() & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

SQLiteDatabase OpenPrivate(const FileLocation& location, bool onlyRead = false) {
  SQLiteDatabase connection = OpenSQLiteDatabaseForLocation(location, kNoTimeLimit, onlyRead ? 1 : 0);
  SiteDatabase::InstallHandlers(connection.Handle());
  return connection;
}

// quick_check's first line; for a sound file, what its site tables lack as well.
std::string RunQuickCheck(const FileLocation& location, std::string& missing) {
  SQLiteDatabase connection = OpenPrivate(location);
  std::string result;
  {
    SQLiteStatement statement = SQLiteDatabase::Prepare(connection.Handle(), "PRAGMA quick_check");
    SQLiteRun run(statement.Handle());
    if (SQLiteStatement::Step(run) == SQLiteStatement::Row) result = SiteDatabase::ColumnString(run.statement, 0);
  }
  if (UTF8ToUpper(UText(result)).AsUText().View() == "OK") missing = SiteDatabase::MissingSchemaPart(connection.Handle());
  connection.Close();
  return result;
}

void StepWithName(sqlite3* connection, const char* sql, const std::string& name) {
  SQLiteStatement statement = SQLiteDatabase::Prepare(connection, sql);
  SiteDatabase::BindText(statement.Handle(), 1, UText(name));
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
}

// The journal files go with the file they belong to, to its name with their suffix; one left
// beside that name from before would be taken as part of the copy.
void MoveCompanion(StoredRow row, const FileLocation& file, const FileLocation& aside, const char* suffix) {
  const FileLocation source(file.Text() + suffix);
  const FileLocation destination(aside.Text() + suffix);
  if (source.Exists()) {
    StoredDoor::Move(row, source, row, destination);
  } else if (destination.Exists()) {
    StoredDoor::Delete(row, destination);
  }
}

}  // namespace

FileLocation MoveFileAside(const FileLocation& location) {
  // The database's own row, whichever database it is.
  const StoredEntry* entry = StoredInventory::RowOf(location);
  const StoredRow row = entry ? entry->row : StoredRow::SiteDatabase;
  // The first free ".bak" name: a file set aside at an earlier start is kept.
  const FileLocation aside = StoredDoor::MoveAside(row, location);
  MoveCompanion(row, location, aside, "-wal");
  MoveCompanion(row, location, aside, "-shm");
  return aside;
}

namespace {

// A read-write connection, or none; `readOnly` tells a file that opened but may only be read.
SQLiteDatabase OpenWritable(bool& readOnly) {
  readOnly = false;
  try {
    const FileLocation location = StorageLocations::SiteDatabaseFile();
    if (!location.Exists()) return {};
    SQLiteDatabase connection = OpenPrivate(location);
    readOnly = sqlite3_db_readonly(connection.Handle(), "main") != 0;
    if (readOnly) return {};
    return connection;
  } catch (...) {
    return {};
  }
}

}  // namespace

namespace SiteDatabase {

SQLiteDatabase OpenIfWritable() {
  bool readOnly = false;
  return OpenWritable(readOnly);
}

SQLiteDatabase OpenForReading(bool& unreadable, bool onlyRead) {
  unreadable = false;
  try {
    const FileLocation location = StorageLocations::SiteDatabaseFile();
    if (!location.Exists()) return {};
    unreadable = true;
    SQLiteDatabase connection = OpenPrivate(location, onlyRead);
    unreadable = false;
    return connection;
  } catch (...) {
    return {};
  }
}

void ClearCheckFlag() { checkFlag = false; }

void CheckIntegrity(SiteDatabaseLogCallback log) {
  if (checkFlag) return;
  FileLocation location;
  try {
    location = StorageLocations::SiteDatabaseFile();
    // A folder, a dangling link or a FIFO there, or a file of no bytes a crash left while the
    // sites stand, is no database the check could open: set aside, the file is made anew.
    if (!StoredDoor::PrepareDatabase(StoredRow::SiteDatabase, location) || !location.Exists()) return;
  } catch (const std::exception& failure) {
    Report(log, "Got unexpected error: " + Describe(failure) + ".", kDetailLevel);
    return;
  }
  try {
    std::string missing;
    const std::string result = RunQuickCheck(location, missing);
    if (UTF8ToUpper(UText(result)).AsUText().View() != "OK") {
      Report(log, "File corrupted: reset it.", kFailureLevel);
      Report(log, "quick_check result: " + result + ".", kDetailLevel);
    } else if (!missing.empty()) {
      // A sound file of another use, or one whose table went: no site could be kept in it.
      Report(log, "The file lacks " + missing + " of the site database: reset it.", kFailureLevel);
    } else {
      Report(log, "File check OK.", kDetailLevel);
      checkFlag = true;
      return;
    }
    CloseShared();
    MoveFileAside(location);
  } catch (const SQLite::Error& failure) {
    if (!ShowsCorruptFile(failure)) {
      // The file may be sound; resetting it would throw every site's state away.
      Report(log, "Error while accessing the SQLite DB: " + Describe(failure) + ".", kFailureLevel);
      return;
    }
    Report(log, "Error while accessing the SQLite DB: " + Describe(failure) + ". Reset it.", kFailureLevel);
    try {
      CloseShared();
      MoveFileAside(location);
    } catch (const std::exception& moveFailure) {
      Report(log, "Got unexpected error: " + Describe(moveFailure) + ".", kDetailLevel);
    }
  } catch (const std::exception& failure) {
    Report(log, "Got unexpected error: " + Describe(failure) + ".", kDetailLevel);
  }
}

void PurgeUnknownSites() {
  try {
    const FileLocation location = StorageLocations::SiteDatabaseFile();
    if (!location.Exists()) return;
    SQLiteDatabase connection = OpenPrivate(location);
    sqlite3* handle = connection.Handle();
    std::vector<std::string> unknown;
    {
      SQLiteStatement statement = SQLiteDatabase::Prepare(handle, "SELECT SiteName FROM SITEDATA_INFO");
      SQLiteRun run(statement.Handle());
      while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
        std::string name = ColumnString(run.statement, 0);
        if (!SiteDataList::FindByName(UText(name))) unknown.push_back(std::move(name));
      }
    }
    if (!unknown.empty()) {
      SQLiteTransaction transaction(handle);
      for (const std::string& name : unknown) {
        StepWithName(handle, "DELETE FROM SITEDATA_INFO WHERE SiteName = ?", name);
        StepWithName(handle, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?", name);
        StepWithName(handle, "DELETE FROM NOTATION_FILE WHERE Site_Name = ?", name);
        StepWithName(handle, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?", name);
      }
      transaction.CommitWithRetry();
    }
    SQLiteDatabase::Exec(handle, "VACUUM");
    connection.Close();
  } catch (...) {
    // A failed purge leaves the rows; the next start tries again.
  }
}

void SaveAllowedSites(const AllowedSiteSet& urls, AllowedSiteSet& previous) {
  previous.clear();
  bool readOnly = false;
  SQLiteDatabase connection = OpenWritable(readOnly);
  if (!connection) {
    const int code = readOnly ? SQLITE_READONLY : SQLITE_CANTOPEN;
    throw SQLite::Error(code, UText(sqlite3_errstr(code)));
  }
  sqlite3* handle = connection.Handle();
  {
    SQLiteTransaction transaction(handle);
    {
      SQLiteStatement select = SQLiteDatabase::Prepare(handle, "SELECT SiteURL FROM ALLOWED_SITES");
      SQLiteRun run(select.Handle());
      while (SQLiteStatement::Step(run) == SQLiteStatement::Row) previous.insert(ColumnString(run.statement, 0));
    }
    SQLiteDatabase::Exec(handle, "DELETE FROM ALLOWED_SITES");
    SQLiteStatement insert = SQLiteDatabase::Prepare(
        handle, "INSERT INTO ALLOWED_SITES ( SiteURL ) values                    ( ?       )");
    for (const std::string& url : urls) {
      BindText(insert.Handle(), 1, UText(url));
      SQLiteRun run(insert.Handle());
      SQLiteStatement::Step(run);
    }
    transaction.CommitWithRetry();
  }
  connection.Close();
}

}  // namespace SiteDatabase
