// The "sqlite" inspectors over fixture databases that the sqlite3 program writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <new>

#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/sqlite_inspector_values.h"
#include "settings/tests/sqlite_test_support.h"

namespace {


constexpr char kFixture[] = R"(
create table t(i integer, s text, n);
insert into t values(4294967297, 'a,b', NULL);
create table b(x);
create table a(y primary key, z unique);
create index ia on a(z, y);
create table "we""ird; na me"(c);
insert into "we""ird; na me" values('quoted');
create table mixed(v, w);
insert into mixed values(1.5, x'00ff');
insert into mixed values('text', 2);
create table one(k, l);
insert into one values(5, 'x');
create table empty(p, q);
create table spread(
	first int,
	second text  
);
create view v as select 1;
)";

class SQLiteInspectors : public ::testing::Test {
 protected:
  void SetUp() override { MakeDatabase(path, kFixture); }

  std::string Db() const { return "sqlite database of file \"" + path + "\""; }
  std::string Table(const std::string& name) const { return "table \"" + name + "\" of " + Db(); }
  std::string Rows(const std::string& sql) const { return "rows of statement \"" + sql + "\" of " + Db(); }

  void Check(const std::vector<AnswerCase>& cases) {
    CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
    for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }

  TestFolder folder;
  std::string path = folder.At("/fixture.db");
};

}  // namespace

TEST_F(SQLiteInspectors, DatabasesOpenReadOnlyAndNeverCreateAFile) {
  const std::string missing = folder.At("/missing.db");
  Check({
      {Db() + " as string", "string: sqlite database: " + path},
      {"encoding of " + Db(), "string: UTF-8"},
      // A missing file is no "file"; a file that vanishes before it is opened is SQLite's code 14.
      {"sqlite database of file \"" + missing + "\"", "Error: ArgumentDoesNotExist"},
      {"statement \"insert into t values(1, 2, 3)\" of " + Db(),
       "Error: attempt to write a readonly database (SQLite error 0-8)"},
      {"statement \"select missing from nowhere\" of " + Db(), "Error: no such table: nowhere (SQLite error 0-1)"},
  });
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_THROW(SQLiteInspectedDatabase{FileLocation(missing)}, SQLite::Error);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(QueryDatabase(path, "select count(*) from t"), "1");
  // A database attached by the expression's own SQL is read-only too, and never created.
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  EXPECT_EQ(Evaluate(*guard, "exists statement \"attach database '" + missing + "' as n\" of " + Db()),
            "Error: unable to open database: " + missing + " (SQLite error 0-14)");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SQLiteInspectors, SqliteVersionIsTheLibrarysOwn) {
  const std::string cli = TestPeer::Run("sqlite3 --version");
  const std::string version = cli.substr(0, cli.find(' '));
  Check({{"sqlite version", "version: " + version}, {"sqlite version = \"" + version + "\"", "boolean: True"}});
}

TEST_F(SQLiteInspectors, RowsReadAsCommaSeparatedLines) {
  Check({
      {Rows("select * from t") + " as string", "string: 4294967297,\"a,b\",NULL"},
      {Rows("select * from mixed") + " as string", "string: 1.500,Blob; text,2"},
      {"number of " + Rows("select * from empty"), "integer: 0"},
      // Every iteration starts again from the first row.
      {"(number of rows of it, concatenation \"|\" of ((it as string) of rows of it)) of statement \"select * from "
       "mixed\" of " +
           Db(),
       "( integer, string ): 2, ( 1.500,Blob|text,2 )"},
      {"number of " + Rows("select 1 union all select 2 union all select 3"), "integer: 3"},
  });
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  const std::string twice = Rows("select v from mixed") + " as string";
  EXPECT_EQ(Evaluate(*guard, twice), "string: 1.500; text");
  EXPECT_EQ(Evaluate(*guard, twice), "string: 1.500; text");
}

TEST_F(SQLiteInspectors, ColumnsByIndexAndByName) {
  const std::string row = "row of statement \"select * from t\" of " + Db();
  Check({
      // The column's string keeps all 64 bits of an integer.
      {"column 0 of " + row + " as string", "string: 4294967297"},
      {"name of column 1 of " + row, "string: s"},
      {"column \"s\" of " + row + " as string", "string: a,b"},
      {"column \"n\" of " + row + " as string", "string: NULL"},
      {"type of column \"n\" of " + row + " as string", "string: n: SQLITE_NULL"},
      {"exists column \"S\" of " + row, "boolean: False"},
      {"exists column 4294967296 of " + row, "boolean: False"},
      {"column 0 of row of statement \"select x'0102'\" of " + Db() + " as string", "string: BLOB"},
      {"column 0 of row of statement \"select 1.5\" of " + Db() + " as string", "string: 1.500"},
      {"column \"x\" of row of statement \"select 1 as x, 2 as x\" of " + Db() + " as string", "string: 1"},
  });
}

