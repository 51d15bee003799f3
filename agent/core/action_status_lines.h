// The client log's lines about actions: which command of which action started, succeeded,
// failed or paused (under the action site's heading), and the status lines of content items
// (under their own site's heading). The command table and the content-item list belong to
// layers built on this one; they answer through ActionLogLookups, and until one is installed no
// row is found and no command line is written. The content layer names its items itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/text_range.h"

class Site;

// An action of the content-item list, with the leader of its group when it has one.
struct ActionLineIdentity {
  std::int64_t actionId = 0;
  std::optional<std::int64_t> groupLeaderId;
};

// A content item as its status line shows it: its subject (in the content character set)
// and its id.
struct ContentItemLineIdentity {
  std::string qvfSubject;
  std::int64_t id = 0;
};

class ActionLogLookups {
 public:
  virtual ~ActionLogLookups() = default;
  // The keyword of the action command with this id; none when the table has no such row.
  virtual std::optional<std::string> CommandKeyword(std::int32_t) const { return std::nullopt; }
  // The item at this index of the content-item list.
  virtual std::optional<ActionLineIdentity> ActionAt(std::int32_t) const { return std::nullopt; }

  // The installed lookups; null restores the ones that find nothing.
  static const ActionLogLookups& Instance();
  static void Install(const ActionLogLookups* lookups);
};

// "{prefix}{subject} (tarnel:{id})" under the heading of `site` (when there is one) and as a
// debug message, unless the subject begins with "Status Of Action". Nothing escapes.
void LogContentItemStatus(Site* site, const ContentItemLineIdentity& item, UText prefix);
