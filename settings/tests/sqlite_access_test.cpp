#include "settings/sqlite_access.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/files/file_location.h"
#include "settings/tests/sqlite_test_support.h"
#include "testsupport/peer.h"
#include "testsupport/small_disk.h"

namespace {

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const SQLite::Error& e) {
    return e.GetMessage().ToStdString();
  }
  return "(no error)";
}

std::int64_t FirstInteger(sqlite3* handle, const char* sql) {
  SQLiteStatement statement = SQLiteDatabase::Prepare(handle, sql);
  SQLiteRun run(statement.Handle());
  EXPECT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Row) << sql;
  return SQLiteStatement::ColumnInt64(run.statement, 0);
}

class SQLiteAccess : public ::testing::Test {
 protected:
  TestFolder folder;
  std::string path = folder.At("/test.db");
};

}  // namespace

TEST_F(SQLiteAccess, CheckRaisesEveryCodeButZeroWithBothParts) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  EXPECT_NO_THROW(SQLiteDatabase::Check(SQLITE_OK, db.Handle()));
  struct Case {
    int code;
    const char* part;
  } cases[] = {{SQLITE_ROW, " (SQLite error 0-100)"},
               {SQLITE_DONE, " (SQLite error 0-101)"},
               {SQLITE_BUSY, " (SQLite error 0-5)"},
               {SQLITE_BUSY_SNAPSHOT, " (SQLite error 2-5)"},
               {SQLITE_IOERR_SHORT_READ, " (SQLite error 2-10)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { SQLiteDatabase::Check(c.code, db.Handle()); }), "not an error" + std::string(c.part));
  }
  // The message is the connection's current one.
  EXPECT_EQ(MessageOf([&] { SQLiteDatabase::Exec(db.Handle(), "select * from missing"); }),
            "no such table: missing (SQLite error 0-1)");
}

TEST_F(SQLiteAccess, ReadOnlyOpenOfAMissingFileFailsAndCreatesNothing) {
  EXPECT_EQ(MessageOf([&] { SQLiteDatabase::OpenReadOnly(path.c_str()); }),
            "unable to open database file (SQLite error 0-14)");
  EXPECT_FALSE(std::filesystem::exists(path));
  SQLiteDatabase created = SQLiteDatabase::Open(path.c_str());
  EXPECT_TRUE(created);
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A FIFO at a database's name is no database: neither open waits for a writer to come, and
// each fails as a file that cannot be opened.
TEST_F(SQLiteAccess, AnOpenOfAFifoFailsAtOnceRatherThanWaitForAWriter) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (const bool readOnly : {true, false}) {
    auto opened = std::async(std::launch::async, [&] {
      return MessageOf([&] {
        if (readOnly)
          SQLiteDatabase::OpenReadOnly(path.c_str());
        else
          SQLiteDatabase::Exec(SQLiteDatabase::Open(path.c_str()).Handle(), "select count(*) from sqlite_schema");
      });
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << (readOnly ? "the read-only" : "the read-write") << " open waits on the FIFO";
      // A writer lets the waiting open go on, so that the test can end.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      opened.wait();
      if (writer >= 0) ::close(writer);
      continue;
    }
    EXPECT_EQ(opened.get(), "unable to open database file (SQLite error 0-14)") << readOnly;
  }
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(SQLiteAccess, WritesOnAReadOnlyConnectionFailWithTheReadOnlyCode) {
  MakeDatabase(path, "create table t(a);");
  SQLiteDatabase db = OpenSQLiteDatabaseForLocation(FileLocation(path), 0, 1);
  EXPECT_EQ(MessageOf([&] { SQLiteDatabase::Exec(db.Handle(), "insert into t values(1)"); }),
            "attempt to write a readonly database (SQLite error 0-8)");
  EXPECT_EQ(QueryDatabase(path, "select count(*) from t"), "0");
}

TEST_F(SQLiteAccess, BusyTimeOutIsMicrosecondsTruncatedToMilliseconds) {
  struct Case {
    std::int64_t microseconds;
    std::int64_t milliseconds;
  } cases[] = {
      {1999, 1}, {999, 0}, {2500000, 2500}, {-5000, 0}, {std::numeric_limits<std::int64_t>::max(), 2147483647}};
  for (const Case& c : cases) {
    SQLiteDatabase db = OpenSQLiteDatabaseForLocation(FileLocation(path), c.microseconds, 0);
    EXPECT_EQ(FirstInteger(db.Handle(), "pragma busy_timeout"), c.milliseconds) << c.microseconds;
  }
}

TEST_F(SQLiteAccess, ATextWithoutAStatementPreparesToNullAndStepsToMisuse) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  for (const char* sql : {"", "   ", "-- only a comment", "/* c */"}) {
    SQLiteStatement statement = SQLiteDatabase::Prepare(db.Handle(), sql);
    EXPECT_FALSE(statement) << sql;
    SQLiteRun run(statement.Handle());
    const std::string message = MessageOf([&] { SQLiteStatement::Step(run); });
    EXPECT_NE(message.find(" (SQLite error 0-21)"), std::string::npos) << message;
    EXPECT_EQ(run.lastResult, SQLITE_MISUSE);
  }
}

TEST_F(SQLiteAccess, PrepareCompilesTheFirstStatementAndExecRunsThemAll) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  {
    SQLiteStatement first = SQLiteDatabase::Prepare(db.Handle(), "create table a(x); create table b(y);");
    SQLiteRun run(first.Handle());
    EXPECT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Done);
  }
  EXPECT_EQ(QueryDatabase(path, "select group_concat(name) from sqlite_master"), "a");
  SQLiteDatabase::Exec(db.Handle(), "create table c(z); insert into c values(1); insert into c values(2);");
  EXPECT_EQ(FirstInteger(db.Handle(), "select count(*) from c"), 2);
  EXPECT_EQ(SQLiteDatabase::LastInsertRowId(db.Handle()), 2);
  EXPECT_EQ(SQLiteDatabase::Changes(db.Handle()), 1);
}

