// Walking the password database. The walk uses the C library's one iterator for the whole
// process, so walks take turns under a lock of their own.
#include "data/system/user_lookup.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

std::mutex& WalkLock() {
  static std::mutex lock;
  return lock;
}

// Runs `matches` on each entry until it answers true; 0 then, else the database's errno or -1.
template <typename Match>
int WalkPasswordDatabase(Match matches) {
  std::lock_guard<std::mutex> turn(WalkLock());
  ::setpwent();
  struct Close {
    ~Close() { ::endpwent(); }
  } close;
  for (;;) {
    errno = 0;
    struct passwd* entry = ::getpwent();
    if (entry == nullptr) return errno != 0 ? errno : -1;
    if (matches(*entry)) return 0;
  }
}

int CopyInto(const struct passwd& found, PasswdEntryCopy& entry) {
  entry = CopyPasswdEntry(found);
  return entry ? 0 : ENOMEM;
}

}  // namespace

PasswdEntryCopy CopyPasswdEntry(const struct passwd& entry) {
  const char* texts[3] = {entry.pw_name ? entry.pw_name : "", entry.pw_dir ? entry.pw_dir : "",
                          entry.pw_shell ? entry.pw_shell : ""};
  std::size_t lengths[3];
  std::size_t total = sizeof(struct passwd);
  for (int i = 0; i < 3; ++i) total += (lengths[i] = std::strlen(texts[i])) + 1;
  void* block = std::calloc(1, total);
  if (block == nullptr) return nullptr;
  PasswdEntryCopy copy(static_cast<struct passwd*>(block));
  char* at = static_cast<char*>(block) + sizeof(struct passwd);
  char** fields[3] = {&copy->pw_name, &copy->pw_dir, &copy->pw_shell};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(at, texts[i], lengths[i]);
    *fields[i] = at;
    at += lengths[i] + 1;
  }
  copy->pw_uid = entry.pw_uid;
  copy->pw_gid = entry.pw_gid;
  return copy;
}

std::vector<gid_t> SupplementaryGroupsOf(const struct passwd& user) {
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) == -1) {
    groups.resize(static_cast<std::size_t>(count) + 32);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

int FindUserIdByName(UText name, uid_t& uid) {
  return WalkPasswordDatabase([&](const struct passwd& entry) {
    if (entry.pw_name == nullptr || CompareCStringWithUText(entry.pw_name, name) != 0) return false;
    uid = entry.pw_uid;
    return true;
  });
}

int FindUserByName(UText name, PasswdEntryCopy& entry) {
  int copied = 0;
  int found = WalkPasswordDatabase([&](const struct passwd& candidate) {
    if (candidate.pw_name == nullptr || CompareCStringWithUText(candidate.pw_name, name) != 0) return false;
    copied = CopyInto(candidate, entry);
    return true;
  });
  return found == 0 ? copied : found;
}

int FindUserById(uid_t uid, PasswdEntryCopy& entry) {
  int copied = 0;
  int found = WalkPasswordDatabase([&](const struct passwd& candidate) {
    if (candidate.pw_uid != uid) return false;
    copied = CopyInto(candidate, entry);
    return true;
  });
  return found == 0 ? copied : found;
}

int FindGroupNameById(gid_t gid, std::string& name) {
  const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::size_t size = suggested < 1 ? 1024 : static_cast<std::size_t>(suggested);
  for (;;) {
    std::vector<char> buffer(size);
    struct group entry;
    struct group* found = nullptr;
    errno = 0;
    const int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    if (error == 0 && found != nullptr) {
      name = found->gr_name ? found->gr_name : "";
      return 0;
    }
    if (error == ERANGE && size <= 10239) {
      size += 1024;
      continue;
    }
    return error != 0 ? error : -1;
  }
}
