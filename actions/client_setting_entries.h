// The agent's "Client" settings whose names begin with a prefix, as (rest of name, value)
// pairs: the archive manager reads its file sets this way.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/text_range.h"

struct ClientSettingEntry {
  std::string name;  // without the prefix
  std::string value;
};

// Appends one entry per existing setting whose name begins with `prefix` (ignoring case; an
// empty prefix takes every setting), in the store's order.
void CollectClientSettingEntries(UText prefix, std::vector<ClientSettingEntry>& entries);
