// Reading the utmp file as the C library lays it out, whole records only.
#include "platform/sys/login_records.h"

#include <utmp.h>

#include <algorithm>
#include <cstring>

#include "platform/sys/small_file.h"
#include "platform/system_paths.h"

namespace {

// Turns the raw bytes of a utmp file into LoginRecord values, cutting each fixed-size text field
// at its first zero byte or at its full width when it has none.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

std::string LoginRecordsPath() { return SystemPaths::Map(_PATH_UTMP); }

std::vector<LoginRecord> ReadLoginRecords(const std::string& path) {
  std::string bytes;
  std::vector<LoginRecord> records;
  if (!ReadSmallFile(path, bytes)) return records;
  // The division drops an incomplete tail: with 384-byte records, 1000 bytes give 2.
  const std::size_t count = bytes.size() / sizeof(struct utmp);
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    struct utmp record;
    // Copied into a real struct because the string's bytes need not be aligned for one.
    std::copy_n(bytes.data() + i * sizeof record, sizeof record, reinterpret_cast<char*>(&record));
    LoginRecord& out = records.emplace_back();
    out.type = record.ut_type;
    out.pid = record.ut_pid;
    out.user = FieldText(record.ut_user);
    out.line = FieldText(record.ut_line);
    out.host = FieldText(record.ut_host);
    out.id = FieldText(record.ut_id);
  }
  return records;
}
