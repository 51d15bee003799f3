// The values of the "sqlite" inspector types. A database value shares its read-only connection
// with the statements and tables made from it, and a statement its prepared statement with
// the rows and columns read from it, so whatever order the engine destroys them in, a
// connection closes only after its last statement is finalized.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "platform/files/file_location.h"
#include "settings/sqlite_access.h"

// One read-only connection to a file from outside, with the evaluation's busy and progress
// handlers: the interrupter is the only bound on what an expression makes SQLite do.
class SQLiteInspectedDatabase {
 public:
  // SQLite::Error (cannot open, 14) for a missing or unreadable file; nothing is created.
  explicit SQLiteInspectedDatabase(const FileLocation& location);

  const FileLocation& Location() const { return location_; }
  sqlite3* Handle() const { return database_.Handle(); }

 private:
  FileLocation location_;
  SQLiteDatabase database_;
};

// A prepared statement and its run; members end in reverse order, the connection last.
struct SQLiteInspectedStatement {
  SQLiteInspectedStatement(std::shared_ptr<SQLiteInspectedDatabase> database, SQLiteStatement statement)
      : database(std::move(database)), statement(std::move(statement)), run(this->statement.Handle()) {}

  std::shared_ptr<SQLiteInspectedDatabase> database;
  SQLiteStatement statement;
  SQLiteRun run;
};

struct sqlite_database {
  std::shared_ptr<SQLiteInspectedDatabase> database;
};

struct sqlite_statement {
  std::shared_ptr<SQLiteInspectedStatement> statement;
};

// A row reads its columns from the statement's current row when they are evaluated.
struct sqlite_row {
  std::shared_ptr<SQLiteInspectedStatement> statement;
  sqlite3_stmt* Handle() const { return statement->statement.Handle(); }
};

struct sqlite_column {
  std::int32_t index;
  std::string name;
  std::int32_t storageClass;  // when the value was made: 1 integer .. 5 null
  sqlite_row row;
};

struct sqlite_column_type {
  std::int32_t storageClass;
  std::string name;
};

struct sqlite_table {
  std::string name;
  std::shared_ptr<SQLiteInspectedDatabase> database;
};

// The value callbacks of these types: a value's destruction, and its construction in place
// in an evaluator's result buffer.
template <typename T>
void DestroySQLiteValue(void* value) {
  static_cast<T*>(value)->~T();
}
template <typename T>
int PutSQLiteValue(void* result, T value) {
  new (result) T(std::move(value));
  return 1;
}

// A column index from a relevance integer: no value (NoSuchObject) at 2^32 or more; below
// that the low 32 bits, read as a signed number.
std::int32_t SQLiteColumnIndex(std::int64_t n);
// "SQLITE_INTEGER" .. "SQLITE_NULL" for 1 to 5; NoSuchObject for any other code.
const char* SQLiteStorageClassName(std::int32_t storageClass);
