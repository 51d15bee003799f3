// Per-user settings of the UI client: one text per user and setting name.
#pragma once

#include <string>

#include "settings/sqlite_access.h"

class FileLocation;

class UserSettingsDB {
 public:
  static UserSettingsDB Open(const FileLocation& location);
  void Set(const std::string& userName, const std::string& settingName, const std::string& value);
  // The empty text when no row exists.
  std::string Get(const std::string& userName, const std::string& settingName);
  sqlite3* Handle() const { return connection_.Handle(); }

 private:
  explicit UserSettingsDB(SQLiteDatabase connection) : connection_(std::move(connection)) {}
  SQLiteDatabase connection_;
};
