// Processors, processor packages, physical memory and swap over fixture machines, and the
// running system's figures against nproc, lscpu and free.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fixture_machine.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Gives fixture machines chosen processors or memory figures, evaluates expressions over them and
// compares the answer texts; the tests of the running system take their expected figures from
// nproc, lscpu and free. Swap figures outlive a single evaluation, so tests drop or expire the
// caches where a new reading matters. A swap sample reads the statistics twice with a pause
// between, and the fixture records each pause, which lets tests count samples and change the
// figures in the middle of one.
constexpr const char* kNoValue = "Error: ArgumentDoesNotExist";

// The total bytes of a row of `free -b` ("Mem:", "Swap:"); -1 when it has none.
std::int64_t FreeTotal(const std::string& row) {
  std::istringstream lines(TestPeer::Run("free -b"));
  std::string line, label;
  std::int64_t total = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    // The label must match the whole first word, and the number after it is the total column. The
    // heading line begins with a column name and so matches no row.
    if (fields >> label && label == row) fields >> total;
  }
  return total;
}

TEST(Processors, IndexesCountTheExistingIds) {
  FixtureMachine machine;
  // An entry holds the id, whether it is on line, the chip and the core. Ids 2 and 3 do not exist,
  // so index and id differ: processor 3 is the third existing one, with id 4. Indexes start at 1,
  // which leaves 0 and 5 without a processor.
  machine.SetCpus({{0, true, 0, 0}, {1, true, 0, 1}, {4, false, 0, 2}, {5, true, 0, 3}});
  CheckAnswers({
      {"number of processors", "integer: 4"},
      {"ids of processors", "integer: 0; 1; 4; 5"},
      {"id of processor 3", "integer: 4"},
      {"state of processor 3", "string: offline"},
      {"state of processor 4", "string: online"},
      {"index of processor 4", "integer: 4"},
      {"exists processor 0", "boolean: False"},
      {"exists processor 5", "boolean: False"},
      {"exists processor (-1)", "boolean: False"},
      // Checked as 64 bits: 2^32 + 1 is no processor, not processor 1.
      {"exists processor 4294967297", "boolean: False"},
      {"id of main processor", "integer: 0"},
      {"speed of main processor", "hertz: 2600000000 hertz"},
      {"type of main processor", "string: i86pc"},
      {"family of main processor", "string: i86pc"},
      {"model of main processor", "string: i86pc"},
      {"fputype of main processor", "string: i387 compatible"},
      {"brand string of main processor", "string: Intel(R) Xeon(R) CPU E5-2670"},
      {"family name of main processor", "string: Xeon"},
      // An off-line processor reports no clock.
      {"speed of processor 3", kNoValue},
  });
}

TEST(Processors, ClockAndAFixedFirstProcessor) {
  FixtureMachine machine;
  // The clock is given in megahertz: "5000.000" becomes 5000000000 hertz, more than 32 bits can
  // hold.
  FixtureCpu fast{0, true, 0, 0, "AMD Opteron(tm) Processor 6174", "5000.000", true};
  machine.SetCpus({fast});
  CheckAnswers({
      {"state of main processor", "string: online"},
      {"speed of main processor", "hertz: 5000000000 hertz"},
      {"family name of main processor", "string: Opteron"},
  });
}

TEST(Processors, WithoutProcessors) {
  FixtureMachine machine;
  // Without the folder the count is 0, not an error, while the main processor has no value. The
  // cpupackage object exists all the same; only its properties lack values.
  machine.Remove("sys/devices/system/cpu");
  CheckAnswers({
      {"main processor", kNoValue},
      {"number of processors", "integer: 0"},
      {"exists processor 1", "boolean: False"},
      {"exists cpupackage", "boolean: True"},
      {"count of cpupackage", kNoValue},
      {"thread of cpupackage", kNoValue},
      {"smt enabled of cpupackage", kNoValue},
  });
}

