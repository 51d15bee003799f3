#include "platform/memory/resident_memory.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ResidentMemory {

namespace {

// Hands the kernel back an object's pages that come from its file: code, constants and unwind
// tables, of the program and of each library. Start-up runs through nearly all of the program
// once, and the kernel maps what is cached in blocks of up to 128 kB around each page touched;
// the idle loop then faults back only what it runs. Pages another process also maps stay (the
// kernel skips them), and so does every writable segment.
int ReleaseFileSegments(dl_phdr_info* info, std::size_t, void*) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W)) continue;
    // Whole pages only: a page shared with a writable neighbour is left alone.
    const std::uintptr_t begin = (info->dlpi_addr + segment.p_vaddr + page - 1) & ~(page - 1);
    const std::uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_filesz) & ~(page - 1);
    if (end <= begin) continue;
    void* start = reinterpret_cast<void*>(begin);
    // No read-ahead from here on, so a fault brings back the one page it needs.
    ::madvise(start, end - begin, MADV_RANDOM);
#ifdef MADV_PAGEOUT
    // Unlike dropping the mapping, this keeps any page a debugger wrote to.
    ::madvise(start, end - begin, MADV_PAGEOUT);
#endif
  }
  return 0;  // on to the next object
}

// What the kernel still caches of the program's file and nobody maps, so that a fault maps the
// one page it reads rather than its cached neighbours. The libraries' files are the system's:
// their cache is left to the kernel.
void DropCachedProgramFile() {
  const int file = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
  ::close(file);
}

}  // namespace

void ReleaseIdlePages() {
  ::malloc_trim(0);
  ::dl_iterate_phdr(ReleaseFileSegments, nullptr);
  DropCachedProgramFile();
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
  ++stretchesSinceRelease_;
  const std::uint64_t resident = resident_();
  if (baselinePending_) {
    baselinePending_ = false;
    idleResident_ = resident;
    worked_ = false;
    return false;
  }
  if (!worked_) {
    idleResident_ = std::max(idleResident_, resident);
    return false;
  }
  return resident > idleResident_ + growthKilobytes_ && stretchesSinceRelease_ >= stretchesBetween_;
}

}  // namespace ResidentMemory
