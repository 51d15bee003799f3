// The storage folder of the sites tests: one folder under /tmp for the whole test process
// (the agent's storage location is fixed once per process), emptied before every test along
// with the site list, the site-data list and the shared database connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/storage_locations.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/site.h"
#include "sites/site_content.h"
#include "sites/site_data_list.h"
#include "sites/site_database.h"
#include "sites/site_loading.h"

namespace SiteTests {

inline const std::string& StorageRoot() {
  static const std::string root = [] {
    // A binary that also holds the agent core's tests has one root for the process; both
    // fixtures must name the same storage folder, since its derived folders are fixed at first use.
    if (const char* core = std::getenv("TVK_CORE_TEST_ROOT")) {
      const std::string shared = std::string(core) + "/var/opt/TVKClient";
      std::filesystem::create_directories(shared);
      StorageLocations::SetStorageLocation(FileLocation(shared));
      return shared;
    }
    char name[] = "/tmp/tvk_sites_XXXXXX";
    std::string made = mkdtemp(name) ? name : "";
    StorageLocations::SetStorageLocation(FileLocation(made));
    return made;
  }();
  return root;
}

// The storage folder "__TVKData" that holds the site folders and the database.
inline std::string Storage() { return StorageRoot() + "/__TVKData"; }
inline std::string DatabasePath() { return Storage() + "/SiteData.db"; }
inline bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs SQL on the database file through a connection of its own.
inline void ExecSQL(const std::string& sql) {
  SQLiteDatabase connection = SQLiteDatabase::Open(DatabasePath().c_str());
  SQLiteDatabase::Exec(connection.Handle(), sql.c_str());
}

inline std::string QueryText(const std::string& sql) {
  SQLiteDatabase connection = SQLiteDatabase::Open(DatabasePath().c_str());
  SQLiteStatement statement = SQLiteDatabase::Prepare(connection.Handle(), sql.c_str());
  SQLiteRun run(statement.Handle());
  if (SQLiteStatement::Step(run) != SQLiteStatement::Row) return "<none>";
  const char* text = SQLiteStatement::ColumnText(statement.Handle(), 0);
  return text ? text : "<null>";
}

inline SiteDescriptor Descriptor(const char* typeText) {
  SiteDescriptor descriptor;
  descriptor.Parse(UText(typeText));
  return descriptor;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StorageRoot();
    Reset();
    std::filesystem::create_directories(Storage());
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    Sites::DeleteAll();
    SiteDataList::FreeAll();
    SiteDatabase::CloseShared();
    SiteDatabase::ClearCheckFlag();
    ClientCpuBudget::Install(nullptr);
    SiteContentServices::Install(nullptr);
    SiteLoader::InstallMastheadReader(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(Storage(), ignored);
  }
};

}  // namespace SiteTests
