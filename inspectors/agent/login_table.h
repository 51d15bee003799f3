// A snapshot of the login records with the fields that the user inspectors show, converted to
// UTF-8; the user id of a login name; and the "user" value of a logged-on user found by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/general/user_value.h"
#include "platform/sys/login_records.h"
#include "platform/text_range.h"

class UtmpxTable {
 public:
  // Replaces the snapshot with the current records.
  void Load() { records_ = ReadLoginRecords(); }
  std::int64_t Count() const { return static_cast<std::int64_t>(records_.size()); }
  // False for an index outside the table.
  bool IsUserProcess(std::int64_t index) const;
  // NoSuchObject for an index outside the table.
  std::string UserAt(std::int64_t index) const;
  std::string LineAt(std::int64_t index) const;
  std::string HostAt(std::int64_t index) const;
  std::int64_t PidAt(std::int64_t index) const;

  // The first logged-on user whose name equals `name` ignoring case and whom the password
  // database knows, with the name as the record holds it; NoSuchObject when there is none.
  static UserValue FindUser(UText name);

 private:
  const LoginRecord& At(std::int64_t index) const;
  std::vector<LoginRecord> records_;
};

// The user id of a UTF-8 login name in the password database; NoSuchObject for an empty or
// unknown name.
std::int64_t UserIdOfName(UText name);

// Both empty, or equal ignoring case.
bool UserNamesEqual(UText a, UText b);
