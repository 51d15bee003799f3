// Gives up the capabilities that let root read, write and search past permission bits
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), for this process and every program it then
// executes: a root process so changed is refused a mode-000 file as any user is. Meant for a
// forked child, before it executes the program under test or runs the code under test itself.
// Header only.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testsupport/in_child.h"
#include "testsupport/network_namespace.h"

namespace TestPeer {

// "" once the capabilities are gone from the process's sets and from its bounding set.
inline std::string GiveUpPermissionOverride() {
  using NetworkNamespaceDetail::Failure;
  constexpr int kCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
  // The bounding set keeps an executed program from gaining them again as root.
  for (const int capability : kCapabilities)
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return Failure("prctl(PR_CAPBSET_DROP)");
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, sets) != 0) return Failure("capget");
  for (const int capability : kCapabilities) {
    const unsigned bit = 1u << capability;  // both lie in the first word
    sets[0].effective &= ~bit;
    sets[0].permitted &= ~bit;
    sets[0].inheritable &= ~bit;
  }
  if (::syscall(SYS_capset, &header, sets) != 0) return Failure("capset");
  return std::string();
}

// What `step` answers in a forked child that has given up the override, as the agent's user is
// refused; "failed: ..." when the child could not give it up.
inline std::string AnswerWithoutPermissionOverride(const std::function<std::string()>& step) {
  return InChild([&] {
    const std::string failed = GiveUpPermissionOverride();
    return failed.empty() ? step() : "failed: " + failed;
  });
}

}  // namespace TestPeer
