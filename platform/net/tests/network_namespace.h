// Runs tests of this binary again inside a network namespace of their own (`unshare -rn`:
// root there, with only a loopback interface, brought up here), so raw sockets open and the
// interfaces are known whoever runs the suite.
#pragma once

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/peer.h"

namespace NetworkNamespace {

inline bool Inside() { return std::getenv("TVK_IN_NETWORK_NAMESPACE") != nullptr; }

// Inside the namespace: the loopback interface up, before anything probes the interfaces.
inline bool BringLoopbackUp() {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(probe, SIOCSIFFLAGS, &request) == 0;
  ::close(probe);
  return up;
}

// Runs the tests matching `filter` in a fresh namespace; answers gtest's output, `status`
// its exit status. With `privateRun` the tests also get a mount namespace whose /run is an
// empty tmpfs: the namespaces they name with `ip netns add` are theirs alone, whoever else
// runs the suite at the same time, and vanish when the tests end.
inline std::string Run(const std::string& filter, int& status, bool privateRun = false) {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    status = -1;
    return "no /proc/self/exe";
  }
  const std::string entry = privateRun ? "unshare -rmn sh -c 'mount -t tmpfs tvk-run /run && exec \"$@\"' sh "
                                       : "unshare -rn ";
  return TestPeer::Run(entry + "env TVK_IN_NETWORK_NAMESPACE=1 '" + std::string(self) + "' --gtest_filter='" +
                           filter + "' 2>&1",
                       &status);
}

}  // namespace NetworkNamespace

#define TVK_IN_NETWORK_NAMESPACE_WITH(Suite, Name, privateRun)                       \
  do {                                                                              \
    if (!NetworkNamespace::Inside()) {                                              \
      int status = -1;                                                              \
      const std::string output = NetworkNamespace::Run(#Suite "." #Name, status, privateRun); \
      EXPECT_EQ(status, 0) << output;                                               \
      EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;   \
      return;                                                                       \
    }                                                                               \
    ASSERT_TRUE(NetworkNamespace::BringLoopbackUp());                               \
  } while (0)

// The body runs only inside the namespace; outside, the test reruns itself there and passes
// when every test it ran there passed.
#define TVK_IN_NETWORK_NAMESPACE(Suite, Name) TVK_IN_NETWORK_NAMESPACE_WITH(Suite, Name, false)
// The same, where the body may also make named network namespaces (`ip netns add`).
#define TVK_IN_NETWORK_NAMESPACES(Suite, Name) TVK_IN_NETWORK_NAMESPACE_WITH(Suite, Name, true)
