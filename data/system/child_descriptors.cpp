// The descriptor folder lists the descriptor of the listing itself; it is left out, since
// it is closed again before the caller forks.
#include "data/system/child_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "data/numerals/numerals.h"

int HighestOpenDescriptor() {
  char folderName[64];
  std::snprintf(folderName, sizeof folderName, "/proc/%d/fd", static_cast<int>(::getpid()));
  DIR* folder = ::opendir(folderName);
  if (folder == nullptr) return 0;
  const int own = ::dirfd(folder);
  int highest = 0;
  while (struct dirent* entry = ::readdir(folder)) {
    std::uint64_t number = 0;
    if (ParseDecimal64(UText(entry->d_name), number) != NumeralResult::Success) continue;
    if (number > static_cast<std::uint64_t>(INT32_MAX) || static_cast<int>(number) == own) continue;
    if (static_cast<int>(number) > highest) highest = static_cast<int>(number);
  }
  ::closedir(folder);
  return highest;
}

void SetCloseOnExecRange(int first, int last) {
  for (int fd = first; fd <= last; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void SetCloseOnExecFrom(int first, int highestKnown) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  SetCloseOnExecRange(first, highestKnown);
}
