// The idle release: clean read-only file pages leave the resident set and come back unchanged;
// a read-only mapping holding pages of its own is left alone.
#include "platform/memory/resident_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kSize = 64 * 4096;

// The resident kB of the mapping that starts at `address`.
std::uint64_t MappingResidentKilobytes(const void* address) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%lx-", reinterpret_cast<unsigned long>(address));
  std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
  char line[512];
  bool inside = false;
  unsigned long long kilobytes = 0;
  while (std::fgets(line, sizeof line, smaps)) {
    if (std::string(line).rfind(wanted, 0) == 0) inside = true;
    else if (inside && std::sscanf(line, "Rss: %llu kB", &kilobytes) == 1) break;
  }
  std::fclose(smaps);
  return kilobytes;
}

struct TemporaryFile {
  TemporaryFile() {
    char name[] = "/tmp/resident_memory_testXXXXXX";
    descriptor = ::mkstemp(name);
    path = name;
    std::vector<char> bytes(kSize);
    for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7);
    EXPECT_EQ(::write(descriptor, bytes.data(), kSize), static_cast<ssize_t>(kSize));
  }
  ~TemporaryFile() {
    ::close(descriptor);
    ::unlink(path.c_str());
  }
  int descriptor;
  std::string path;
};

int Sum(const char* bytes) {
  int sum = 0;
  for (std::size_t i = 0; i < kSize; i += 512) sum += bytes[i];
  return sum;
}

TEST(ResidentMemory, CleanReadOnlyFilePagesAreReleasedAndComeBackUnchanged) {
  TemporaryFile file;
  auto* clean = static_cast<const char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, file.descriptor, 0));
  ASSERT_NE(clean, MAP_FAILED);
  // Written while writable, then made read-only: its pages are the process's own.
  auto* own = static_cast<char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.descriptor, 0));
  ASSERT_NE(own, MAP_FAILED);
  for (std::size_t i = 0; i < kSize; i += 4096) own[i] = 1;
  ASSERT_EQ(::mprotect(own, kSize, PROT_READ), 0);
  const int cleanSum = Sum(clean);
  const int ownSum = Sum(own);
  ASSERT_GE(MappingResidentKilobytes(clean), kSize / 1024);

  const ResidentMemory::Released released = ResidentMemory::ReleaseIdlePages();
  EXPECT_GE(released.mappedKilobytes, kSize / 1024);
  EXPECT_EQ(MappingResidentKilobytes(clean), 0u);
  EXPECT_GE(MappingResidentKilobytes(own), kSize / 1024);
  EXPECT_EQ(Sum(clean), cleanSum);
  EXPECT_EQ(Sum(own), ownSum);
  EXPECT_EQ(own[0], 1);
  ::munmap(const_cast<char*>(clean), kSize);
  ::munmap(own, kSize);
}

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
