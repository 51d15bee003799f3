// The SQLite access layer: checked calls, holders, runs and transactions.
#include "settings/sqlite_access.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "data/numerals/numerals.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_door.h"
#include "platform/threads/sleep.h"

namespace {

std::string ErrorText(int code, UText message) {
  const auto bits = static_cast<std::uint32_t>(code);
  std::string text(message.begin, message.Length());
  text += " (SQLite error ";
  text += FormatDecimal32(bits >> 8, 1).Text().ToStdString();
  text += "-";
  text += FormatDecimal32(bits & 0xFF, 1).Text().ToStdString();
  text += ")";
  return text;
}

// The handle is owned before the open's result is tested, so a failed open raises with that
// connection's own message and the connection is closed as the exception leaves.
SQLiteDatabase Opened(int result, sqlite3* handle) {
  SQLiteDatabase database(handle);
  SQLiteDatabase::Check(result, handle);
  SQLiteDatabase::Check(sqlite3_extended_result_codes(handle, 1), handle);
  return database;
}

void ExecSchemaPart(sqlite3* handle, const char* sql, std::string& out) {
  SQLiteStatement statement = SQLiteDatabase::Prepare(handle, sql);
  SQLiteRun run(statement.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
    if (const char* text = SQLiteStatement::ColumnText(run.statement, 0)) out += text;
    out += ";";
  }
}

}  // namespace

SQLite::Error::Error(int code, UText message) : ExceptionPL(ErrorText(code, message)), code_(code) {}

bool SQLite::Error::IsBusy() const {
  const int primary = code_ & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool SQLite::Error::IsDiskFailure() const {
  const int primary = code_ & 0xFF;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

bool SQLite::Error::IsReadOnly() const { return (code_ & 0xFF) == SQLITE_READONLY; }

// SQLiteDatabase -------------------------------------------------------------------------

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
  if (this != &other) {
    SQLiteDatabase old(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

SQLiteDatabase::~SQLiteDatabase() {
  if (handle_ && sqlite3_close(handle_) != SQLITE_OK) sqlite3_close_v2(handle_);
}

void SQLiteDatabase::Close() {
  sqlite3* handle = handle_;
  Close(handle);
  handle_ = nullptr;
}

namespace {

// A database the agent stores is opened by the name the door gives for it: never through a link
// at its own name (SQLite refuses one with SQLITE_CANTOPEN). What no row names (an in-memory
// database, one an inspector reads) is opened as it is named.
struct OpenName {
  std::string name;
  int flags = 0;
};

// SQLite's own opens (the database, its journals, its folder) go through the door's check of
// the kind: a FIFO at a database's name would hold the open until a writer came.
int OpenNeverWaiting(const char* path, int flags, int mode) {
  return StoredDoor::OpenDatabaseFile(path, flags, static_cast<mode_t>(mode));
}

void InstallOpenNeverWaiting() {
  static const bool installed = [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall &&
           vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenNeverWaiting)) == SQLITE_OK;
  }();
  (void)installed;
}

OpenName NameToOpen(const char* fileName) {
  InstallOpenNeverWaiting();
  if (*fileName == '\0' || *fileName == ':' || std::strncmp(fileName, "file:", 5) == 0) return {fileName, 0};
  bool noFollow = false;
  OpenName open;
  open.name = StoredDoor::DatabaseName(FileLocation::FromNativePath(fileName), noFollow);
  open.flags = noFollow ? SQLITE_OPEN_NOFOLLOW : 0;
  return open;
}

}  // namespace

SQLiteDatabase SQLiteDatabase::Open(const char* fileName) {
  sqlite3* handle = nullptr;
  const OpenName open = NameToOpen(fileName);
  const int result =
      sqlite3_open_v2(open.name.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | open.flags, nullptr);
  return Opened(result, handle);
}

namespace {

// The file as an SQLite URI with `query`; what a URI's path gives meaning to is escaped.
std::string FileURI(const char* fileName, const char* query) {
  std::string uri = fileName[0] == '/' ? "file://" : "file:";
  for (const char* c = fileName; *c; ++c) {
    if (*c == '%' || *c == '?' || *c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(*c));
      uri += escaped;
    } else {
      uri += *c;
    }
  }
  return uri + "?" + query;
}

}  // namespace

SQLiteDatabase SQLiteDatabase::OpenReadOnly(const char* named) {
  sqlite3* handle = nullptr;
  const OpenName open = NameToOpen(named);
  const char* fileName = open.name.c_str();
  // A reader would otherwise write the write-ahead log's index file it finds beside the
  // database; mapped read-only, the index stays as its writer left it.
  struct stat index {};
  if (::stat((std::string(fileName) + "-shm").c_str(), &index) == 0 && S_ISREG(index.st_mode)) {
    const std::string uri = FileURI(fileName, "mode=ro&readonly_shm=1");
    const int result =
        sqlite3_open_v2(uri.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | open.flags, nullptr);
    return Opened(result, handle);
  }
  const int result = sqlite3_open_v2(fileName, &handle, SQLITE_OPEN_READONLY | open.flags, nullptr);
  return Opened(result, handle);
}

void SQLiteDatabase::Close(sqlite3* handle) {
  if (!handle) return;
  const int result = sqlite3_close(handle);
  if (result != SQLITE_OK) {
    // The connection stays open; raise with its message and keep it usable for the caller.
    Check(result, handle);
  }
}

void SQLiteDatabase::SetBusyTimeout(sqlite3* handle, std::int32_t milliseconds) {
  Check(sqlite3_busy_timeout(handle, milliseconds), handle);
}

void SQLiteDatabase::DistrustSchema(sqlite3* handle) {
  Check(sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), handle);
  Check(sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), handle);
}