TEST_F(SQLiteAccess, ACallbackThatStopsFailsExecWithTheAbortCode) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  SQLiteDatabase::Exec(db.Handle(), "create table t(a); insert into t values(1),(2),(3);");
  int rows = 0;
  const auto stopAtOnce = [](void* count, int, char**, char**) {
    ++*static_cast<int*>(count);
    return 1;
  };
  EXPECT_EQ(MessageOf([&] { SQLiteDatabase::Exec(db.Handle(), "select a from t", stopAtOnce, &rows); }),
            "query aborted (SQLite error 0-4)");
  EXPECT_EQ(rows, 1);
}

TEST_F(SQLiteAccess, RunsStepRestartAndLeaveAFailedStepsCode) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  SQLiteDatabase::Exec(db.Handle(), "create table t(a unique); insert into t values(1),(2);");
  SQLiteStatement select = SQLiteDatabase::Prepare(db.Handle(), "select a from t order by a");
  {
    SQLiteRun run(select.Handle());
    EXPECT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Row);
    EXPECT_EQ(SQLiteStatement::ColumnInt(run.statement, 0), 1);
    EXPECT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Row);
    EXPECT_EQ(SQLiteStatement::Restart(run), SQLiteStatement::Row);
    EXPECT_EQ(SQLiteStatement::ColumnInt(run.statement, 0), 1);
  }
  // Ending the run reset the statement: a new run starts again at the first row.
  SQLiteRun again(select.Handle());
  EXPECT_EQ(SQLiteStatement::Step(again), SQLiteStatement::Row);
  EXPECT_EQ(SQLiteStatement::ColumnInt(again.statement, 0), 1);

  SQLiteStatement insert = SQLiteDatabase::Prepare(db.Handle(), "insert into t values(1)");
  SQLiteRun failing(insert.Handle());
  EXPECT_EQ(MessageOf([&] { SQLiteStatement::Step(failing); }), "UNIQUE constraint failed: t.a (SQLite error 8-19)");
  EXPECT_EQ(failing.lastResult, SQLITE_CONSTRAINT_UNIQUE);
}

