// What notices that a write failed for want of room on its disk (ENOSPC, EDQUOT): a count and
// the last path, so that work which failed further up can name its local cause. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace DiskFullNotices {

// True for the error numbers of a full disk or an exhausted quota.
bool IsDiskFullCode(int code);
// Counts one write refused for want of room at `path`.
void Note(const std::string& path);
// Writes refused so far in this process.
std::uint64_t Count();
// The path of the last refused write ("" when none was).
std::string LastPath();

}  // namespace DiskFullNotices
