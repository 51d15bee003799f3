// The "vminfo" swap counters that LinuxSystemFacts builds from a fixture's proc/meminfo: two
// readings differ by the amounts of the later one, whatever readings came before and however
// the swap changed between them.
#include <ostream>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sys/system_facts.h"

namespace {

class MeminfoRoot {
 public:
  MeminfoRoot() {
    char name[] = "/tmp/tvk_swap_XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
    std::filesystem::create_directories(path_ + "/proc");
  }
  ~MeminfoRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Swap of `totalKb` with `freeKb` of it free.
  void SetSwap(std::int64_t totalKb, std::int64_t freeKb) const {
    std::ofstream(path_ + "/proc/meminfo") << "MemTotal:       8388608 kB\nSwapTotal:       " << totalKb
                                           << " kB\nSwapFree:        " << freeKb << " kB\n";
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct SwapKb {
  std::int64_t total;
  std::int64_t free;
};

struct SwapChange {
  const char* name;
  int earlierReadings;
  SwapKb earlier;
  SwapKb first;
  // What proc/meminfo says at the second reading, which the counters' difference must give.
  SwapKb second;
};
// Named in test names by its name, not its bytes.
void PrintTo(const SwapChange& c, std::ostream* os) { *os << c.name; }

// Amounts in multiples of 64 kB, whole pages for any page size up to that.
const SwapChange kChanges[] = {
    {"Unchanged", 0, {4194304, 3145728}, {4194304, 3145728}, {4194304, 3145728}},
    {"UseFallsAfterManyReadings", 40, {4194304, 1048576}, {4194304, 1048576}, {4194304, 4194304}},
    {"UseRisesAfterManyReadings", 40, {4194304, 4194304}, {4194304, 4194304}, {4194304, 0}},
    {"UseChangedBeforeTheFirst", 7, {4194304, 0}, {4194304, 2097152}, {4194304, 2097088}},
    {"SwapAdded", 12, {1048576, 1048576}, {1048576, 524288}, {5242880, 4718592}},
    {"SwapRemoved", 12, {5242880, 1048576}, {5242880, 1048576}, {0, 0}},
};

class SwapCountersTest : public testing::TestWithParam<SwapChange> {};

TEST_P(SwapCountersTest, TwoReadingsDifferByTheLaterAmounts) {
  const SwapChange& change = GetParam();
  MeminfoRoot root;
  const LinuxSystemFacts facts(root.Path(), [](unsigned) {});
  const auto page = static_cast<std::uint64_t>(facts.PageSize());
  ASSERT_GT(page, 0u);
  SwapCounters first, second;
  root.SetSwap(change.earlier.total, change.earlier.free);
  for (int i = 0; i < change.earlierReadings; ++i) ASSERT_TRUE(facts.ReadSwapCounters(first));
  root.SetSwap(change.first.total, change.first.free);
  ASSERT_TRUE(facts.ReadSwapCounters(first));
  root.SetSwap(change.second.total, change.second.free);
  ASSERT_TRUE(facts.ReadSwapCounters(second));

  const auto pages = [&](std::int64_t kb) { return static_cast<std::uint64_t>(kb) * 1024 / page; };
  const std::uint64_t used = pages(change.second.total - change.second.free);
  EXPECT_EQ(second.reserved - first.reserved, used);
  EXPECT_EQ(second.allocated - first.allocated, used);
  EXPECT_EQ(second.available - first.available, pages(change.second.free));
  // The swap inspector's figures from them: the later reading's, in bytes.
  const std::uint64_t total = page * ((second.reserved - first.reserved) + (second.available - first.available));
  EXPECT_EQ(total, static_cast<std::uint64_t>(change.second.total) * 1024);
  EXPECT_EQ(page * (second.allocated - first.allocated), static_cast<std::uint64_t>(change.second.total - change.second.free) * 1024);
}

INSTANTIATE_TEST_SUITE_P(Changes, SwapCountersTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<SwapChange>& info) { return std::string(info.param.name); });

}  // namespace
