// The query child's view of the agent's content items: the notations that the agent stored in
// the site database, read once for every site of the site-data list, in list order, and walked
// by the content-item facet. The agent owns the database: the child opens it read-only and
// waits only a little for it, so a busy database costs one query its notations, not its time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/agent/site_context.h"
#include "inspectors/agent/tarnel_context.h"

class ChildNotations {
 public:
  static constexpr std::int64_t kBusyWaitMicroseconds = 1000000;

  explicit ChildNotations(std::int64_t busyWaitMicroseconds = kBusyWaitMicroseconds)
      : busyWait_(busyWaitMicroseconds) {}

  // From the cursor's position on, the first leaf item of `site` that is relevant and an offer
  // when asked: the cursor filled and true; false without one or when the notations could not
  // be read.
  bool Next(const SiteRecord* site, TarnelRecord& cursor, bool relevantOnly, bool offersOnly);
  // A read that failed is tried again by the next lookup (called as each query begins).
  void RetryFailedLoad();

  std::size_t Count() const { return records_.size(); }

 private:
  struct Record {
    std::string siteName;
    bool relevant;
    bool offer;
    bool leaf;
    std::uint64_t id;
  };
  enum class State { Unread, Read, Failed };

  bool Load();

  std::int64_t busyWait_;
  State state_ = State::Unread;
  std::vector<Record> records_;
};
