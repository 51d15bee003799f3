// The "sqlite table" inspectors: the tables and indices of an inspected database, the SQL that
// created a table and the storage classes of its columns, read from "sqlite_master" and from
// the tables themselves. Table names come from the file and are always quoted as identifiers;
// a column expression given in relevance is placed into the query as written.
#include <sqlite3.h>

#include <new>
#include <optional>
#include <string>

#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "settings/sqlite_inspector_values.h"
#include "text/strings/local_conversions.h"
#include "text/strings/text_range_utilities.h"

namespace {

// An empty text is bound as an empty text, never as SQL NULL.
void BindName(sqlite3_stmt* statement, UText name) {
  SQLiteStatement::BindText(statement, 1, name.begin ? name.begin : "", static_cast<int>(name.Length()),
                            SQLiteStatement::Transient());
}

std::string FromTable(const sqlite_table& table) { return " FROM " + QuoteSQLiteIdentifier(UText(table.name)); }

// A query on the table's database, prepared and stepped once.
std::shared_ptr<SQLiteInspectedStatement> Query(const std::shared_ptr<SQLiteInspectedDatabase>& database,
                                                const std::string& sql, const std::string* name = nullptr) {
  auto query = std::make_shared<SQLiteInspectedStatement>(database,
                                                          SQLiteDatabase::Prepare(database->Handle(), sql.c_str(), -1));
  if (name) BindName(query->statement.Handle(), UText(*name));
  SQLiteStatement::Step(query->run);
  return query;
}

const char* ColumnTextOrEmpty(sqlite3_stmt* statement, int column) {
  const char* text = SQLiteStatement::ColumnText(statement, column);
  return text ? text : "";
}

// Tables ---------------------------------------------------------------------------------

int TableNamed(void* result, void* name, void* directObject, void*, void*) {
  const auto& database = ValueOf<sqlite_database>(directObject).database;
  std::string text = StringValueBytes(name).ToStdString();
  const auto query = Query(database, "SELECT * FROM sqlite_master WHERE name=?", &text);
  if (query->run.lastResult == SQLiteStatement::Done) return 0;
  return PutSQLiteValue(result, sqlite_table{std::move(text), database});
}

// The state of "tables" and "indices": the query, open while a list runs, stepped past each
// element as it is made.
using ListState = std::shared_ptr<SQLiteInspectedStatement>;

void ConstructList(void* state) { new (state) ListState(); }
void DestroyList(void* state) { static_cast<ListState*>(state)->~ListState(); }

// The name in column 0 of the current row, then a step; no value once the query is done.
std::optional<std::string> NextName(void* state) {
  ListState& list = *static_cast<ListState*>(state);
  if (!list || list->run.lastResult == SQLiteStatement::Done) {
    list.reset();
    return std::nullopt;
  }
  std::string name = ColumnTextOrEmpty(list->statement.Handle(), 0);
  SQLiteStatement::Step(list->run);
  return name;
}

int NextTable(void* result, void*, void* directObject, void* state, void*) {
  std::optional<std::string> name = NextName(state);
  if (!name) return 0;
  return PutSQLiteValue(result, sqlite_table{std::move(*name), ValueOf<sqlite_database>(directObject).database});
}

int FirstTable(void* result, void* index, void* directObject, void* state, void* data) {
  *static_cast<ListState*>(state) = Query(ValueOf<sqlite_database>(directObject).database,
                                          "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  return NextTable(result, index, directObject, state, data);
}

int NextIndex(void* result, void*, void*, void* state, void*) {
  std::optional<std::string> name = NextName(state);
  if (!name) return 0;
  MakeStringValue(result, ConvertLocal8BitToUTF8(UText(*name)).AsUText());
  return 1;
}

int FirstIndex(void* result, void* index, void* directObject, void* state, void* data) {
  const auto& table = ValueOf<sqlite_table>(directObject);
  *static_cast<ListState*>(state) =
      Query(table.database, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=?", &table.name);
  return NextIndex(result, index, directObject, state, data);
}

int TableName(void* result, void*, void* directObject, void*, void*) {
  MakeStringValue(result, UText(ValueOf<sqlite_table>(directObject).name));
  return 1;
}

void TableText(void* result, void* operand, void*) {
  MakeStringValue(result, UText(ValueOf<sqlite_table>(operand).name));
}

// The creating SQL on one line: line feeds and tabs removed, blanks and carriage returns kept.
int Schema(void* result, void*, void* directObject, void*, void*) {
  const auto& table = ValueOf<sqlite_table>(directObject);
  const auto query = Query(table.database, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", &table.name);
  const char* sql =
      query->run.lastResult == SQLiteStatement::Row ? ColumnTextOrEmpty(query->statement.Handle(), 0) : "";
  const AutoUString<UTF8> text = ConvertLocal8BitToUTF8(UText(sql));
  const AutoUString<UTF8> withoutLineFeeds = ReplaceAllUText(text.AsUText(), UText("\n"), UText(""));
  MakeStringValue(result, ReplaceAllUText(withoutLineFeeds.AsUText(), UText("\t"), UText("")).AsUText());
  return 1;
}

// Column types ---------------------------------------------------------------------------

sqlite_column_type TypeOfColumn(sqlite3_stmt* statement, int column) {
  const std::int32_t storageClass = SQLiteStatement::ColumnType(statement, column);
  return {storageClass, SQLiteStatement::ColumnName(statement, column)};
}

// From the table's first row; the null class for every column of an empty table.
int ColumnTypeAt(void* result, void* index, void* directObject, void*, void*) {
  const auto& table = ValueOf<sqlite_table>(directObject);
  const std::int32_t i = SQLiteColumnIndex(ValueOf<std::int64_t>(index));
  const auto query = Query(table.database, "SELECT *" + FromTable(table));
  sqlite3_stmt* statement = query->statement.Handle();
  std::string name = SQLiteStatement::ColumnName(statement, i);
  return PutSQLiteValue(result, sqlite_column_type{SQLiteStatement::ColumnType(statement, i), std::move(name)});
}

int ColumnTypeNamed(void* result, void* expression, void* directObject, void*, void*) {
  const auto& table = ValueOf<sqlite_table>(directObject);
  std::string text = StringValueBytes(expression).ToStdString();
  const auto query = Query(table.database, "SELECT " + text + FromTable(table));
  if (query->run.lastResult == SQLiteStatement::Done) return 0;
  return PutSQLiteValue(result,
                        sqlite_column_type{SQLiteStatement::ColumnType(query->statement.Handle(), 0), std::move(text)});
}

// The state of "column types": the query standing on the table's second row (so a table of one
// row, like an empty one, gives the null class), the next column and the column count.
struct ColumnTypesState {
  std::shared_ptr<SQLiteInspectedStatement> query;
  std::int32_t next = 0;
  std::int32_t count = 0;
};

void ConstructColumnTypes(void* state) { new (state) ColumnTypesState(); }
void DestroyColumnTypes(void* state) { static_cast<ColumnTypesState*>(state)->~ColumnTypesState(); }

int NextColumnType(void* result, void*, void*, void* state, void*) {
  auto& columns = *static_cast<ColumnTypesState*>(state);
  if (!columns.query || columns.next == columns.count) {
    columns.query.reset();
    return 0;
  }
  return PutSQLiteValue(result, TypeOfColumn(columns.query->statement.Handle(), columns.next++));
}

int FirstColumnType(void* result, void* index, void* directObject, void* state, void* data) {
  auto& columns = *static_cast<ColumnTypesState*>(state);
  const auto& table = ValueOf<sqlite_table>(directObject);
  columns = ColumnTypesState{};
  columns.query = Query(table.database, "SELECT *" + FromTable(table));
  if (columns.query->run.lastResult == SQLiteStatement::Row) SQLiteStatement::Step(columns.query->run);
  columns.count = SQLiteStatement::ColumnCount(columns.query->statement.Handle());
  return NextColumnType(result, index, directObject, state, data);
}

struct SQLiteTableInspectors {
  StaticRegistrations<1, 10> r;
  SQLiteTableInspectors() {
    const char* database = "sqlite database";
    const char* table = "sqlite table";
    const char* type = "sqlite column type";

    r.Type(table, sizeof(sqlite_table), nullptr, nullptr, DestroySQLiteValue<sqlite_table>);
    // What reads a database is never cached: the file changes under the evaluation.
    r.Property("table", "tables", "string", database, table, TableNamed, nullptr, nullptr);
    r.PluralProperty("table", "tables", "", database, table, sizeof(ListState), FirstTable, NextTable, ConstructList,
                     DestroyList);
    r.Property("name", "names", "", table, "string", TableName);
    r.Property("schema", "schemas", "", table, "string", Schema, nullptr, nullptr);
    r.PluralProperty("index", "indices", "", table, "string", sizeof(ListState), FirstIndex, NextIndex, ConstructList,
                     DestroyList);
    r.Property("column type", "column types", "integer", table, type, ColumnTypeAt, nullptr, nullptr);
    r.Property("column type", "column types", "string", table, type, ColumnTypeNamed, nullptr, nullptr);
    r.PluralProperty("column type", "column types", "", table, type, sizeof(ColumnTypesState), FirstColumnType,
                     NextColumnType, ConstructColumnTypes, DestroyColumnTypes);
    r.Cast("string", table, "string", TableText);
  }
};

const SQLiteTableInspectors sqliteTableInspectors;

}  // namespace
