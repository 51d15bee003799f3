// When the idle release runs.
#include "platform/memory/resident_memory.h"

#include <gtest/gtest.h>

namespace {

std::uint64_t fakeResident = 0;
std::uint64_t FakeResident() { return fakeResident; }

TEST(ResidentMemory, TheLoopReleasesAfterAnIdleStretchAndAgainOnlyWhenTheResidentSetGrew) {
  ResidentMemory::IdleRelease release(3, 512, FakeResident);
  fakeResident = 10000;
  const bool first[] = {false, false, true};
  for (const bool answer : first) EXPECT_EQ(release.NoteIdlePass(), answer);
  fakeResident = 4000;
  release.NoteReleased();
  // The pages the idle passes touch again are the baseline, not a reason for another release.
  fakeResident = 7000;
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(release.NoteIdlePass());
  fakeResident = 7400;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(release.NoteIdlePass());
  // A busy pass starts the stretch again; growth past the margin asks for a release.
  release.NoteBusyPass();
  fakeResident = 7600;
  const bool again[] = {false, false, true};
  for (const bool answer : again) EXPECT_EQ(release.NoteIdlePass(), answer);
}

}  // namespace
