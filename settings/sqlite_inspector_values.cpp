// Opening inspected databases and the helpers their inspectors share.
#include "settings/sqlite_inspector_values.h"

#include <sqlite3.h>

#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_such_object.h"

namespace {

// SQLite calls these on the evaluating thread inside its own calls; an interruption must not
// pass through SQLite, so it becomes SQLite's busy (5) or interrupt (9) failure instead.
int RetryWhileAllowed(void*, int) {
  try {
    InspectorInterrupter::Check();
    return 1;
  } catch (...) {
    return 0;
  }
}

int ContinueWhileAllowed(void*) {
  try {
    InspectorInterrupter::Check();
    return 0;
  } catch (...) {
    return 1;
  }
}

constexpr int kProgressInstructions = 100;

}  // namespace

SQLiteInspectedDatabase::SQLiteInspectedDatabase(const FileLocation& location)
    : location_(location), database_(SQLiteDatabase::OpenReadOnly(location_.NativePath().c_str())) {
  sqlite3* handle = database_.Handle();
  // The file and its schema come from outside.
  SQLiteDatabase::DistrustSchema(handle);
  SQLiteDatabase::Check(sqlite3_busy_handler(handle, RetryWhileAllowed, nullptr), handle);
  sqlite3_progress_handler(handle, kProgressInstructions, ContinueWhileAllowed, nullptr);
}

std::int32_t SQLiteColumnIndex(std::int64_t n) {
  if (static_cast<std::int32_t>(static_cast<std::uint64_t>(n) >> 32) > 0) throw NoSuchObject();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
}

const char* SQLiteStorageClassName(std::int32_t storageClass) {
  static const char* const names[] = {"SQLITE_INTEGER", "SQLITE_FLOAT", "SQLITE_TEXT", "SQLITE_BLOB", "SQLITE_NULL"};
  if (storageClass < 1 || storageClass > 5) throw NoSuchObject();
  return names[storageClass - 1];
}