TEST(Processors, Packages) {
  const struct {
    // Threads are given per core here, but the answers for cores and threads are per package: 2
    // chips of 4 cores answer 4 cores, not 8, and 8 cores of 8 threads answer 64 threads. More
    // than one thread per core means that smt is enabled.
    int chips, cores, threads;
    const char* count;
    const char* core;
    const char* thread;
    const char* smt;
  } cases[] = {
      {2, 4, 1, "integer: 2", "integer: 4", "integer: 4", "boolean: False"},
      {1, 8, 8, "integer: 1", "integer: 8", "integer: 64", "boolean: True"},
      {1, 1, 1, "integer: 1", "integer: 1", "integer: 1", "boolean: False"},
  };
  for (const auto& c : cases) {
    FixtureMachine machine;
    machine.SetPackages(c.chips, c.cores, c.threads, "Intel(R) Core(TM) i7 CPU 860");
    SCOPED_TRACE(std::to_string(c.chips) + "x" + std::to_string(c.cores) + "x" + std::to_string(c.threads));
    CheckAnswers({
        {"count of cpupackage", c.count},
        {"core of cpupackage", c.core},
        {"thread of cpupackage", c.thread},
        {"smt enabled of cpupackage", c.smt},
        {"smt capable of cpupackage", kNoValue},
        {"family name of main processor", "string: Core i7"},
    });
  }
}

TEST(Processors, OfflineProcessorsCountInNoPackage) {
  FixtureMachine machine;
  // Processor 3 is the only one of chip 1 and is off line, so one package remains. Processor 1
  // shares core 0 with processor 0 but is off line too, which leaves each of the two cores a
  // single thread.
  machine.SetCpus({{0, true, 0, 0}, {1, false, 0, 0}, {2, true, 0, 1}, {3, false, 1, 0}});
  CheckAnswers({
      {"count of cpupackage", "integer: 1"},
      {"core of cpupackage", "integer: 2"},
      {"smt enabled of cpupackage", "boolean: False"},
  });
}

TEST(Processors, FamilyNames) {
  // The maker's name and the words from "CPU" or "Processor" on are left out. A mark such as "(R)"
  // turns into a blank, which stays even at the end: "SPARC-T4(r)" gives "SPARC-T4 ".
  const std::pair<const char*, const char*> cases[] = {
      {"Intel(R) Core(TM) i7 CPU 860", "Core i7"},
      {"Intel(R) Xeon(R) CPU E5-2670", "Xeon"},
      {"AMD Opteron(tm) Processor 6174", "Opteron"},
      {"AMD EPYC 7B13", "EPYC 7B13"},
      {"SPARC-T4(r)", "SPARC-T4 "},
      {"Pentium(R)Pro", "Pentium Pro"},
  };
  for (const auto& [brand, family] : cases) {
    FixtureMachine machine;
    machine.SetCpus({{0, true, 0, 0, brand}});
    CheckAnswers({{"family name of main processor", std::string("string: ") + family}});
  }
}

TEST(Processors, RunningSystemAgainstNprocAndLscpu) {
  if (!TestPeer::Available("nproc") || !TestPeer::Available("lscpu")) GTEST_SKIP() << "no nproc or lscpu";
  // No fixture is in place here, so figures kept from an earlier test's fixture must go before the
  // running system is read.
  FixtureMachine::DropCaches();
  // Plain `nproc` counts the processors this process may use; `--all` counts the installed ones,
  // as the inspector does.
  const std::string all = TestPeer::Run("nproc --all");
  CheckAnswers({{"number of processors", "integer: " + all.substr(0, all.find('\n'))}});
  // CPU,CORE,SOCKET,ONLINE per line; comments start with "#".
  std::istringstream lines(TestPeer::Run("lscpu -p=CPU,CORE,SOCKET,ONLINE"));
  std::string line;
  std::set<std::string> sockets;
  std::map<std::string, int> threadsOfCore;
  std::string firstSocket, ids, separator;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string cpu, core, socket, online;
    std::getline(fields, cpu, ',');
    std::getline(fields, core, ',');
    std::getline(fields, socket, ',');
    std::getline(fields, online, ',');
    // Ids are collected before the on-line check, because the inspector lists off-line processors
    // too, while the package figures below leave them out.
    ids += separator + cpu;
    separator = "; ";
    if (online != "Y") continue;
    sockets.insert(socket);
    if (firstSocket.empty()) firstSocket = socket;
    // Cores and threads are answered per package, so only the first socket's are counted; the
    // map's size is the number of cores and each value the threads of one core.
    if (socket == firstSocket) ++threadsOfCore[core];
  }
  CheckAnswers({{"ids of processors", "integer: " + ids}});
  // If no line reports a processor on line there are no package figures to compare with.
  if (threadsOfCore.empty()) return;
  const int threads = threadsOfCore.begin()->second;
  CheckAnswers({
      {"count of cpupackage", "integer: " + std::to_string(sockets.size())},
      {"core of cpupackage", "integer: " + std::to_string(threadsOfCore.size())},
      {"smt enabled of cpupackage", threads != 1 ? "boolean: True" : "boolean: False"},
  });
}

