// Giving the memory that start-up and bursts of work leave behind back to the system while the
// agent idles: the heap's free pages and the pages of the program and its libraries that the
// kernel reads from their files.
#pragma once

#include <cstdint>

namespace ResidentMemory {

// Returns the heap's free pages, and the resident code and read-only data of the program and its
// libraries that no other process maps (the kernel reads them again as they are needed), to the
// system.
void ReleaseIdlePages();

// The process's resident set in kB (VmRSS), 0 when it cannot be read.
std::uint64_t ResidentKilobytes();

// Decides when the service loop releases: once the loop has been idle for `idlePasses` passes
// in a row, and then at the end of such a stretch when work done since the last release (a busy
// pass, or a pass that counted as idle but did something: a report built and posted within it)
// has left more than `growthKilobytes` resident over what the idle passes themselves keep, but
// no sooner than `stretchesBetween` stretches after the last release, so that the reports of a
// burst share one release instead of each reading back from disk what the one before gave up.
// What the idle loop faults back without work, however rarely (a user scan every half minute
// on another thread), joins its own set: releasing that again would only have it read back.
class IdleRelease {
 public:
  using Reader = std::uint64_t (*)();
  IdleRelease(unsigned idlePasses, std::uint64_t growthKilobytes, unsigned stretchesBetween,
              Reader resident = ResidentKilobytes)
      : idlePasses_(idlePasses),
        growthKilobytes_(growthKilobytes),
        stretchesBetween_(stretchesBetween),
        resident_(resident) {}
  // True when this idle pass is the one to release in.
  bool NoteIdlePass();
  // After the release; the next stretch's end takes the idle resident set to compare with.
  void NoteReleased() {
    released_ = true;
    baselinePending_ = true;
    worked_ = false;
    stretchesSinceRelease_ = 0;
  }
  void NoteBusyPass() {
    inARow_ = 0;
    worked_ = true;
  }
  // An idle pass that did work.
  void NoteWork() { worked_ = true; }

 private:
  unsigned idlePasses_;
  std::uint64_t growthKilobytes_;
  unsigned stretchesBetween_;
  Reader resident_;
  unsigned inARow_ = 0;
  unsigned stretchesSinceRelease_ = 0;
  bool released_ = false;
  bool baselinePending_ = false;
  // Work since the last release.
  bool worked_ = false;
  std::uint64_t idleResident_ = 0;
};

}  // namespace ResidentMemory
