#include "platform/threads/main_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "platform/exceptions/describe_exception.h"
#include "platform/exceptions/exception_pl.h"

namespace {

struct NamedFailure : DebuggableException {};

template <typename Throw>
std::string DescribeThrown(Throw raise) {
  try {
    raise();
  } catch (...) {
    return DescribeCurrentException();
  }
  return "<nothing thrown>";
}

}  // namespace

TEST(MainThread, FirstCallerIsTheMainThreadAndOthersAreNot) {
  AssertMainThread();
  EXPECT_TRUE(IsMainThread());
  bool otherIsMain = true;
  std::thread other([&] { otherIsMain = IsMainThread(); });
  other.join();
  EXPECT_FALSE(otherIsMain);
}

TEST(MainThreadDeathTest, AnotherThreadAssertingEndsTheProcess) {
  AssertMainThread();
  EXPECT_DEATH(
      {
        std::thread other([] { AssertMainThread(); });
        other.join();
      },
      "");
}

TEST(DescribeCurrentException, NamesTheFailureOrSaysThereIsNone) {
  EXPECT_EQ(DescribeThrown([] { throw ExceptionPL(std::string("disk on fire")); }), "disk on fire");
  EXPECT_EQ(DescribeThrown([] { throw NamedFailure(); }), NamedFailure().what());
  EXPECT_EQ(DescribeThrown([] { throw std::runtime_error("standard text"); }), "standard text");
  EXPECT_EQ(DescribeThrown([] { throw 42; }), "No diagnostic message available");
}