TEST_F(SQLiteAccess, ColumnsReadTheirStorageClassesAndAMissingNameIsCodeSeven) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  SQLiteStatement statement =
      SQLiteDatabase::Prepare(db.Handle(), "select 4294967297 as i, 1.5 as f, 'tx' as t, x'00ff' as b, null as n");
  SQLiteRun run(statement.Handle());
  ASSERT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Row);
  sqlite3_stmt* s = run.statement;
  EXPECT_EQ(SQLiteStatement::ColumnCount(s), 5);
  const std::vector<std::int32_t> classes = {1, 2, 3, 4, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SQLiteStatement::ColumnType(s, i), classes[i]);
  EXPECT_EQ(SQLiteStatement::ColumnName(s, 2), "t");
  EXPECT_EQ(SQLiteStatement::ColumnInt64(s, 0), 4294967297LL);
  EXPECT_EQ(SQLiteStatement::ColumnInt(s, 0), 1);
  EXPECT_EQ(SQLiteStatement::ColumnDouble(s, 1), 1.5);
  EXPECT_STREQ(SQLiteStatement::ColumnText(s, 2), "tx");
  EXPECT_EQ(SQLiteStatement::ColumnBlob(s, 3).ToStdString(), std::string("\x00\xff", 2));
  EXPECT_EQ(SQLiteStatement::ColumnText(s, 4), nullptr);
  for (int column : {5, -1}) {
    const std::string message = MessageOf([&] { SQLiteStatement::ColumnName(s, column); });
    EXPECT_NE(message.find(" (SQLite error 0-7)"), std::string::npos) << message;
  }
}

TEST_F(SQLiteAccess, BindingsKeepTheirValuesAndAnEmptyRangeWithAStartIsABlob) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  SQLiteStatement statement = SQLiteDatabase::Prepare(
      db.Handle(), "select typeof(?1), ?2, ?3, typeof(?4), ?5, typeof(?6), typeof(?7), length(?7)");
  sqlite3_stmt* s = statement.Handle();
  const char empty[1] = {0};
  SQLiteStatement::BindInt(s, 1, 7);
  SQLiteStatement::BindInt64(s, 2, -9000000000LL);
  SQLiteStatement::BindDouble(s, 3, 0.25);
  SQLiteStatement::BindNull(s, 4);
  SQLiteStatement::BindText(s, 5, "a,b", 3, SQLiteStatement::Transient());
  SQLiteStatement::BindBytes(s, 6, UText(), SQLiteStatement::Transient());
  SQLiteStatement::BindBytes(s, 7, UText(empty, empty), SQLiteStatement::Transient());
  EXPECT_NE(MessageOf([&] { SQLiteStatement::BindInt(s, 9, 1); }).find("(SQLite error 0-25)"), std::string::npos);
  SQLiteRun run(s);
  ASSERT_EQ(SQLiteStatement::Step(run), SQLiteStatement::Row);
  EXPECT_STREQ(SQLiteStatement::ColumnText(s, 0), "integer");
  EXPECT_EQ(SQLiteStatement::ColumnInt64(s, 1), -9000000000LL);
  EXPECT_EQ(SQLiteStatement::ColumnDouble(s, 2), 0.25);
  EXPECT_STREQ(SQLiteStatement::ColumnText(s, 3), "null");
  EXPECT_STREQ(SQLiteStatement::ColumnText(s, 4), "a,b");
  EXPECT_STREQ(SQLiteStatement::ColumnText(s, 5), "null");
  EXPECT_STREQ(SQLiteStatement::ColumnText(s, 6), "blob");
  EXPECT_EQ(SQLiteStatement::ColumnInt(s, 7), 0);
}

TEST_F(SQLiteAccess, SchemaTextListsTablesByNameThenIndices) {
  MakeDatabase(path, "create table b(y);\ncreate table a(x);\ncreate index ia on a(x);");
  SQLiteDatabase db = SQLiteDatabase::OpenReadOnly(path.c_str());
  EXPECT_EQ(SQLiteDatabase::SchemaText(db.Handle()), "CREATE TABLE a(x);CREATE TABLE b(y);CREATE INDEX ia on a(x);");
  const std::string empty = folder.At("/empty.db");
  SQLiteDatabase none = SQLiteDatabase::Open(empty.c_str());
  EXPECT_EQ(SQLiteDatabase::SchemaText(none.Handle()), "");
}

