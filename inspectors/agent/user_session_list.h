// The process-wide list of console sessions: who has a session on the console, with the
// process id of that session, refreshed on demand from a collector of sessions. The
// user-interface channel's session thread and evaluating threads share it under one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct UserSessionRecord {
  std::string name;
  std::int32_t pid = 0;
  bool console = false;

  friend bool operator==(const UserSessionRecord&, const UserSessionRecord&) = default;
};

class UserSessionList {
 public:
  using Collector = std::function<std::vector<UserSessionRecord>()>;

  // The one list of the process, collecting through `collector` (the console-user finder in
  // the agent).
  static UserSessionList& Global();
  explicit UserSessionList(Collector collector) : collect_(std::move(collector)) {}

  // True when the list changed. A reused process id with another name counts as a change, so
  // the session keeps no stale user. A failing collector leaves the list and answers false.
  bool Refresh();
  // Sessions on the console and the others.
  void CountListEntries(std::int32_t& console, std::int32_t& others) const;
  // A copy, consistent with one refresh.
  std::vector<UserSessionRecord> Snapshot() const;

  // The platform hooks around the session thread; on this system the start answers 1 and the
  // stop does nothing.
  bool EnsurePlatformInit();
  void ReleasePlatformInit();

  void SetCollector(Collector collector);

 private:
  mutable std::mutex lock_;
  Collector collect_;
  std::vector<UserSessionRecord> records_;
  bool platformInit_ = false;
};
