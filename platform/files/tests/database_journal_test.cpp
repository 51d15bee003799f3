// Whether a journal beside a database was written for it, over journals that SQLite itself left
// (a writer killed in its transaction, through Python's sqlite3): a database's own hot journal
// and write-ahead log are its own, whatever they hold; one of another database, of another page
// size, or of the other journal mode is not; a journal SQLite would not play back never is.
#include "platform/files/database_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/tests/test_root.h"
#include "testsupport/peer.h"

namespace {

namespace fs = std::filesystem;

// Runs `statements` (one Python line each, `c` the connection) on the database at `path` in
// `mode`, then ends the process without closing it, as a kill in the middle of the work would:
// what SQLite had written of its journal stays.
void KilledWriter(const std::string& path, const std::string& mode, const std::vector<std::string>& statements,
                  int pageSize = 4096) {
  std::string program = "import os, sqlite3\nc = sqlite3.connect('" + path + "', isolation_level=None)\n" +
                        "c.execute('pragma page_size=" + std::to_string(pageSize) + "')\n" +
                        "c.execute('pragma journal_mode=" + mode + "')\n";
  for (const std::string& statement : statements) program += statement + "\n";
  program += "os._exit(0)\n";
  int status = -1;
  const std::string output = TestPeer::Run("python3 -c \"" + program + "\" 2>&1", &status);
  ASSERT_EQ(status, 0) << output;
}

const std::vector<std::string> kRows = {
    "c.execute('create table t (x)')",
    "for n in range(30): c.execute('insert into t values (?)', (os.urandom(600),))",
};
// A transaction that changes page 1 and spills pages to the file before it is killed.
const std::vector<std::string> kUnfinishedWithPageOne = {
    "c.execute('pragma cache_size=2')", "c.execute('begin')", "c.execute('create table u (y)')",
    "c.execute('update t set x = zeroblob(600)')"};
const std::vector<std::string> kUnfinished = {"c.execute('pragma cache_size=2')", "c.execute('begin')",
                                              "c.execute('update t set x = zeroblob(600)')"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DatabaseJournal : public FileTests::ScratchTest {
 protected:
  bool Foreign(const std::string& journal, JournalKind kind) {
    return IsForeignJournal(At("own.db"), At("own.db" + journal), kind);
  }
  // The journal another database's writer left, put at the name of own.db's.
  void Planted(const std::string& journal) {
    fs::copy_file(Path("other.db" + journal), Path("own.db" + journal), fs::copy_options::overwrite_existing);
  }
  // A database with a history of its own: its change counter is past the other's.
  void OwnDatabase(const std::string& mode) {
    std::vector<std::string> statements = kRows;
    for (int n = 0; n < 12; ++n) statements.push_back("c.execute('insert into t values (1)')");
    KilledWriter(Path("own.db"), mode, statements);
    // A write-ahead log's committed frames go into the file, as a checkpoint leaves it.
    if (mode == "wal") KilledWriter(Path("own.db"), mode, {"c.execute('pragma wal_checkpoint(truncate)')"});
  }
};

TEST_F(DatabaseJournal, ADatabasesOwnHotJournalIsItsOwn) {
  KilledWriter(Path("own.db"), "delete", Joined(kRows, kUnfinished));
  ASSERT_TRUE(fs::exists(Path("own.db-journal")));
  EXPECT_FALSE(Foreign("-journal", JournalKind::Rollback));
  fs::remove(Path("own.db-journal"));
  fs::remove(Path("own.db"));
  KilledWriter(Path("own.db"), "delete", Joined(kRows, kUnfinishedWithPageOne));
  EXPECT_FALSE(Foreign("-journal", JournalKind::Rollback)) << "its page 1 is the database's";
}

TEST_F(DatabaseJournal, ADatabasesOwnWriteAheadLogIsItsOwn) {
  KilledWriter(Path("own.db"), "wal", kRows);
  ASSERT_GT(fs::file_size(Path("own.db-wal")), 0u);
  EXPECT_FALSE(Foreign("-wal", JournalKind::WriteAhead));
}

TEST_F(DatabaseJournal, AJournalOfAnotherDatabaseIsNot) {
  const struct {
    const char* name;
    const char* ownMode;
    const char* otherMode;
    int otherPageSize;
    const char* journal;
    JournalKind kind;
  } cases[] = {
      {"RollbackJournalOfAnotherCounter", "delete", "delete", 4096, "-journal", JournalKind::Rollback},
      {"RollbackJournalOfAnotherPageSize", "delete", "delete", 1024, "-journal", JournalKind::Rollback},
      {"RollbackJournalBesideWriteAhead", "wal", "delete", 4096, "-journal", JournalKind::Rollback},
      {"WriteAheadLogOfAnotherPageSize", "wal", "wal", 1024, "-wal", JournalKind::WriteAhead},
      {"WriteAheadLogBesideRollback", "delete", "wal", 4096, "-wal", JournalKind::WriteAhead},
  };
  for (const auto& c : cases) {
    for (const char* name : {"own.db", "own.db-journal", "own.db-wal", "own.db-shm", "other.db", "other.db-journal",
                             "other.db-wal", "other.db-shm"})
      fs::remove(Path(name));
    OwnDatabase(c.ownMode);
    const bool rollback = c.kind == JournalKind::Rollback;
    KilledWriter(Path("other.db"), c.otherMode, rollback ? Joined(kRows, kUnfinishedWithPageOne) : kRows,
                 c.otherPageSize);
    Planted(c.journal);
    EXPECT_TRUE(Foreign(c.journal, c.kind)) << c.name;
  }
}

TEST_F(DatabaseJournal, AJournalSQLiteWouldNotPlayBackIsNeverAnothers) {
  OwnDatabase("delete");
  FileTests::WriteFile(Path("own.db-journal"), std::string(512, '\0'));
  EXPECT_FALSE(Foreign("-journal", JournalKind::Rollback)) << "a cleared header";
  FileTests::WriteFile(Path("own.db-journal"), "");
  EXPECT_FALSE(Foreign("-journal", JournalKind::Rollback)) << "no bytes";
  KilledWriter(Path("other.db"), "delete", Joined(kRows, kUnfinishedWithPageOne));
  fs::copy_file(Path("other.db-journal"), Path("gone.db-journal"));
  EXPECT_FALSE(IsForeignJournal(At("gone.db"), At("gone.db-journal"), JournalKind::Rollback)) << "no database";
}

}  // namespace