TEST(PhysicalMemory, FixtureFigures) {
  FixtureMachine machine;
  // The file counts in units of 1024 bytes: 8388608 kB are 8589934592 bytes. The used amount is
  // the total less the free amount, 6442450944.
  machine.Write("proc/meminfo", "MemTotal:        8388608 kB\nMemFree:         2097152 kB\n");
  CheckAnswers({
      {"size of ram", "integer: 8589934592"},
      {"total amount of random access memory", "integer: 8589934592"},
      {"free amount of ram", "integer: 2147483648"},
      {"used amount of ram", "integer: 6442450944"},
  });
  // The removal shows in the next evaluation without dropping caches, and then the ram object
  // itself has no value, not just its amounts.
  machine.Remove("proc/meminfo");
  CheckAnswers({{"ram", kNoValue}});
}

TEST(PhysicalMemory, RunningSystemAgainstFree) {
  if (!TestPeer::Available("free")) GTEST_SKIP() << "no free";
  // Only the total is compared with `free`, since used and free memory change between two
  // readings. Their sum is checked within a single expression instead.
  const std::int64_t total = FreeTotal("Mem:");
  ASSERT_GT(total, 0);
  CheckAnswers({
      {"size of ram", "integer: " + std::to_string(total)},
      {"(used amount of it + free amount of it = total amount of it) of ram", "boolean: True"},
  });
}

TEST(Swap, OneSampleServesUntilItExpires) {
  FixtureMachine machine;
  machine.Write("proc/meminfo", "SwapTotal:       4194304 kB\nSwapFree:        3145728 kB\n");
  CheckAnswers({
      {"size of swap", "integer: 4294967296"},
      {"total amount of swap", "integer: 4294967296"},
      {"used amount of swap", "integer: 1073741824"},
      {"free amount of swap", "integer: 3221225472"},
  });
  // One sample, one pause of a second, for all four.
  EXPECT_EQ(machine.sleeps, std::vector<unsigned>{1000});
  // All swap is now in use, yet the kept sample goes on answering 1073741824 and no further pause
  // is recorded.
  machine.Write("proc/meminfo", "SwapTotal:       4194304 kB\nSwapFree:        0 kB\n");
  CheckAnswers({{"used amount of swap", "integer: 1073741824"}});
  EXPECT_EQ(machine.sleeps.size(), 1u);
  // A clock set back makes the next one sample again.
  ExpireCachesAt(0);
  CheckAnswers({{"used amount of swap", "integer: 4294967296"}});
  EXPECT_EQ(machine.sleeps.size(), 2u);
}

// Writes only the two swap rows, in kB; the expected answers are in bytes, so the tests multiply
// by 1024.
std::string Meminfo(std::int64_t totalKb, std::int64_t freeKb) {
  return "SwapTotal:       " + std::to_string(totalKb) + " kB\nSwapFree:        " + std::to_string(freeKb) + " kB\n";
}

