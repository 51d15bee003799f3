#include "platform/memory/resident_memory.h"

#include <link.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace ResidentMemory {

namespace {

struct Mapping {
  std::uintptr_t start = 0, end = 0;
  bool candidate = false;
  std::uint64_t rss = 0, anonymous = 0;
};

void ReleaseIfClean(const Mapping& mapping, Released& released) {
  if (!mapping.candidate || mapping.anonymous != 0 || mapping.rss == 0) return;
  if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0)
    released.mappedKilobytes += mapping.rss;
}

// One walk of /proc/self/smaps: a mapping is a candidate when it is backed by a file (inode not
// 0), private and not writable; it is released only when none of its pages is the process's
// own copy (Anonymous 0), since dropping such a page would bring back the file's contents.
int ReleaseMappings(dl_phdr_info*, std::size_t, void* data) {
  auto& released = *static_cast<Released*>(data);
  std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
  if (!smaps) return 1;
  char line[512];
  Mapping current;
  while (std::fgets(line, sizeof line, smaps)) {
    unsigned long start = 0, end = 0, inode = 0;
    char perms[8] = {};
    unsigned long long offset = 0;
    char device[16] = {};
    if (std::sscanf(line, "%lx-%lx %7s %llx %15s %lu", &start, &end, perms, &offset, device, &inode) == 6) {
      ReleaseIfClean(current, released);
      current = Mapping{start, end, inode != 0 && perms[0] == 'r' && perms[1] == '-' && perms[3] == 'p', 0, 0};
      continue;
    }
    unsigned long long kilobytes = 0;
    if (std::sscanf(line, "Rss: %llu kB", &kilobytes) == 1) current.rss = kilobytes;
    else if (std::sscanf(line, "Anonymous: %llu kB", &kilobytes) == 1) current.anonymous = kilobytes;
  }
  ReleaseIfClean(current, released);
  std::fclose(smaps);
  return 1;  // one walk is enough: the callback only holds the loader's lock
}

}  // namespace

Released ReleaseIdlePages() {
  Released released;
  const std::uint64_t before = ResidentKilobytes();
  ::malloc_trim(0);
  const std::uint64_t trimmed = ResidentKilobytes();
  released.heapKilobytes = before > trimmed ? before - trimmed : 0;
  ::dl_iterate_phdr(&ReleaseMappings, &released);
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
