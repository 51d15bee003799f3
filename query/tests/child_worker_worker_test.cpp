// The child side under a parent written in Python, which checks every byte the worker sends.
#include "query/child_worker_worker.h"

#include <gtest/gtest.h>

#include "query/tests/child_worker_test_child.h"
#include "testsupport/peer.h"

namespace {

// Each parameter names one scenario and becomes the last argument of the Python parent, which gets
// this same test binary to run as its child.
class ChildWorkerWorkerUnderPython : public testing::TestWithParam<const char*> {};

TEST_P(ChildWorkerWorkerUnderPython, ExchangesAsTheProtocolSays) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  // The command goes through a shell, so both paths are single-quoted and may hold spaces; the
  // switch and scenario name go bare and must stay free of shell characters.
  const std::string command = std::string("python3 '") + TVK_TEST_DATA_DIR +
                              "/child_worker_parent.py' '" + ChildWorkerTest::TestBinaryPath() +
                              "' " + ChildWorkerTest::kTestChildSwitch + " " + GetParam();
  // The script's output is the whole verdict: anything except "ok" fails.
  EXPECT_EQ(TestPeer::TrimTrailingNewlines(TestPeer::Run(command)), "ok") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChildWorkerWorkerUnderPython,
    testing::Values("exchange", "large", "idle", "was_idle", "oversized_chunk",
                    "missing_attribute", "bad_config", "bad_setting_name", "bad_setting_value",
                    "missing_setting_value",
                    "handler_throws", "handler_error_too_long", "unexpected_message",
                    "die_between_chunks", "empty_response"));

}  // namespace