// The swap changes during the sample's second, after earlier samples: the figures are those at
// the sample's second reading, used never below 0 and free never above the total.
TEST(Swap, ASampleDuringAChangeGivesTheLaterFigures) {
  struct Change {
    const char* name;
    // Complete samples taken with steady figures before the changing one; they must not influence
    // its result.
    int earlierSamples;
    std::int64_t totalKb, freeKb;            // before and at the first reading
    std::int64_t laterTotalKb, laterFreeKb;  // at the second reading
  };
  // Mixing the two readings would show here: with the swap removed, a later total of 0 less the
  // earlier 1048576 kB free would put the used amount below 0.
  const Change changes[] = {
      {"use falls", 30, 4194304, 1048576, 4194304, 3145728},
      {"use rises", 30, 4194304, 4194304, 4194304, 0},
      {"swap removed", 5, 4194304, 1048576, 0, 0},
      {"swap added", 5, 1048576, 1048576, 2097152, 2097152},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    FixtureMachine machine;
    machine.Write("proc/meminfo", Meminfo(change.totalKb, change.freeKb));
    for (int i = 0; i < change.earlierSamples; ++i) {
      // Without this the kept sample would answer, and the count of pauses at the end would fall
      // short.
      FixtureMachine::DropCaches();
      ASSERT_EQ(Evaluate("used amount of swap"),
                "integer: " + std::to_string((change.totalKb - change.freeKb) * 1024));
    }
    FixtureMachine::DropCaches();
    // The hook runs during the pause, after the first reading and before the second, so a single
    // sample sees both sets of figures.
    machine.duringSleep = [&] { machine.Write("proc/meminfo", Meminfo(change.laterTotalKb, change.laterFreeKb)); };
    CheckAnswers({
        {"total amount of swap", "integer: " + std::to_string(change.laterTotalKb * 1024)},
        {"used amount of swap", "integer: " + std::to_string((change.laterTotalKb - change.laterFreeKb) * 1024)},
        {"free amount of swap", "integer: " + std::to_string(change.laterFreeKb * 1024)},
        {"(used amount of it >= 0 and free amount of it <= total amount of it) of swap", "boolean: True"},
    });
    // The four expressions share one sample, so 30 earlier samples make 31 pauses.
    EXPECT_EQ(machine.sleeps.size(), static_cast<std::size_t>(change.earlierSamples + 1));
  }
}

// Run in a fresh copy of the test program, where no sample has been taken yet.
TEST(SwapDeathTest, UnreadableStatisticsLeaveTheAmountsUnknown) {
  // This style starts the program anew for the child. A plain fork would inherit the swap figures
  // that earlier tests left in memory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's verdict comes back as its exit code, so the answers are gathered in two flags.
  // With the statistics unreadable the swap object exists but its amounts have no value, and no
  // pause is made.
  EXPECT_EXIT(
      {
        FixtureMachine machine;
        bool unknown = Evaluate("exists swap") == "boolean: True" && Evaluate("size of swap") == kNoValue &&
                       Evaluate("free amount of swap") == kNoValue && machine.sleeps.empty();
        // The next evaluation tries again.
        machine.Write("proc/meminfo", "SwapTotal:       1024 kB\nSwapFree:        1024 kB\n");
        const bool sampled =
            Evaluate("size of swap") == "integer: 1048576" && Evaluate("used amount of swap") == "integer: 0";
        std::exit(unknown && sampled ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Swap, AFailedSampleKeepsTheLastFigures) {
  FixtureMachine machine;
  machine.Write("proc/meminfo", "SwapTotal:       2048 kB\nSwapFree:        1024 kB\n");
  CheckAnswers({{"used amount of swap", "integer: 1048576"}});
  machine.Remove("proc/meminfo");
  // Forces a new sample, which fails because the file is gone. Unlike in a fresh process there are
  // earlier figures, and these go on answering.
  FixtureMachine::DropCaches();
  CheckAnswers({{"used amount of swap", "integer: 1048576"}, {"size of swap", "integer: 2097152"}});
}

TEST(Swap, RunningSystemAgainstFree) {
  if (!TestPeer::Available("free")) GTEST_SKIP() << "no free";
  FixtureMachine::DropCaches();
  const std::int64_t total = FreeTotal("Swap:");
  // A missing row gives -1 and stops the test; 0 is valid, for a machine without swap.
  ASSERT_GE(total, 0);
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  // The expected size is rounded down to whole pages: with pages of 4096 bytes, a total of 6144
  // would be expected as 4096.
  CheckAnswers({
      {"size of swap", "integer: " + std::to_string(total / page * page)},
      {"(used amount of it + free amount of it = total amount of it) of swap", "boolean: True"},
  });
}

}  // namespace
