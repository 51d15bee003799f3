// The login accounting as inspectors read it: a snapshot of the login records with indexed
// accessors, the user id of a login name, and the logged-on user of a name.
#pragma once

#include <cstdint>
#include <vector>

#include "inspectors/general/user_value.h"
#include "platform/sys/process_facts.h"
#include "platform/text_range.h"

// The record type of a user's login process.
inline constexpr std::int16_t UserProcessRecord = 7;

class UtmpxTable {
 public:
  // Replaces the snapshot with the records the facts hold now.
  void Load(const ProcessFacts& facts);
  std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }

  bool IsUserProcess(std::int32_t index) const;
  // Texts converted to UTF-8; NoSuchObject for an index outside the snapshot.
  std::string UserAt(std::int32_t index) const;
  std::string LineAt(std::int32_t index) const;
  std::string HostAt(std::int32_t index) const;
  std::int64_t PidAt(std::int32_t index) const;

  // The first logged-on user whose name equals `name` ignoring case and who has a password
  // entry, with the name as the record holds it; NoSuchObject when there is none.
  static UserValue FindUser(UText name, const ProcessFacts& facts);

 private:
  const LoginRecord& At(std::int32_t index) const;
  std::vector<LoginRecord> records_;
};

// The user id of a UTF-8 login name from the password database, or under a root folder from
// the root's "/etc/passwd"; NoSuchObject for an empty name or one without an entry.
std::int64_t UserIdOfName(UText name);
// Both empty, or equal ignoring case.
bool UserNamesEqual(UText a, UText b);
