// Reading a file a user names with that user's rights. A child process takes on the user (its
// groups, group and id) and hands back the bytes of the file only when it is a regular file of
// the user's own, reached without a symbolic link: a path from a user's session never makes
// root read what that user could not, nor anything the user does not own.
#pragma once

#include <pwd.h>

#include <chrono>
#include <cstddef>
#include <string>

enum class UserFileReadResult {
  Read,
  CannotTakeOnUser,  // the child could not become the user
  CannotOpen,        // missing, or refused to the user; `errorNumber` tells
  SymbolicLink,
  NotRegularFile,
  NotOwnedByUser,
  TooLarge,
  TimedOut,  // no answer within the time limit: the child was killed
  Failed,    // no child, no pipe, or an answer cut short
};

struct UserFileRead {
  UserFileReadResult result = UserFileReadResult::Failed;
  int errorNumber = 0;
  std::string bytes;  // the whole file, for Read
};

// Reads the file at `path` as `user`: at most `limit` bytes (a longer file is TooLarge), within
// `timeLimit`. The agent must be root for the child to become another user; a child already
// running as the user reads it the same way.
UserFileRead ReadOwnFileAsUser(const struct passwd& user, const std::string& path, std::size_t limit,
                               std::chrono::milliseconds timeLimit);

// The reason in words, for a log line: "is a symbolic link", "cannot be read by the user
// (Permission denied)", ...
std::string UserFileReadReason(const UserFileRead& read, std::size_t limit);
