// Boot time and process facts through the buffers of their callers: the test process, a
// missing process, names and paths that just fit or just do not, and a root without facts.
#include "data/system/boot_and_process_facts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/system/tests/scratch_tree.h"

TEST(BootAndProcessFacts, OwnProcess) {
  char name[1024];
  std::int64_t parent = 0, uid = 0, euid = 0;
  ASSERT_TRUE(ReadProcessPsinfo(::getpid(), name, sizeof name, parent, uid, euid));
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  EXPECT_EQ(std::string(name), comm);
  EXPECT_EQ(parent, ::getppid());
  EXPECT_EQ(uid, ::getuid());
  EXPECT_EQ(euid, ::geteuid());

  char path[1024];
  ASSERT_TRUE(GetProcessExecutablePath(::getpid(), path, sizeof path));
  EXPECT_EQ(std::string(path), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_TRUE(ProcessExecutablePathsAvailable());
  EXPECT_TRUE(ProcessExecutablePathsAvailable());

  const std::int32_t boot = GetSystemBootTime();
  EXPECT_GT(boot, 0);
  EXPECT_LE(boot, std::time(nullptr));
}

TEST(BootAndProcessFacts, TextsMustFitWithTheirTerminator) {
  char name[1024];
  std::int64_t parent, uid, euid;
  ASSERT_TRUE(ReadProcessPsinfo(::getpid(), name, sizeof name, parent, uid, euid));
  const std::size_t nameLength = std::strlen(name);
  char small[1024];
  std::memset(small, '#', sizeof small);
  EXPECT_TRUE(ReadProcessPsinfo(::getpid(), small, nameLength + 1, parent, uid, euid));
  EXPECT_STREQ(small, name);
  std::memset(small, '#', sizeof small);
  EXPECT_FALSE(ReadProcessPsinfo(::getpid(), small, nameLength, parent, uid, euid));
  EXPECT_EQ(small[0], '#');
  // The numbers are read even when the name does not fit.
  EXPECT_EQ(parent, ::getppid());

  char path[1024];
  ASSERT_TRUE(GetProcessExecutablePath(::getpid(), path, sizeof path));
  const std::size_t pathLength = std::strlen(path);
  std::memset(small, '#', sizeof small);
  EXPECT_TRUE(GetProcessExecutablePath(::getpid(), small, pathLength + 1));
  EXPECT_STREQ(small, path);
  std::memset(small, '#', sizeof small);
  EXPECT_FALSE(GetProcessExecutablePath(::getpid(), small, pathLength));
  EXPECT_EQ(small[0], '#');
}

TEST(BootAndProcessFacts, MissingProcessAndEmptyRoot) {
  const std::int64_t missing = 1LL << 23;
  char name[64] = "kept";
  std::int64_t parent = 5, uid = 5, euid = 5;
  EXPECT_FALSE(ReadProcessPsinfo(missing, name, sizeof name, parent, uid, euid));
  EXPECT_EQ(parent, -1);
  EXPECT_EQ(uid, -1);
  EXPECT_EQ(euid, -1);
  EXPECT_STREQ(name, "kept");
  EXPECT_FALSE(GetProcessExecutablePath(missing, name, sizeof name));
  EXPECT_STREQ(name, "kept");

  ScratchTree tree;
  LinuxProcessFacts nothing(tree.Path());
  EXPECT_EQ(GetSystemBootTime(nothing), 0);
  EXPECT_FALSE(ReadProcessPsinfo(::getpid(), name, sizeof name, parent, uid, euid, nothing));
  EXPECT_EQ(parent, -1);
  tree.Write("proc/stat", "btime 1234567890\n");
  EXPECT_EQ(GetSystemBootTime(LinuxProcessFacts(tree.Path())), 1234567890);
  // A boot time past the 32-bit range is none.
  tree.Write("proc/stat", "btime 4294967296\n");
  EXPECT_EQ(GetSystemBootTime(LinuxProcessFacts(tree.Path())), 0);
}