void SQLiteDatabase::Exec(sqlite3* handle, const char* sql, RowCallback callback, void* argument) {
  Check(sqlite3_exec(handle, sql, callback, argument, nullptr), handle);
}

SQLiteStatement SQLiteDatabase::Prepare(sqlite3* handle, const char* sql, int length) {
  sqlite3_stmt* statement = nullptr;
  const int result = sqlite3_prepare_v2(handle, sql, length, &statement, nullptr);
  SQLiteStatement owned(statement);
  Check(result, handle);
  return owned;
}

std::int64_t SQLiteDatabase::LastInsertRowId(sqlite3* handle) { return sqlite3_last_insert_rowid(handle); }

std::int32_t SQLiteDatabase::Changes(sqlite3* handle) { return sqlite3_changes(handle); }

std::string SQLiteDatabase::SchemaText(sqlite3* handle) {
  std::string text;
  ExecSchemaPart(handle, "select sql from sqlite_master where sql is not null and type = 'table' order by name", text);
  ExecSchemaPart(handle, "select sql from sqlite_master where sql is not null and type = 'index' order by name", text);
  return text;
}

void SQLiteDatabase::Check(int code, sqlite3* handle) {
  if (code == SQLITE_OK) return;
  const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
  throw SQLite::Error(code, UText(message ? message : ""));
}

// SQLiteRun ------------------------------------------------------------------------------

SQLiteRun::~SQLiteRun() {
  if (!statement) return;
  const int result = sqlite3_reset(statement);
  // After a failed step the reset only repeats that failure, which was raised already.
  if (lastResult != SQLiteStatement::Row && lastResult != SQLiteStatement::Done) return;
  try {
    SQLiteStatement::Check(result, statement);
  } catch (...) {
    // Ending a run never raises.
  }
}

