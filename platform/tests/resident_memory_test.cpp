// When the idle release runs.
#include "platform/memory/resident_memory.h"

#include <gtest/gtest.h>

namespace {

std::uint64_t fakeResident = 0;
std::uint64_t FakeResident() { return fakeResident; }

TEST(ResidentMemory, TheLoopReleasesAfterAnIdleStretchAndAgainOnlyWhenWorkLeftMoreResident) {
  // Three passes a stretch; a release at most every fourth stretch.
  ResidentMemory::IdleRelease release(3, 512, 4, FakeResident);
  // Three idle passes; true when the last asked for a release.
  const auto stretch = [&](std::uint64_t resident) {
    fakeResident = resident;
    bool asked = false;
    for (int i = 0; i < 3; ++i) asked = release.NoteIdlePass();
    return asked;
  };
  fakeResident = 10000;
  const bool first[] = {false, false, true};
  for (const bool answer : first) EXPECT_EQ(release.NoteIdlePass(), answer);
  release.NoteReleased();
  // What the idle loop faults back by itself is its own set, however much it adds up to.
  EXPECT_FALSE(stretch(7000));
  EXPECT_FALSE(stretch(7400));
  EXPECT_FALSE(stretch(8200));
  // Work that leaves less than the margin over that set asks for nothing; what the next work adds
  // to it counts with it. A busy pass starts the stretch again.
  release.NoteBusyPass();
  EXPECT_FALSE(stretch(8600));
  release.NoteBusyPass();
  fakeResident = 8800;
  const bool again[] = {false, false, true};
  for (const bool answer : again) EXPECT_EQ(release.NoteIdlePass(), answer);
  release.NoteReleased();
  EXPECT_FALSE(stretch(6000));
  // Work within passes that counted as idle asks too, once the stretches since the last release
  // are enough.
  fakeResident = 7000;
  release.NoteIdlePass();
  release.NoteWork();
  EXPECT_FALSE(release.NoteIdlePass());
  EXPECT_FALSE(release.NoteIdlePass());
  EXPECT_FALSE(stretch(7000));
  EXPECT_TRUE(stretch(7000));
  release.NoteReleased();
  // Without work since, growth alone never does.
  EXPECT_FALSE(stretch(5000));
  for (std::uint64_t resident = 6000; resident <= 12000; resident += 1000) EXPECT_FALSE(stretch(resident));
}

}  // namespace
