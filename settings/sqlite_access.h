// The thin layer through which every local database and the "sqlite" inspectors use SQLite:
// one failure class carrying SQLite's message and result code, holders that own connections
// and prepared statements, a run that drives a statement through its rows, and transactions
// with a commit that is retried while the database is busy. It keeps no state of its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"

struct sqlite3;
struct sqlite3_stmt;
class FileLocation;

namespace SQLite {

// "<SQLite's message> (SQLite error <extended part>-<primary part>)".
class Error : public ExceptionPL {
 public:
  Error(int code, UText message);
  // The extended result code.
  int Code() const { return code_; }
  // Another connection held the database (busy or locked): the failure passes and says
  // nothing about what the file holds.
  bool IsBusy() const;
  // The disk refused the write (full, or failing): trying again at once gives the same.
  bool IsDiskFailure() const;
  // The database, or the file system it lies on, may only be read.
  bool IsReadOnly() const;

 private:
  int code_;
};

}  // namespace SQLite

class SQLiteStatement;

class SQLiteDatabase {
 public:
  using RowCallback = int (*)(void* argument, int columns, char** values, char** names);

  SQLiteDatabase() = default;
  explicit SQLiteDatabase(sqlite3* handle) : handle_(handle) {}
  SQLiteDatabase(SQLiteDatabase&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SQLiteDatabase& operator=(SQLiteDatabase&& other) noexcept;
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
  // Closes a connection it still owns; one that still has statements is closed by SQLite
  // once the last of them is finalized, so nothing leaks and nothing is raised.
  ~SQLiteDatabase();

  sqlite3* Handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the owned connection now and raises when SQLite refuses.
  void Close();

  // Read-write, created when missing; extended result codes on. A database the agent stores
  // (its row found by its path) is opened as its row says: never through a link at its name.
  // Its writer prepares it through the door first (StoredDoor::PrepareDatabase).
  static SQLiteDatabase Open(const char* fileName);
  // Read-only, never created; a write-ahead log index beside the file is not written either.
  static SQLiteDatabase OpenReadOnly(const char* fileName);
  static void Close(sqlite3* handle);
  static void SetBusyTimeout(sqlite3* handle, std::int32_t milliseconds);
  // For files from outside: no writes to the schema through SQL, and no functions or virtual
  // tables run from what the schema itself holds (views, triggers, defaults).
  static void DistrustSchema(sqlite3* handle);

  // Runs every statement of the text; a callback that asks to stop fails the call (code 4).
  static void Exec(sqlite3* handle, const char* sql, RowCallback callback = nullptr, void* argument = nullptr);
  // Compiles the first statement of the text (length -1: up to its NUL); a text without a
  // statement gives a null statement.
  static SQLiteStatement Prepare(sqlite3* handle, const char* sql, int length = -1);
  static std::int64_t LastInsertRowId(sqlite3* handle);
  static std::int32_t Changes(sqlite3* handle);
  // The SQL of every table, then of every index, each in name order and followed by ";".
  static std::string SchemaText(sqlite3* handle);
  // Raises SQLite::Error for any code but 0, with the connection's current message.
  static void Check(int code, sqlite3* handle);

 private:
  sqlite3* handle_ = nullptr;
};

// One pass of a prepared statement the caller owns; ending it resets the statement.
class SQLiteRun {
 public:
  explicit SQLiteRun(sqlite3_stmt* statement) : statement(statement) {}
  SQLiteRun(const SQLiteRun&) = delete;
  SQLiteRun& operator=(const SQLiteRun&) = delete;
  ~SQLiteRun();

  sqlite3_stmt* statement;
  std::int32_t lastResult = 0;  // 100 row, 101 done, else the failing code
};

class SQLiteStatement {
 public:
  static constexpr int Row = 100;
  static constexpr int Done = 101;

