// The test binary doubles as the child program of the child-worker tests: started with
// kTestChildSwitch it serves a scripted request handler on descriptors 0 and 1 and exits before
// the tests run. Its requests are commands (see child_worker_test_child.cpp); any other request
// is echoed back.
#pragma once

#include <string>

namespace ChildWorkerTest {

inline constexpr const char* kTestChildSwitch = "--child-worker-test-child";

// The path of the running test binary.
std::string TestBinaryPath();

}  // namespace ChildWorkerTest
