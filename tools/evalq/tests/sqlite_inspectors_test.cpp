// The sqlite inspectors as a user of evalq meets them: a database file written by the sqlite3
// program, queried from a query file; SQLite's failures are the report's error lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"
#include "testsupport/peer.h"

TEST(EvalqSqliteInspectors, QueryFileAnswers) {
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  // Beside the data root, not under it; the questions name the file by its full path.
  const std::string db = folder.Path() + "/fixture.db";
  int status = -1;
  // The quotes pass through C++ and then the shell, so sqlite3 receives the name "a b" in plain
  // double quotes. The integer is 2^32 + 1, too big for 32 bits, and the text holds a comma, which
  // is why the expected row puts it in quotes.
  TestPeer::Run("sqlite3 '" + db +
                    "' \"create table t(i integer, s text, n); insert into t values(4294967297, 'a,b', NULL); "
                    "create table \\\"a b\\\"(x);\"",
                &status);
  ASSERT_EQ(status, 0);
  // The program prints more than the number, so the expected answer takes the text before the
  // first blank.
  const std::string version = TestPeer::Run("sqlite3 --version");
  const std::string of = " of sqlite database of file \"" + db + "\"";
  // The insert is expected to fail as a write to a readonly database, and table "a b" has no rows,
  // so its column type is expected as SQLITE_NULL.
  const std::string questions = "Q: names of tables" + of + "\n" +
                                "Q: rows of statement \"select * from t\"" + of + " as string\n" +
                                "Q: exists statement \"insert into t values(1, 2, 3)\"" + of + "\n" +
                                "Q: column types of table \"a b\"" + of + " as string\n" +
                                "Q: sqlite version\n";
  const ProgramResult result = RunEvalq({folder.Write("in.qna", questions)}, "", root, folder.Path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Q: names of tables" + of + "\nA: a b\nA: t\n\n" +
            "Q: rows of statement \"select * from t\"" + of + " as string\nA: 4294967297,\"a,b\",NULL\n\n" +
            "Q: exists statement \"insert into t values(1, 2, 3)\"" + of +
            "\nE: The expression could not be evaluated: attempt to write a readonly database (SQLite error 0-8)\n\n" +
            "Q: column types of table \"a b\"" + of + " as string\nA: x: SQLITE_NULL\n\n" +
            "Q: sqlite version\nA: " + version.substr(0, version.find(' ')) + "\n\n");
}