TEST_F(SQLiteInspectors, ColumnTypesNameTheStorageClasses) {
  const std::string row = "row of statement \"select 1, 2.5, 'a', x'00', null\" of " + Db();
  std::vector<AnswerCase> cases;
  const char* names[] = {"SQLITE_INTEGER", "SQLITE_FLOAT", "SQLITE_TEXT", "SQLITE_BLOB", "SQLITE_NULL"};
  const char* tests[] = {"integer", "float", "text", "blob", "null"};
  for (int i = 0; i < 5; ++i) {
    const std::string type = "type of column " + std::to_string(i) + " of " + row;
    cases.push_back({"type of " + type, std::string("string: ") + names[i]});
    for (int j = 0; j < 5; ++j)
      cases.push_back({std::string(tests[j]) + " of " + type, i == j ? "boolean: True" : "boolean: False"});
  }
  cases.push_back({"name of type of column 2 of " + row, "string: 'a'"});
  Check(cases);
}

TEST_F(SQLiteInspectors, TablesAreListedInNameOrderAndFoundByAnySchemaName) {
  Check({
      {"names of tables of " + Db(), "string: a; b; empty; mixed; one; spread; t; we\"ird; na me"},
      {"name of " + Table("b"), "string: b"},
      {Table("b") + " as string", "string: b"},
      {"exists " + Table("nothing"), "boolean: False"},
      {"exists " + Table(""), "boolean: False"},
      // An index is a schema object too; it has no table schema.
      {"schema of " + Table("ia"), "string: "},
      {"indices of " + Table("a"), "string: sqlite_autoindex_a_1; sqlite_autoindex_a_2; ia"},
      {"number of indices of " + Table("b"), "integer: 0"},
      {"schema of " + Table("spread"), "string: CREATE TABLE spread(first int,second text  )"},
  });
  const std::string empty = folder.At("/empty.db");
  MakeDatabase(empty, "pragma user_version = 1;");
  Check({{"number of tables of sqlite database of file \"" + empty + "\"", "integer: 0"}});
}

TEST_F(SQLiteInspectors, NamesFromTheFileAreQuotedNeverRun) {
  const std::string weird = "table \"we%22ird; na me\" of " + Db();
  Check({
      {"schema of " + weird, "string: CREATE TABLE \"we\"\"ird; na me\"(c)"},
      {"column types of " + weird + " as string", "string: c: SQLITE_NULL"},
      {"column type 0 of " + weird + " as string", "string: c: SQLITE_TEXT"},
      {"column types of tables whose (name of it contains \";\") of " + Db() + " as string", "string: c: SQLITE_NULL"},
      {"column type \"upper(c)\" of " + weird + " as string", "string: upper(c): SQLITE_TEXT"},
  });
  // A name that would end the statement and start another is only an identifier.
  MakeDatabase(path, "create table \"x; drop table t; --\"(a);");
  Check({{"column types of table \"x; drop table t; --\" of " + Db() + " as string", "string: a: SQLITE_NULL"}});
  EXPECT_EQ(QueryDatabase(path, "select count(*) from t"), "1");
}

TEST_F(SQLiteInspectors, ColumnTypesReadTheFirstOrTheSecondRow) {
  Check({
      {"column type 0 of " + Table("one") + " as string", "string: k: SQLITE_INTEGER"},
      {"column types of " + Table("one") + " as string", "string: k: SQLITE_NULL; l: SQLITE_NULL"},
      {"column types of " + Table("mixed") + " as string", "string: v: SQLITE_TEXT; w: SQLITE_INTEGER"},
      {"column type 1 of " + Table("mixed") + " as string", "string: w: SQLITE_BLOB"},
      {"column type \"w\" of " + Table("mixed") + " as string", "string: w: SQLITE_BLOB"},
      {"column type 1 of " + Table("empty") + " as string", "string: q: SQLITE_NULL"},
      {"exists column type 4294967296 of " + Table("empty"), "boolean: False"},
      {"exists column type \"p\" of " + Table("empty"), "boolean: False"},
      {"column type \"missing\" of " + Table("one"), "Error: no such column: missing (SQLite error 0-1)"},
      {"column types of " + Table("ia"), "Error: no such table: ia (SQLite error 0-1)"},
  });
}