TEST_F(SQLiteAccess, ClosingRefusesAConnectionWithStatementsAndNullHandlesAreNothing) {
  EXPECT_NO_THROW(SQLiteDatabase::Close(nullptr));
  EXPECT_NO_THROW(SQLiteStatement::Finalize(nullptr));
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  SQLiteStatement statement = SQLiteDatabase::Prepare(db.Handle(), "select 1");
  EXPECT_NE(MessageOf([&] { db.Close(); }).find("(SQLite error 0-5)"), std::string::npos);
  EXPECT_TRUE(db);
  // The holder outliving its statement is closed once the statement is gone.
}

TEST_F(SQLiteAccess, ADestroyedActiveTransactionRollsBack) {
  SQLiteDatabase db = SQLiteDatabase::Open(path.c_str());
  SQLiteDatabase::Exec(db.Handle(), "create table t(a)");
  {
    SQLiteTransaction transaction(db.Handle());
    SQLiteDatabase::Exec(db.Handle(), "insert into t values(1)");
    EXPECT_TRUE(transaction.Active());
  }
  EXPECT_EQ(FirstInteger(db.Handle(), "select count(*) from t"), 0);
  {
    SQLiteTransaction transaction(db.Handle(), SQLiteTransaction::Kind::Immediate);
    SQLiteDatabase::Exec(db.Handle(), "insert into t values(2)");
    transaction.Commit();
    EXPECT_FALSE(transaction.Active());
  }
  EXPECT_EQ(QueryDatabase(path, "select a from t"), "2");
  // A begin inside a transaction fails out of the constructor.
  SQLiteTransaction outer(db.Handle());
  EXPECT_NE(MessageOf([&] { SQLiteTransaction inner(db.Handle()); }).find("within a transaction"), std::string::npos);
}

namespace {

// A reader holding a shared lock keeps the writer's commit busy until the pause the test
// chooses; the pauses are recorded instead of slept.
struct BusyCommit {
  static inline std::vector<unsigned> pauses;
  static inline std::size_t releaseAfter = 0;
  static inline SQLiteRun* reader = nullptr;
  static void Sleep(unsigned milliseconds) {
    pauses.push_back(milliseconds);
    if (pauses.size() == releaseAfter) sqlite3_reset(reader->statement);
  }
};

}  // namespace

TEST_F(SQLiteAccess, CommitWithRetryPausesWithDoublingWaitsWhileBusy) {
  SQLiteDatabase writer = OpenSQLiteDatabaseForLocation(FileLocation(path), 0, 0);
  SQLiteDatabase::Exec(writer.Handle(), "create table t(a); insert into t values(1);");
  SQLiteDatabase reading = OpenSQLiteDatabaseForLocation(FileLocation(path), 0, 1);
  SQLiteStatement select = SQLiteDatabase::Prepare(reading.Handle(), "select a from t");

  struct Case {
    std::size_t releaseAfter;
    std::vector<unsigned> pauses;
    bool committed;
  } cases[] = {{2, {40, 80}, true}, {0, {40, 80, 160, 320, 640, 1280, 2560, 5120}, false}};
  for (const Case& c : cases) {
    SQLiteRun reader(select.Handle());
    ASSERT_EQ(SQLiteStatement::Step(reader), SQLiteStatement::Row);
    BusyCommit::pauses.clear();
    BusyCommit::releaseAfter = c.releaseAfter;
    BusyCommit::reader = &reader;
    SQLiteTransaction transaction(writer.Handle());
    SQLiteDatabase::Exec(writer.Handle(), "insert into t values(2)");
    const std::string message = MessageOf([&] { transaction.CommitWithRetry(BusyCommit::Sleep); });
    EXPECT_EQ(BusyCommit::pauses, c.pauses);
    EXPECT_EQ(transaction.Active(), !c.committed);
    EXPECT_EQ(message, c.committed ? "(no error)" : "database is locked (SQLite error 0-5)");
  }
  EXPECT_EQ(QueryDatabase(path, "select count(*) from t"), "2");
}

