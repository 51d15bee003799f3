// Fixture databases for the SQLite tests, written by the sqlite3 program into a test folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings/tests/settings_test_support.h"

// Runs `sql` with the sqlite3 program on the database file at `path` (created when missing).
inline void MakeDatabase(const std::string& path, const std::string& sql) {
  const std::string script = path + ".sql";
  std::ofstream(script, std::ios::binary | std::ios::trunc) << sql;
  int status = -1;
  const std::string output = TestPeer::Run("sqlite3 -bail '" + path + "' < '" + script + "' 2>&1", &status);
  std::remove(script.c_str());
  ASSERT_EQ(status, 0) << output;
}

// What the sqlite3 program prints for `sql` on the database at `path`.
inline std::string QueryDatabase(const std::string& path, const std::string& sql) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run("sqlite3 '" + path + "' \"" + sql + "\" 2>&1"));
}
