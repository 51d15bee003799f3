// Makes one file or folder read-only for the calling test process and the programs it starts,
// as a read-only mount makes it, without touching the machine's view of it: the process moves
// into a mount namespace of its own (once) and binds the path read-only over itself; undoing
// the bind gives the path back as it was. Root ignores permission bits, so this is how a test
// run as root shows a program a file it may not write. The same bind left writable pins the
// path in place: it is written as before, but neither renamed nor deleted, even by root. Call
// them before the test starts any thread: as a user other than root they need a user namespace
// too. Header only.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <string>

#include "testsupport/network_namespace.h"

namespace TestPeer {

// "" once the process is in a mount namespace of its own (entered once): a program it starts
// from then on sees what it mounts later.
inline std::string EnterOwnMountNamespace() {
  using namespace NetworkNamespaceDetail;
  static bool ownNamespace = false;
  if (ownNamespace) return std::string();
  if (std::string failure = UnshareAsRoot(CLONE_NEWNS, "unshare(CLONE_NEWNS)"); !failure.empty()) return failure;
  // Nothing mounted here reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failure("mount --make-rprivate /");
  ownNamespace = true;
  return std::string();
}

// "" once `path` is a mount point of its own here: a rename or delete of it fails with EBUSY.
inline std::string MountOverItself(const std::string& path) {
  if (std::string failure = EnterOwnMountNamespace(); !failure.empty()) return failure;
  if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return NetworkNamespaceDetail::Failure("mount --bind");
  return std::string();
}

// "" once `path` is read-only here.
inline std::string MountReadOnly(const std::string& path) {
  if (std::string failure = MountOverItself(path); !failure.empty()) return failure;
  if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return NetworkNamespaceDetail::Failure("mount -o remount,bind,ro");
  return std::string();
}

// "" once the bind of `path` (read-only or not) is gone.
inline std::string UnmountReadOnly(const std::string& path) {
  return ::umount2(path.c_str(), MNT_DETACH) == 0 ? std::string() : NetworkNamespaceDetail::Failure("umount");
}
inline std::string UnmountOverItself(const std::string& path) { return UnmountReadOnly(path); }

}  // namespace TestPeer
