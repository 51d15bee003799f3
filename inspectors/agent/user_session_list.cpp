// The session list's refresh: collect, compare whole records, and replace only on change.
#include "inspectors/agent/user_session_list.h"

UserSessionList& UserSessionList::Global() {
  static UserSessionList list([] { return std::vector<UserSessionRecord>(); });
  return list;
}

bool UserSessionList::Refresh() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<UserSessionRecord> fresh;
  try {
    fresh = collect_();
  } catch (const std::exception&) {
    return false;
  }
  if (fresh == records_) return false;
  records_ = std::move(fresh);
  return true;
}

void UserSessionList::CountListEntries(std::int32_t& console, std::int32_t& others) const {
  std::lock_guard<std::mutex> guard(lock_);
  console = others = 0;
  for (const UserSessionRecord& r : records_) ++(r.console ? console : others);
}

std::vector<UserSessionRecord> UserSessionList::Snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_;
}

bool UserSessionList::EnsurePlatformInit() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!platformInit_) platformInit_ = true;
  return platformInit_;
}

void UserSessionList::ReleasePlatformInit() {
  std::lock_guard<std::mutex> guard(lock_);
  platformInit_ = false;
}

void UserSessionList::SetCollector(Collector collector) {
  std::lock_guard<std::mutex> guard(lock_);
  collect_ = std::move(collector);
}
