// The value of the relevance type "user" (registered by the user inspectors): a user's name,
// the terminal line of a login (empty when the value does not come from one) and the user id;
// and the user name of an id, as the inspectors that make such values look it up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct UserValue {
  std::string name;
  std::string terminalLine;
  std::int64_t userId = -1;
};

// Runs the value's destructor.
void DestroyUserValue(void* value);

// The password database's name for the id, converted from the local encoding to UTF-8;
// NoSuchObject for an id without a user.
std::string UserNameForUid(uid_t uid);
