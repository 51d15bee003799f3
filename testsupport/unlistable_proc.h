// Makes /proc a folder that cannot be listed for the calling process and the programs it then
// starts, without touching the machine's: the process moves into a mount namespace of its own,
// covers /proc with an empty tmpfs of mode 0, and gives up the capabilities that let root read
// past permission bits for every program it executes. Meant for a forked child just before it
// executes the program under test: the child is single-threaded, as a user namespace needs.
// Header only.
#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>

#include <string>

#include "testsupport/network_namespace.h"

namespace TestPeer {

// "" once /proc cannot be opened as a folder by the programs this process executes.
inline std::string MakeProcUnlistable() {
  using namespace NetworkNamespaceDetail;
  if (std::string failure = UnshareAsRoot(CLONE_NEWNS, "unshare(CLONE_NEWNS)"); !failure.empty()) return failure;
  // Nothing mounted here reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failure("mount --make-rprivate /");
  if (::mount("tmpfs", "/proc", "tmpfs", 0, "mode=0") != 0) return Failure("mount tmpfs on /proc");
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return Failure("prctl(PR_CAPBSET_DROP)");
  return std::string();
}

}  // namespace TestPeer
