// The "sqlite" database, statement, row, column and column type inspectors: a database file
// opened read-only, a statement prepared on it and stepped once, its rows, and their columns
// with their storage classes. Every failing SQLite call raises SQLite::Error out of the
// property that made it.
#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>

#include "data/numerals/float_text.h"
#include "data/numerals/numerals.h"
#include "inspectors/general/filesystem_object.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/version.h"
#include "settings/csv_writer.h"
#include "settings/sqlite_inspector_values.h"
#include "text/format/format_message.h"
#include "text/strings/ustring_builder.h"

namespace {

constexpr double kResolution = 0.001;

int PutString(void* result, UText text) {
  MakeStringValue(result, text);
  return 1;
}

int PutBoolean(void* result, bool value) {
  *static_cast<unsigned char*>(result) = value ? 1 : 0;
  return 1;
}

// Database -------------------------------------------------------------------------------

int DatabaseOfFile(void* result, void*, void* directObject, void*, void*) {
  const auto& object = ValueOf<filesystem_object>(directObject);
  return PutSQLiteValue(result, sqlite_database{std::make_shared<SQLiteInspectedDatabase>(object.Location())});
}

int Encoding(void* result, void*, void* directObject, void*, void*) {
  sqlite3* handle = ValueOf<sqlite_database>(directObject).database->Handle();
  SQLiteStatement statement = SQLiteDatabase::Prepare(handle, "PRAGMA encoding");
  SQLiteRun run(statement.Handle());
  const char* text =
      SQLiteStatement::Step(run) == SQLiteStatement::Row ? SQLiteStatement::ColumnText(run.statement, 0) : nullptr;
  return PutString(result, UText(text ? text : ""));
}

int LibraryVersion(void* result, void*, void*, void*, void*) {
  return PutSQLiteValue(result, Version::FromText(SQLITE_VERSION, std::strlen(SQLITE_VERSION)));
}

void DatabaseText(void* result, void* operand, void*) {
  const FileLocation& location = ValueOf<sqlite_database>(operand).database->Location();
  const AutoUString<UTF8> text = FormatText(UText("sqlite database: {p}"),
                                            location.IsBinary() ? UText(location.Binary()) : UText(location.Text()));
  MakeStringValue(result, text.AsUText());
}

// Statement and rows ---------------------------------------------------------------------

int Statement(void* result, void* sql, void* directObject, void*, void*) {
  const auto& database = ValueOf<sqlite_database>(directObject).database;
  // A NUL inside the string ends the SQL.
  const std::string text = StringValueBytes(sql).ToStdString();
  auto statement = std::make_shared<SQLiteInspectedStatement>(
      database, SQLiteDatabase::Prepare(database->Handle(), text.c_str(), -1));
  // Refused before it runs at all: nothing an expression asks may write anywhere.
  SQLiteStatement::RequireReadOnly(statement->run.statement);
  SQLiteStatement::Step(statement->run);
  return PutSQLiteValue(result, sqlite_statement{std::move(statement)});
}

int RowOrEnd(void* result, const sqlite_statement& statement, int step) {
  if (step != SQLiteStatement::Row) return 0;
  return PutSQLiteValue(result, sqlite_row{statement.statement});
}

// Every iteration starts again from the first row, whatever was read before.
int FirstRow(void* result, void*, void* directObject, void*, void*) {
  const auto& statement = ValueOf<sqlite_statement>(directObject);
  return RowOrEnd(result, statement, SQLiteStatement::Restart(statement.statement->run));
}

int NextRow(void* result, void*, void* directObject, void*, void*) {
  const auto& statement = ValueOf<sqlite_statement>(directObject);
  return RowOrEnd(result, statement, SQLiteStatement::Step(statement.statement->run));
}

// The line of a row: integers with all 64 bits, floats to the resolution, text quoted when it
// must be. A failure part-way gives the empty string.
void RowText(void* result, void* operand, void*) {
  const sqlite_row& row = ValueOf<sqlite_row>(operand);
  UStringBuilder<UTF8> builder;
  try {
    sqlite3_stmt* handle = row.Handle();
    CSVWriter writer(builder.AsReceiver());
    writer.Begin(true);
    writer.NewLine();
    const int count = SQLiteStatement::ColumnCount(handle);
    for (int i = 0; i < count; ++i) {
      switch (SQLiteStatement::ColumnType(handle, i)) {
        case SQLITE_INTEGER:
          writer.WriteInteger(SQLiteStatement::ColumnInt64(handle, i));
          break;
        case SQLITE_FLOAT:
          writer.WriteFloatWithResolution(SQLiteStatement::ColumnDouble(handle, i), kResolution);
          break;
        case SQLITE_TEXT: {
          const char* text = SQLiteStatement::ColumnText(handle, i);
          writer.WriteTextField(UText(text ? text : ""));
          break;
        }
        case SQLITE_BLOB:
          writer.WriteTextField(UText("Blob"));
          break;
        case SQLITE_NULL:
          writer.WriteTextField(UText("NULL"));
          break;
        default:
          writer.WriteTextField(UText("Invalid Type"));
          break;
      }
    }
    writer.End(true);
  } catch (...) {
    MakeStringValue(result, UText());
    return;
  }
  MakeStringValue(result, builder.Text().AsUText());
}

// Columns --------------------------------------------------------------------------------

int ColumnAt(void* result, void* index, void* directObject, void*, void*) {
  const sqlite_row& row = ValueOf<sqlite_row>(directObject);
  const std::int32_t i = SQLiteColumnIndex(ValueOf<std::int64_t>(index));
  std::string name = SQLiteStatement::ColumnName(row.Handle(), i);
  return PutSQLiteValue(result, sqlite_column{i, std::move(name), SQLiteStatement::ColumnType(row.Handle(), i), row});
}

int ColumnNamed(void* result, void* name, void* directObject, void*, void*) {
  const sqlite_row& row = ValueOf<sqlite_row>(directObject);
  const UText wanted = StringValueBytes(name);
  const int count = SQLiteStatement::ColumnCount(row.Handle());
  for (int i = 0; i < count; ++i) {
    if (UTextEquals(UText(SQLiteStatement::ColumnName(row.Handle(), i)), wanted))
      return PutSQLiteValue(result,
                            sqlite_column{i, wanted.ToStdString(), SQLiteStatement::ColumnType(row.Handle(), i), row});
  }
  return 0;
}

int ColumnName(void* result, void*, void* directObject, void*, void*) {
  return PutString(result, UText(ValueOf<sqlite_column>(directObject).name));
}

int ColumnType(void* result, void*, void* directObject, void*, void*) {
  const auto& column = ValueOf<sqlite_column>(directObject);
  return PutSQLiteValue(result, sqlite_column_type{column.storageClass, column.name});
}

// The column's current value by the storage class it had when the value was made.
void ColumnText(void* result, void* operand, void*) {
  const auto& column = ValueOf<sqlite_column>(operand);
  sqlite3_stmt* handle = column.row.Handle();
  switch (column.storageClass) {
    case SQLITE_INTEGER:
      MakeStringValue(result, FormatSignedDecimal(SQLiteStatement::ColumnInt64(handle, column.index), 1).Text());
      return;
    case SQLITE_FLOAT:
      MakeStringValue(result, FormatDouble(SQLiteStatement::ColumnDouble(handle, column.index), kResolution).Text());
      return;
    case SQLITE_TEXT: {
      const char* text = SQLiteStatement::ColumnText(handle, column.index);
      MakeStringValue(result, UText(text ? text : ""));
      return;
    }
    case SQLITE_BLOB:
      MakeStringValue(result, UText("BLOB"));
      return;
    case SQLITE_NULL:
      MakeStringValue(result, UText("NULL"));
      return;
    default:
      throw NoSuchObject();
  }
}

// Column types ---------------------------------------------------------------------------

int TypeName(void* result, void*, void* directObject, void*, void*) {
  return PutString(result, UText(ValueOf<sqlite_column_type>(directObject).name));
}

int TypeClass(void* result, void*, void* directObject, void*, void*) {
  return PutString(result, UText(SQLiteStorageClassName(ValueOf<sqlite_column_type>(directObject).storageClass)));
}

template <int StorageClass>
int IsClass(void* result, void*, void* directObject, void*, void*) {
  return PutBoolean(result, ValueOf<sqlite_column_type>(directObject).storageClass == StorageClass);
}

void ColumnTypeText(void* result, void* operand, void*) {
  const auto& type = ValueOf<sqlite_column_type>(operand);
  const std::string text = type.name + ": " + SQLiteStorageClassName(type.storageClass);
  MakeStringValue(result, UText(text));
}

struct SQLiteInspectors {
  StaticRegistrations<5, 20> r;
  SQLiteInspectors() {
    const char* database = "sqlite database";
    const char* statement = "sqlite statement";
    const char* row = "sqlite row";
    const char* column = "sqlite column";
    const char* type = "sqlite column type";

    r.Type(database, sizeof(sqlite_database), nullptr, nullptr, DestroySQLiteValue<sqlite_database>);
    r.Type(statement, sizeof(sqlite_statement), nullptr, nullptr, DestroySQLiteValue<sqlite_statement>);
    r.Type(row, sizeof(sqlite_row), nullptr, nullptr, DestroySQLiteValue<sqlite_row>);
    r.Type(column, sizeof(sqlite_column), nullptr, nullptr, DestroySQLiteValue<sqlite_column>);
    r.Type(type, sizeof(sqlite_column_type), nullptr, nullptr, DestroySQLiteValue<sqlite_column_type>);

    // What reads a database is never cached: the file changes under the evaluation.
    r.Property(database, "sqlite databases", "", "file", database, DatabaseOfFile, nullptr, nullptr);
    r.Property("encoding", "encodings", "", database, "string", Encoding, nullptr, nullptr);
    r.Property("sqlite version", "sqlite versions", "", "", "version", LibraryVersion);
    r.Property("statement", "statements", "string", database, statement, Statement, nullptr, nullptr);
    r.PluralProperty("row", "rows", "", statement, row, 1, FirstRow, NextRow);
    r.Property("column", "columns", "integer", row, column, ColumnAt, nullptr, nullptr);
    r.Property("column", "columns", "string", row, column, ColumnNamed, nullptr, nullptr);
    r.Property("name", "names", "", column, "string", ColumnName);
    r.Property("type", "types", "", column, type, ColumnType);
    r.Property("name", "names", "", type, "string", TypeName);
    r.Property("type", "types", "", type, "string", TypeClass);
    r.Property("integer", "integers", "", type, "boolean", IsClass<SQLITE_INTEGER>);
    r.Property("float", "floats", "", type, "boolean", IsClass<SQLITE_FLOAT>);
    r.Property("text", "texts", "", type, "boolean", IsClass<SQLITE_TEXT>);
    r.Property("blob", "blobs", "", type, "boolean", IsClass<SQLITE_BLOB>);
    r.Property("null", "nulls", "", type, "boolean", IsClass<SQLITE_NULL>);

    r.Cast("string", database, "string", DatabaseText);
    r.Cast("string", row, "string", RowText, nullptr);
    r.Cast("string", column, "string", ColumnText, nullptr);
    r.Cast("string", type, "string", ColumnTypeText);
  }
};

const SQLiteInspectors sqliteInspectors;

}  // namespace
