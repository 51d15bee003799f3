// First-use binding as a program meets it: a call through a stub arrives with every argument,
// the library is mapped only once called, threads racing on the first call all get through,
// hooks run before that call goes on, and a library or function that is not there stops the
// program with one line naming it, or is answered when the library is loaded up front.
#include "platform/lazy_binding.h"

#ifdef TVK_LAZY_BINDING_PROBES

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
double probe_mix(int a, double b, int c, double d, int e, double f, int g, double h, int i, double j, int k,
                 double l, int m, double n, double o, double p, long q, double r);
double probe_weighted_sum(int count, ...);
struct ProbeBlock {
  long values[4];
};
ProbeBlock probe_block(long first);
long probe_add(long a, long b);
int probe_errno_on_entry();
int probe_gone();
int probe_missing();
}

namespace {

bool Mapped(const std::string& soname) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(soname) != std::string::npos) return true;
  return false;
}

// The expected probe_mix result, computed here without the library.
double Mix(const double (&values)[18]) {
  double sum = 0;
  for (int n = 0; n < 18; ++n) sum += values[n] * (n + 1);
  return sum;
}

// Each case runs in a fresh process, so that its first call really is the first; a sanitizer's
// report there fails the case too.
void InFreshProcess(void (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("Sanitizer")));
}

TEST(LazyBinding, FirstCallMapsTheLibraryAndKeepsEveryArgument) {
  InFreshProcess([] {
    EXPECT_TRUE(LazyBinding::IsLazy("lazyprobe"));
    EXPECT_FALSE(LazyBinding::IsLoaded("lazyprobe"));
    EXPECT_FALSE(Mapped("libtvk_lazy_probe.so.1"));
    const double expected = Mix({1, 2.5, 3, 4.25, 5, 6.5, 7, 8.75, 9, 10.5, 11, 12.25, 13, 14.5, 15.75, 16.5, 17, 18.25});
    // The first call goes through the binder, the second straight through the filled slot.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(probe_mix(1, 2.5, 3, 4.25, 5, 6.5, 7, 8.75, 9, 10.5, 11, 12.25, 13, 14.5, 15.75, 16.5, 17, 18.25),
                expected);
    EXPECT_TRUE(LazyBinding::IsLoaded("lazyprobe"));
    EXPECT_TRUE(Mapped("libtvk_lazy_probe.so.1"));
  });
}

TEST(LazyBinding, VariadicAndMemoryReturnedCallsBindOnFirstUse) {
  InFreshProcess([] {
    EXPECT_EQ(probe_weighted_sum(3, 1.5, 2.5, 3.5), 1.5 + 2 * 2.5 + 3 * 3.5);
    EXPECT_EQ(probe_weighted_sum(0), 0.0);
  });
  InFreshProcess([] {
    const ProbeBlock block = probe_block(40);
    EXPECT_EQ(block.values[0], 40);
    EXPECT_EQ(block.values[3], 43);
  });
}

// A load hook may fail to open a file (the cryptographic bring-up reads its configuration); the
// call it ran inside must still find errno as its caller left it.
TEST(LazyBinding, TheFirstCallFindsErrnoAsItsCallerLeftIt) {
  InFreshProcess([] {
    LazyBinding::WhenLoaded("lazyprobe", [] { errno = ENOENT; });
    errno = EILSEQ;
    EXPECT_EQ(probe_errno_on_entry(), EILSEQ);
    EXPECT_EQ(errno, EILSEQ);
  });
}

TEST(LazyBinding, ThreadsRacingOnTheFirstCallAllGetThrough) {
  InFreshProcess([] {
    constexpr int kThreads = 16;
    std::atomic<bool> go{false};
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (long n = 0; n < kThreads; ++n) {
      threads.emplace_back([&, n] {
        while (!go.load()) {
        }
        if (probe_add(n, 1000) == n + 1000) ++right;
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(right.load(), kThreads);
  });
}

TEST(LazyBinding, AForkedChildBindsOnItsOwn) {
  InFreshProcess([] {
    ASSERT_EQ(probe_add(1, 2), 3);  // the first load, which makes forks wait for loads
    const pid_t child = fork();
    if (child == 0) {
      alarm(10);  // a child that inherited the lock held would wait here for ever
      _exit(probe_weighted_sum(2, 1.0, 2.0) == 5.0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  });
}

std::atomic<int> hookCalls{0};
std::atomic<long> seenByHook{0};

TEST(LazyBinding, HooksRunBeforeTheFirstCallGoesOn) {
  InFreshProcess([] {
    // The hook itself calls into the library it waited for.
    LazyBinding::WhenLoaded("lazyprobe", [] {
      ++hookCalls;
      seenByHook = probe_add(2, 3);
    });
    EXPECT_EQ(hookCalls.load(), 0);
    EXPECT_EQ(probe_add(1, 1), 2);
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_EQ(seenByHook.load(), 5);
    // Once loaded, a hook runs at once; a library the build links at load has no descriptor.
    LazyBinding::WhenLoaded("lazyprobe", [] { ++hookCalls; });
    EXPECT_EQ(hookCalls.load(), 2);
    LazyBinding::WhenLoaded("pthread", [] { ++hookCalls; });
    EXPECT_EQ(hookCalls.load(), 3);
    EXPECT_FALSE(LazyBinding::IsLazy("pthread"));
    EXPECT_TRUE(LazyBinding::IsLoaded("pthread"));
  });
}

TEST(LazyBinding, ALibraryThatCannotBeLoadedStopsWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(probe_gone(), ::testing::ExitedWithCode(127),
              "^platform_tests: cannot load the shared library libtvk_lazy_gone.so.1: [^\n]*\n$");
}

TEST(LazyBinding, AFunctionTheLibraryLacksStopsWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(probe_missing(), ::testing::ExitedWithCode(127),
              "^platform_tests: the shared library /[^\n]*/libtvk_lazy_probe.so.1 has no function probe_missing\n$");
}

// Loaded up front, a library or function that is not there is answered with the text the
// first call would have stopped with, and the program goes on; a library that loads is bound
// whole and its hooks have run.
TEST(LazyBinding, LoadingUpFrontAnswersWhatIsMissing) {
  InFreshProcess([] {
    std::string failure;
    EXPECT_EQ(LazyBinding::TryLoad("lazygone", failure), LazyBinding::LoadResult::LibraryMissing);
    EXPECT_THAT(failure, ::testing::StartsWith("cannot load the shared library libtvk_lazy_gone.so.1: "));
    EXPECT_FALSE(LazyBinding::IsLoaded("lazygone"));

    failure.clear();
    EXPECT_EQ(LazyBinding::TryLoad("lazymissing", failure), LazyBinding::LoadResult::FunctionMissing);
    EXPECT_THAT(failure, ::testing::MatchesRegex("the shared library /.*/libtvk_lazy_probe.so.1 has no function probe_missing"));

    LazyBinding::WhenLoaded("lazyprobe", [] { ++hookCalls; });
    failure.clear();
    EXPECT_EQ(LazyBinding::TryLoad("lazyprobe", failure), LazyBinding::LoadResult::Loaded);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(hookCalls.load(), 1);
    EXPECT_TRUE(LazyBinding::IsLoaded("lazyprobe"));
    EXPECT_EQ(probe_add(20, 22), 42);
    EXPECT_EQ(LazyBinding::TryLoad("pthread", failure), LazyBinding::LoadResult::Loaded) << "linked at load";
  });
}

}  // namespace

#endif
