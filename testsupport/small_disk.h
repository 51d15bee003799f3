// Moves the calling test process into a mount namespace of its own and mounts a tmpfs of a
// given size on a folder, so that a test may fill a small disk without touching the machine's.
// Call it before the test starts any thread: as a user other than root it needs a user
// namespace too, which only a single-threaded process may enter. Header only.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "testsupport/network_namespace.h"

namespace TestPeer {

// "" once `folder` (an existing folder) is a tmpfs of `bytes` seen by this process only.
inline std::string MountSmallDisk(const std::string& folder, std::uint64_t bytes) {
  using namespace NetworkNamespaceDetail;
  if (std::string failure = UnshareAsRoot(CLONE_NEWNS, "unshare(CLONE_NEWNS)"); !failure.empty()) return failure;
  // Nothing mounted here reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failure("mount --make-rprivate /");
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return Failure("mount tmpfs");
  return std::string();
}

}  // namespace TestPeer
