// The login records (utmp): who is logged on, on which terminal line, from which host. One
// snapshot of the records is read at a time from the utmp file under the root in use, so tests
// give a fixture file through TVK_ROOT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One record as the file keeps it; the texts are the fields' bytes up to their first zero
// byte, in the local 8-bit encoding.
struct LoginRecord {
  static constexpr std::int16_t UserProcess = 7;

  std::int16_t type = 0;
  std::int32_t pid = 0;
  std::string user;
  std::string line;
  std::string host;
  // The record id (the inittab id or the terminal's suffix), up to four bytes.
  std::string id;
};

// The utmp file under the root in use.
std::string LoginRecordsPath();

// Every record of the file, in file order; none when it cannot be read.
std::vector<LoginRecord> ReadLoginRecords(const std::string& path);
inline std::vector<LoginRecord> ReadLoginRecords() { return ReadLoginRecords(LoginRecordsPath()); }