  SQLiteStatement() = default;
  explicit SQLiteStatement(sqlite3_stmt* handle) : handle_(handle) {}
  SQLiteStatement(SQLiteStatement&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
  SQLiteStatement(const SQLiteStatement&) = delete;
  SQLiteStatement& operator=(const SQLiteStatement&) = delete;
  ~SQLiteStatement() { Finalize(handle_); }

  sqlite3_stmt* Handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Ignores SQLite's result; a null handle does nothing.
  static void Finalize(sqlite3_stmt* handle);
  static void Check(int code, sqlite3_stmt* handle);
  // Raises SQLite's read-only failure (code 8) for a statement that would write anything, a
  // temporary table or a file of its own (VACUUM INTO) included: a read-only connection
  // alone stops only writes to the files it opened.
  static void RequireReadOnly(sqlite3_stmt* handle);

  // Parameter indices are 1-based. Text and bytes pass the destructor through unchanged
  // (SQLite's transient marker makes SQLite copy them).
  static void BindInt(sqlite3_stmt* handle, int index, std::int32_t value);
  static void BindInt64(sqlite3_stmt* handle, int index, std::int64_t value);
  static void BindDouble(sqlite3_stmt* handle, int index, double value);
  static void BindNull(sqlite3_stmt* handle, int index);
  static void BindText(sqlite3_stmt* handle, int index, const char* text, int length, void (*destructor)(void*));
  // A null start binds SQL NULL; an empty range with a start binds an empty blob.
  static void BindBytes(sqlite3_stmt* handle, int index, UText bytes, void (*destructor)(void*));
  // SQLite's transient marker, for BindText and BindBytes.
  static void (*Transient())(void*);

  // Columns are 0-based.
  static std::int32_t ColumnCount(sqlite3_stmt* handle);
  // SQLite::Error (code 7) when SQLite gives no name.
  static std::string ColumnName(sqlite3_stmt* handle, int column);
  // 1 integer, 2 float, 3 text, 4 blob, 5 null.
  static std::int32_t ColumnType(sqlite3_stmt* handle, int column);
  static std::int32_t ColumnInt(sqlite3_stmt* handle, int column);
  static std::int64_t ColumnInt64(sqlite3_stmt* handle, int column);
  static double ColumnDouble(sqlite3_stmt* handle, int column);
  // NUL-terminated UTF-8, or null.
  static const char* ColumnText(sqlite3_stmt* handle, int column);
  static UText ColumnBlob(sqlite3_stmt* handle, int column);

  // 100 or 101; any other result raises and stays the run's last result.
  static int Step(SQLiteRun& run);
  // Resets the statement, then steps it.
  static int Restart(SQLiteRun& run);

 private:
  sqlite3_stmt* handle_ = nullptr;
};

class SQLiteTransaction {
 public:
  enum class Kind { Deferred = 0, Immediate = 1, Exclusive = 2 };
  using Sleeper = void (*)(unsigned milliseconds);

  SQLiteTransaction(sqlite3* handle, Kind kind = Kind::Deferred);
  SQLiteTransaction(const SQLiteTransaction&) = delete;
  SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;
  // Rolls back a transaction still active; never raises.
  ~SQLiteTransaction();

  bool Active() const { return active_; }
  void Commit();
  // Nine attempts with pauses of 40 ms doubling in between; the ninth failure is raised and
  // the transaction stays active. A disk that refuses the write fails the first attempt at
  // once: pauses help only against another connection. `sleep` is the pause (tests pass
  // their own).
  void CommitWithRetry(Sleeper sleep = nullptr);
  void Rollback();

 private:
  sqlite3* handle_;
  bool active_ = true;
};

// A name as an SQL identifier: in double quotation marks, each of its own doubled, so that
// whatever the name holds it names one object and never runs as SQL.
std::string QuoteSQLiteIdentifier(UText name);

// A database for a file location; mode 1 opens read-only, anything else read-write. The busy
// time-out is microseconds; the largest value waits without end, 0 ms or less waits not at all.
SQLiteDatabase OpenSQLiteDatabaseForLocation(const FileLocation& location, std::int64_t busyTimeout, int mode);
