// The login-record snapshot over the process facts' records; names go to the password
// database in the local encoding.
#include "inspectors/agent/login_records.h"

#include <pwd.h>
#include <unistd.h>

#include "inspectors/agent/passwd_cache.h"
#include "platform/system_paths.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

namespace {

std::string ToUTF8(const std::string& local) {
  return std::string(ConvertLocal8BitToUTF8(UText(local)).AsUText().View());
}

}  // namespace

void UtmpxTable::Load(const ProcessFacts& facts) { records_ = facts.LoginRecords(); }

const LoginRecord& UtmpxTable::At(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw NoSuchObject();
  return records_[static_cast<std::size_t>(index)];
}

bool UtmpxTable::IsUserProcess(std::int32_t index) const {
  return index >= 0 && index < Count() && records_[static_cast<std::size_t>(index)].type == UserProcessRecord;
}
std::string UtmpxTable::UserAt(std::int32_t index) const { return ToUTF8(At(index).user); }
std::string UtmpxTable::LineAt(std::int32_t index) const { return ToUTF8(At(index).line); }
std::string UtmpxTable::HostAt(std::int32_t index) const { return ToUTF8(At(index).host); }
std::int64_t UtmpxTable::PidAt(std::int32_t index) const { return At(index).pid; }

UserValue UtmpxTable::FindUser(UText name, const ProcessFacts& facts) {
  UtmpxTable table;
  table.Load(facts);
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    if (!table.IsUserProcess(i)) continue;
    std::string user = table.UserAt(i);
    if (!UserNamesEqual(UText(user), name)) continue;
    std::int64_t uid;
    try {
      uid = UserIdOfName(UText(user));
    } catch (const NoSuchObject&) {
      continue;
    }
    return UserValue{std::move(user), table.LineAt(i), uid};
  }
  throw NoSuchObject();
}

namespace {

// The user id of the first entry of the root's own "/etc/passwd" with the name, as the local
// users read that file. A file that cannot be read holds no entry.
std::int64_t UserIdInRootPasswd(UText name) {
  std::vector<PasswdEntry> entries;
  try {
    entries = PasswdCache::Process().Entries();
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
  for (const PasswdEntry& entry : entries) {
    if (UTextEquals(UText(entry.name), name)) return entry.userId;
  }
  throw NoSuchObject();
}

}  // namespace

std::int64_t UserIdOfName(UText name) {
  if (name.IsEmpty()) throw NoSuchObject();
  // Under a root folder the login records are the root's, and so are the users they name.
  if (!SystemPaths::Root().empty()) return UserIdInRootPasswd(name);
  static const long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufferSize < 1) throw NoSuchObject();
  const std::string local(ConvertUTF8ToLocal8Bit(name).AsUText().View());
  std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwnam_r(local.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) throw NoSuchObject();
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(found->pw_uid));
}

bool UserNamesEqual(UText a, UText b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return UTextEqualsIgnoringCase(a, b);
}
