/*
 * Checks that an Interruptor can end work by throwing StopRequest from CheckInterrupt, and that
 * the request keeps its class when captured on one thread and rethrown on another.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/exceptions/exception_pl.h"
#include "platform/threads/interruptor.h"

namespace {

struct StopAfter : Interruptor {
  int left;
  explicit StopAfter(int checks) : left(checks) {}
  void CheckInterrupt() override {
    // Tests the count before lowering it: from 2, the calls see 2 and 1 and return, and the third
    // sees 0 and throws. From 0, the first call throws.
    if (left-- <= 0) throw StopRequest();
  }
};

TEST(Interruptor, BaseLetsWorkGoOn) {
  Interruptor base;
  base.CheckInterrupt();
  StopAfter two(2);
  two.CheckInterrupt();
  two.CheckInterrupt();
  EXPECT_THROW(two.CheckInterrupt(), StopRequest);
}

TEST(StopRequest, TravelsBetweenThreadsWithItsClass) {
  std::unique_ptr<CaughtException> caught;
  std::thread worker([&] {
    try {
      StopAfter(0).CheckInterrupt();
    } catch (...) {
      caught = CaptureCurrentException();
    }
  });
  worker.join();
  ASSERT_TRUE(caught);
  EXPECT_EQ(std::string(caught->what()), std::string(StopRequest().what()));
  EXPECT_THROW(caught->Rethrow(), StopRequest);
  const StopRequest request;
  // The cast gives null unless StopRequest derives from NonDumpableException.
  EXPECT_NE(dynamic_cast<const NonDumpableException*>(&request), nullptr);
}

}  // namespace
