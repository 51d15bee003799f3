/*
 * Checks the text that DescribeCurrentException gives for each kind of thrown object, down to an
 * int, which carries no text at all.
 */
#include "platform/exceptions/describe_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/exceptions/exception_pl.h"

namespace {

struct PlainFailure : DebuggableException {};

std::string Described(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    // Must be called inside the handler, because the current exception exists just there.
    return DescribeCurrentException();
  }
  return "nothing thrown";
}

TEST(DescribeCurrentException, MessageWhatOrFixedText) {
  EXPECT_EQ(Described([] { throw ExceptionPL(UText("disk full")); }), "disk full");
  // A failure without a message is described by its class name.
  EXPECT_EQ(Described([] { throw PlainFailure(); }), PlainFailure().GetMessage().ToStdString());
  EXPECT_EQ(Described([] { throw std::runtime_error("standard"); }), "standard");
  EXPECT_EQ(Described([] { throw 42; }), "No diagnostic message available");
}

}  // namespace
