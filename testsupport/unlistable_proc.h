// Makes /proc a folder that cannot be listed for the calling process and the programs it then
// starts, without touching the machine's: the process moves into a mount namespace of its own,
// covers /proc with a tmpfs that may be searched but not read, and gives up the capabilities
// that let root read past permission bits for every program it executes. Only the process's
// own folder stays ("/proc/self" and its number), a link into a procfs of its own, since a
// program's runtime (a sanitizer's above all) reads its maps and tasks there; other processes'
// folders are gone. Meant for a forked child just before it
// executes the program under test: the child is single-threaded, as a user namespace needs.
// Header only.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/network_namespace.h"
#include "testsupport/permission_override.h"

namespace TestPeer {

// "" once /proc cannot be opened as a folder by the programs this process executes.
inline std::string MakeProcUnlistable() {
  using namespace NetworkNamespaceDetail;
  if (std::string failure = UnshareAsRoot(CLONE_NEWNS, "unshare(CLONE_NEWNS)"); !failure.empty()) return failure;
  // Nothing mounted here reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failure("mount --make-rprivate /");
  if (::mount("tmpfs", "/proc", "tmpfs", 0, "mode=0111") != 0) return Failure("mount tmpfs on /proc");
  if (::mkdir("/proc/.own", 0555) != 0) return Failure("mkdir /proc/.own");
  if (::mount("proc", "/proc/.own", "proc", 0, nullptr) != 0) return Failure("mount proc on /proc/.own");
  if (::symlink(".own/self", "/proc/self") != 0) return Failure("symlink /proc/self");
  // A leak checker reads its process's folder by number, and the number outlives the exec.
  const std::string own = std::to_string(::getpid());
  if (::symlink((".own/" + own).c_str(), ("/proc/" + own).c_str()) != 0) return Failure("symlink /proc/<pid>");
  return GiveUpPermissionOverride();
}

}  // namespace TestPeer
