// The user settings store: one table, no upgrade and no integrity check; a damaged file fails
// one of the opening statements and the caller goes on without the store.
#include "actions/user_settings_db.h"

#include <sqlite3.h>

#include "platform/files/file_location.h"
#include "sites/site_database.h"
#include "platform/files/stored_door.h"

namespace {

const char kCreate[] =
    "create table if not exists USER_SETTINGS (     Username      TEXT    NOT NULL,     SettingName   TEXT    NOT "
    "NULL,     SettingValue  TEXT    NOT NULL  )";
const char kIndex[] = "create unique index if not exists ix_pkuser_settings on USER_SETTINGS ( Username, SettingName )";
const char kVersion[] = "pragma user_version = 0";
const char kSet[] =
    "replace into USER_SETTINGS ( Username, SettingName, SettingValue ) values                     (        ?,    "
    "       ?,            ? ) ";
const char kGet[] = "select SettingValue from USER_SETTINGS where Username = ? and SettingName = ? ";

void BindString(sqlite3_stmt* statement, int index, const std::string& text) {
  SiteDatabase::BindText(statement, index, UText(text));
}

SQLiteStatement PrepareFull(sqlite3* handle, const char* sql, std::size_t length) {
  return SQLiteDatabase::Prepare(handle, sql, static_cast<int>(length));
}

}  // namespace

UserSettingsDB UserSettingsDB::Open(const FileLocation& location) {
  // A folder or anything else of the wrong kind in the file's or a journal's place goes aside.
  StoredDoor::PrepareDatabase(StoredRow::UserSettingsDatabase, location);
  SQLiteDatabase connection = SQLiteDatabase::Open(location.NativePath().c_str());
  SQLiteDatabase::SetBusyTimeout(connection.Handle(), 2147483647);
  SQLiteDatabase::Exec(connection.Handle(), kCreate);
  SQLiteDatabase::Exec(connection.Handle(), kIndex);
  SQLiteDatabase::Exec(connection.Handle(), kVersion);
  return UserSettingsDB(std::move(connection));
}

void UserSettingsDB::Set(const std::string& userName, const std::string& settingName, const std::string& value) {
  SQLiteStatement statement = PrepareFull(Handle(), kSet, sizeof kSet - 1);
  BindString(statement.Handle(), 1, userName);
  BindString(statement.Handle(), 2, settingName);
  BindString(statement.Handle(), 3, value);
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
}

std::string UserSettingsDB::Get(const std::string& userName, const std::string& settingName) {
  SQLiteStatement statement = PrepareFull(Handle(), kGet, sizeof kGet - 1);
  BindString(statement.Handle(), 1, userName);
  BindString(statement.Handle(), 2, settingName);
  SQLiteRun run(statement.Handle());
  if (SQLiteStatement::Step(run) != SQLiteStatement::Row) return {};
  return SiteDatabase::ColumnString(run.statement, 0);
}