// SQLiteStatement ------------------------------------------------------------------------

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
  if (this != &other) {
    Finalize(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void SQLiteStatement::Finalize(sqlite3_stmt* handle) {
  if (handle) sqlite3_finalize(handle);
}

void SQLiteStatement::Check(int code, sqlite3_stmt* handle) {
  SQLiteDatabase::Check(code, handle ? sqlite3_db_handle(handle) : nullptr);
}

void SQLiteStatement::RequireReadOnly(sqlite3_stmt* handle) {
  if (!handle || sqlite3_stmt_readonly(handle)) return;
  throw SQLite::Error(SQLITE_READONLY, UText(sqlite3_errstr(SQLITE_READONLY)));
}

void SQLiteStatement::BindInt(sqlite3_stmt* handle, int index, std::int32_t value) {
  Check(sqlite3_bind_int(handle, index, value), handle);
}

void SQLiteStatement::BindInt64(sqlite3_stmt* handle, int index, std::int64_t value) {
  Check(sqlite3_bind_int64(handle, index, value), handle);
}

void SQLiteStatement::BindDouble(sqlite3_stmt* handle, int index, double value) {
  Check(sqlite3_bind_double(handle, index, value), handle);
}

void SQLiteStatement::BindNull(sqlite3_stmt* handle, int index) { Check(sqlite3_bind_null(handle, index), handle); }

void SQLiteStatement::BindText(sqlite3_stmt* handle, int index, const char* text, int length,
                               void (*destructor)(void*)) {
  Check(sqlite3_bind_text(handle, index, text, length, destructor), handle);
}

void SQLiteStatement::BindBytes(sqlite3_stmt* handle, int index, UText bytes, void (*destructor)(void*)) {
  const int length = bytes.end > bytes.begin ? static_cast<int>(bytes.end - bytes.begin) : 0;
  Check(sqlite3_bind_blob(handle, index, bytes.begin, length, destructor), handle);
}

void (*SQLiteStatement::Transient())(void*) { return SQLITE_TRANSIENT; }

std::int32_t SQLiteStatement::ColumnCount(sqlite3_stmt* handle) { return sqlite3_column_count(handle); }

std::string SQLiteStatement::ColumnName(sqlite3_stmt* handle, int column) {
  const char* name = sqlite3_column_name(handle, column);
  if (!name) Check(SQLITE_NOMEM, handle);
  return name;
}

std::int32_t SQLiteStatement::ColumnType(sqlite3_stmt* handle, int column) {
  return sqlite3_column_type(handle, column);
}

std::int32_t SQLiteStatement::ColumnInt(sqlite3_stmt* handle, int column) { return sqlite3_column_int(handle, column); }

std::int64_t SQLiteStatement::ColumnInt64(sqlite3_stmt* handle, int column) {
  return sqlite3_column_int64(handle, column);
}

double SQLiteStatement::ColumnDouble(sqlite3_stmt* handle, int column) { return sqlite3_column_double(handle, column); }

const char* SQLiteStatement::ColumnText(sqlite3_stmt* handle, int column) {
  return reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
}

UText SQLiteStatement::ColumnBlob(sqlite3_stmt* handle, int column) {
  const char* blob = static_cast<const char*>(sqlite3_column_blob(handle, column));
  const int bytes = sqlite3_column_bytes(handle, column);
  return blob ? UText(blob, blob + bytes) : UText();
}

int SQLiteStatement::Step(SQLiteRun& run) {
  run.lastResult = sqlite3_step(run.statement);
  if (run.lastResult != Row && run.lastResult != Done) Check(run.lastResult, run.statement);
  return run.lastResult;
}

int SQLiteStatement::Restart(SQLiteRun& run) {
  Check(sqlite3_reset(run.statement), run.statement);
  return Step(run);
}

// SQLiteTransaction ----------------------------------------------------------------------

SQLiteTransaction::SQLiteTransaction(sqlite3* handle, Kind kind) : handle_(handle) {
  static const char* const begins[] = {"begin deferred transaction", "begin immediate transaction",
                                       "begin exclusive transaction"};
  SQLiteDatabase::Exec(handle_, begins[static_cast<int>(kind)]);
}

SQLiteTransaction::~SQLiteTransaction() {
  if (!active_) return;
  try {
    Rollback();
  } catch (...) {
    // A transaction left behind is rolled back by SQLite when the connection closes.
  }
}

void SQLiteTransaction::Commit() {
  SQLiteDatabase::Exec(handle_, "commit transaction");
  active_ = false;
}

void SQLiteTransaction::CommitWithRetry(Sleeper sleep) {
  if (!active_) return;
  if (!sleep) sleep = SleepMilliseconds;
  int triesLeft = 9;
  unsigned pause = 40;
  for (;;) {
    try {
      Commit();
      return;
    } catch (const SQLite::Error& e) {
      if (--triesLeft == 0 || e.IsDiskFailure()) throw;
    } catch (...) {
      if (--triesLeft == 0) throw;
    }
    sleep(pause);
    pause *= 2;
  }
}

void SQLiteTransaction::Rollback() {
  SQLiteDatabase::Exec(handle_, "rollback transaction");
  active_ = false;
}

std::string QuoteSQLiteIdentifier(UText name) {
  std::string quoted = "\"";
  for (const char c : name.View()) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Opening for a location -----------------------------------------------------------------

SQLiteDatabase OpenSQLiteDatabaseForLocation(const FileLocation& location, std::int64_t busyTimeout, int mode) {
  const std::string fileName = location.NativePath();
  SQLiteDatabase database =
      mode == 1 ? SQLiteDatabase::OpenReadOnly(fileName.c_str()) : SQLiteDatabase::Open(fileName.c_str());
  const std::int32_t milliseconds = busyTimeout == std::numeric_limits<std::int64_t>::max()
                                        ? std::numeric_limits<std::int32_t>::max()
                                        : static_cast<std::int32_t>(static_cast<std::uint32_t>(busyTimeout / 1000));
  SQLiteDatabase::SetBusyTimeout(database.Handle(), milliseconds);
  return database;
}