// A disk with no room fails the commit the same way however long one waits: it is raised at
// once, without a pause, and the transaction stays active for its roll-back.
TEST_F(SQLiteAccess, CommitWithRetryGivesUpAtOnceWhenTheDiskIsFull) {
  const std::string small = folder.At("/small");
  std::filesystem::create_directories(small);
  ASSERT_EQ(TestPeer::MountSmallDisk(small, 256u << 10), "");
  const std::string full = small + "/full.db";
  {
    SQLiteDatabase db = OpenSQLiteDatabaseForLocation(FileLocation(full), 0, 0);
    // The changed pages stay in memory until the commit writes them.
    SQLiteDatabase::Exec(db.Handle(), "pragma cache_size = -16384; create table t(a)");
    SQLiteTransaction transaction(db.Handle());
    SQLiteDatabase::Exec(db.Handle(), "insert into t values(randomblob(1048576))");
    BusyCommit::pauses.clear();
    const std::string message = MessageOf([&] { transaction.CommitWithRetry(BusyCommit::Sleep); });
    EXPECT_EQ(message, "database or disk is full (SQLite error 0-13)");
    EXPECT_TRUE(BusyCommit::pauses.empty());
    EXPECT_TRUE(transaction.Active());
  }
  EXPECT_EQ(QueryDatabase(full, "select count(*) from t"), "0");
  ::umount2(small.c_str(), MNT_DETACH);
}

namespace {

// The write-ahead log's index beside a database: its bytes and modification time.
std::string IndexFacts(const std::string& database) {
  struct stat status {};
  if (::stat((database + "-shm").c_str(), &status) != 0) return "none";
  return std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec) + " " + TestPeer::Run("sha256sum < '" + database + "-shm'");
}

}  // namespace

// A reader of a database in WAL mode sees what was committed, the rows still in the log among
// them, and leaves the log's index as it found it: when the writer has gone (the agent stopped,
// its index kept) and while a writer in another process holds it open. Names that mean
// something in a URI are taken as they are.
TEST_F(SQLiteAccess, ReadOnlyOpenLeavesTheLogIndexAsItFoundIt) {
  for (const std::string name : {"/plain.db", "/with ?query#and%25.db"}) {
    const std::string database = folder.At(name);
    {
      SQLiteDatabase writer = OpenSQLiteDatabaseForLocation(FileLocation(database), 0, 0);
      int keep = 1;
      sqlite3_file_control(writer.Handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
      SQLiteDatabase::Exec(writer.Handle(), "pragma journal_mode=WAL; create table t(a); insert into t values(1);");
    }
    const std::string left = IndexFacts(database);
    ASSERT_NE(left, "none") << name;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      SQLiteDatabase reader = OpenSQLiteDatabaseForLocation(FileLocation(database), 0, 1);
      EXPECT_EQ(FirstInteger(reader.Handle(), "select count(*) from t"), 1) << name;
      EXPECT_NE(sqlite3_db_readonly(reader.Handle(), "main"), 0) << name;
    }
    EXPECT_EQ(IndexFacts(database), left) << name;

    // Another process adds a row that stays in the log, and waits until it is let go.
    const std::string ready = folder.At("/ready"), done = folder.At("/done");
    std::filesystem::remove(ready);
    std::filesystem::remove(done);
    const std::string writer = "import sqlite3, os, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1]); c.execute('pragma wal_autocheckpoint=0')\n"
                               "c.execute('insert into t values(2)'); c.commit(); open(sys.argv[2], 'w').close()\n"
                               "end = time.time() + 30\n"
                               "while not os.path.exists(sys.argv[3]) and time.time() < end: time.sleep(0.01)\n";
    std::ofstream(folder.At("/writer.py")) << writer;
    const std::string command = "python3 '" + folder.At("/writer.py") + "' '" + database + "' '" + ready + "' '" + done +
                                "' >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(ready)) << name;
    const std::string held = IndexFacts(database);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      SQLiteDatabase reader = OpenSQLiteDatabaseForLocation(FileLocation(database), 0, 1);
      EXPECT_EQ(FirstInteger(reader.Handle(), "select count(*) from t"), 2) << name;
    }
    EXPECT_EQ(IndexFacts(database), held) << name;
    std::ofstream(done).close();
  }
}