// A column that the statement does not have is SQLite's code 7, with whatever message the
// connection holds at that moment.
TEST_F(SQLiteInspectors, AMissingColumnIsCodeSeven) {
  const std::string row = "row of statement \"select * from t\" of " + Db();
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const std::string& text : {"column 3 of " + row, "column (-1) of " + row,
                                  "column 1 of row of statement \"select x'0102'\" of " + Db() + " as string",
                                  "column type 2 of " + Table("empty")}) {
    const std::string answer = Evaluate(*guard, text);
    EXPECT_EQ(answer.rfind("Error: "), 0u) << text;
    EXPECT_NE(answer.find(" (SQLite error 0-7)"), std::string::npos) << text << ": " << answer;
  }
}

// Only statements that SQLite itself counts as read-only run: one that would write a temporary
// table or a file of its own fails with SQLite's read-only failure before its first step, while
// every reading statement, attaching included, runs as before.
TEST_F(SQLiteInspectors, StatementsThatWouldWriteAnywhereAreRefusedBeforeTheyRun) {
  const std::string copy = folder.At("/copy.db");
  struct Case {
    std::string sql;
    bool reads;
  };
  const Case cases[] = {
      {"vacuum into '" + copy + "'", false},
      {"create temp table scratch(a)", false},
      {"create temp view seen as select 1", false},
      {"select count(*) from t", true},
      {"pragma encoding", true},
      {"attach database '" + path + "' as again", true},
  };
  // SQLite's own verdict, on a connection of the test's own that never steps the statements.
  SQLiteDatabase oracle = SQLiteDatabase::OpenReadOnly(path.c_str());
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const Case& c : cases) {
    SQLiteStatement statement = SQLiteDatabase::Prepare(oracle.Handle(), c.sql.c_str());
    ASSERT_EQ(sqlite3_stmt_readonly(statement.Handle()) != 0, c.reads) << c.sql;
    EXPECT_EQ(Evaluate(*guard, "exists statement \"" + c.sql + "\" of " + Db()),
              c.reads ? "boolean: True" : "Error: attempt to write a readonly database (SQLite error 0-8)")
        << c.sql;
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// The file and its schema come from outside: writes to the schema through SQL and functions
// that the schema itself would run are off on every inspected connection.
TEST_F(SQLiteInspectors, TheFilesSchemaIsNotTrusted) {
  SQLiteInspectedDatabase database{FileLocation(path)};
  int defensive = -1;
  int trusted = -1;
  sqlite3_db_config(database.Handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  sqlite3_db_config(database.Handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  EXPECT_EQ(defensive, 1);
  EXPECT_EQ(trusted, 0);
}

namespace {

// An evaluation host whose interrupter lets a number of checks pass, then interrupts.
class LimitedHost : public InspectorContext, public InspectorInterrupter {
 public:
  explicit LimitedHost(int allowed) : allowed_(allowed) {}
  bool MayContinue() override { return ++checks <= allowed_; }
  void RestartTiming() override { throw InspectorInterruption(); }
  int checks = 0;

 private:
  int allowed_;
};

}  // namespace

// The interrupter is the only bound on what an expression makes SQLite do: a long query ends
// as SQLite's interrupt, a lock held too long as SQLite's busy failure.
TEST_F(SQLiteInspectors, TheInterrupterEndsLongQueriesAndWaitsForLocks) {
  {
    LimitedHost host(50);
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    EXPECT_EQ(Evaluate(*guard,
                       "statement \"with recursive c(x) as (select 1 union all select x + 1 from c) "
                       "select count(*) from c\" of " +
                           Db()),
              "Error: interrupted (SQLite error 0-9)");
    EXPECT_EQ(host.checks, 51);
  }
  SQLiteDatabase holder = SQLiteDatabase::Open(path.c_str());
  SQLiteDatabase::Exec(holder.Handle(), "begin exclusive transaction");
  LimitedHost host(1000);
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "names of tables of " + Db()), "Error: database is locked (SQLite error 0-5)");
  EXPECT_GE(host.checks, 1000);
  SQLiteDatabase::Exec(holder.Handle(), "rollback transaction");
}
