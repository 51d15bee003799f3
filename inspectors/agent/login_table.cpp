// The login-record snapshot and the password-database lookups of the names it holds.
#include "inspectors/agent/login_table.h"

#include <pwd.h>

#include <cerrno>

#include "relevance/engine/no_such_object.h"
#include "text/strings/local_conversions.h"

namespace {

std::string ToUtf8(const std::string& local) { return ConvertLocal8BitToUTF8(UText(local)).AsUText().ToStdString(); }

}  // namespace

const LoginRecord& UtmpxTable::At(std::int64_t index) const {
  if (index < 0 || index >= Count()) throw NoSuchObject();
  return records_[static_cast<std::size_t>(index)];
}

bool UtmpxTable::IsUserProcess(std::int64_t index) const {
  return index >= 0 && index < Count() && records_[static_cast<std::size_t>(index)].type == LoginRecord::UserProcess;
}

std::string UtmpxTable::UserAt(std::int64_t index) const { return ToUtf8(At(index).user); }
std::string UtmpxTable::LineAt(std::int64_t index) const { return ToUtf8(At(index).line); }
std::string UtmpxTable::HostAt(std::int64_t index) const { return ToUtf8(At(index).host); }
std::int64_t UtmpxTable::PidAt(std::int64_t index) const { return At(index).pid; }

UserValue UtmpxTable::FindUser(UText name) {
  UtmpxTable table;
  table.Load();
  for (std::int64_t i = 0; i < table.Count(); ++i) {
    if (!table.IsUserProcess(i)) continue;
    std::string user = table.UserAt(i);
    if (!UserNamesEqual(UText(user), name)) continue;
    std::int64_t id;
    try {
      id = UserIdOfName(UText(user));
    } catch (const NoSuchObject&) {
      continue;
    }
    return UserValue{std::move(user), table.LineAt(i), id};
  }
  throw NoSuchObject();
}

std::int64_t UserIdOfName(UText name) {
  if (name.IsEmpty()) throw NoSuchObject();
  const std::string local = ConvertUTF8ToLocal8Bit(name).AsUText().ToStdString();
  if (local.find('\0') != std::string::npos) throw NoSuchObject();
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = ::getpwnam_r(local.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) throw NoSuchObject();
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(found->pw_uid));
  }
}

bool UserNamesEqual(UText a, UText b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return UTextEqualsIgnoringCase(a, b);
}
