/*
 * Checks that the thread asserting first counts as the main one and that another thread asserting
 * ends the process.
 */
#include "platform/threads/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

TEST(MainThread, FirstCallerIsTheMainThreadAndOthersAreNot) {
  AssertMainThread();
  EXPECT_TRUE(IsMainThread());
  // Starts true, so only the other thread's answer can make it false.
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
