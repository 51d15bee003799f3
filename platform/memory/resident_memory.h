// Giving the heap memory that start-up and bursts of work leave behind back to the system while
// the agent idles.
#pragma once

#include <cstdint>

namespace ResidentMemory {

// What a release gave back, in kB of the process's resident set.
struct Released {
  std::uint64_t heapKilobytes = 0;
};

// Returns the heap's free pages to the system.
Released ReleaseIdlePages();

// The process's resident set in kB (VmRSS), 0 when it cannot be read.
std::uint64_t ResidentKilobytes();

// Decides when the service loop releases: once the loop has been idle for `idlePasses` passes
// in a row, and then at each further such stretch in which the resident set has grown by more
// than `growthKilobytes` over what the idle passes themselves keep resident, measured one
// stretch after the last release (work done on other threads, or inside passes that count as
// idle, brings pages back too).
class IdleRelease {
 public:
  using Reader = std::uint64_t (*)();
  IdleRelease(unsigned idlePasses, std::uint64_t growthKilobytes, Reader resident = ResidentKilobytes)
      : idlePasses_(idlePasses), growthKilobytes_(growthKilobytes), resident_(resident) {}
  // True when this idle pass is the one to release in.
  bool NoteIdlePass();
  // After the release; the next stretch's end takes the idle resident set to compare with.
  void NoteReleased() {
    released_ = true;
    baselinePending_ = true;
  }
  void NoteBusyPass() { inARow_ = 0; }

 private:
  unsigned idlePasses_;
  std::uint64_t growthKilobytes_;
  Reader resident_;
  unsigned inARow_ = 0;
  bool released_ = false;
  bool baselinePending_ = false;
  std::uint64_t idleResident_ = 0;
};

}  // namespace ResidentMemory
