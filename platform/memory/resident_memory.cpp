#include "platform/memory/resident_memory.h"

#include <malloc.h>

#include <cstdio>

namespace ResidentMemory {

Released ReleaseIdlePages() {
  Released released;
  const std::uint64_t before = ResidentKilobytes();
  ::malloc_trim(0);
  const std::uint64_t trimmed = ResidentKilobytes();
  released.heapKilobytes = before > trimmed ? before - trimmed : 0;
  return released;
}

std::uint64_t ResidentKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return 0;
  char line[256];
  unsigned long long kilobytes = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %llu kB", &kilobytes) == 1) break;
  std::fclose(status);
  return kilobytes;
}

bool IdleRelease::NoteIdlePass() {
  if (++inARow_ < idlePasses_) return false;
  inARow_ = 0;
  if (!released_) return true;
  if (baselinePending_) {
    baselinePending_ = false;
    idleResident_ = resident_();
    return false;
  }
  return resident_() > idleResident_ + growthKilobytes_;
}

}  // namespace ResidentMemory
