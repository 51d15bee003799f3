// Moves the calling test process into a network namespace of its own with loopback up, so that
// a test may bind the agent's fixed ports, broadcast and capture packets without touching the
// machine's network; the programs it starts afterwards (the agent, the fake relay, `ip`,
// `tcpdump`) inherit the namespace. Call it before the test starts any thread: as a user other
// than root it needs a user namespace too, which only a single-threaded process may enter.
// Header only.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace TestPeer {

namespace NetworkNamespaceDetail {

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

inline std::string Failure(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// "" once the process is in fresh namespaces of `kinds` (CLONE_NEW* flags); as a user other
// than root, in a user namespace too, mapping that user to root.
inline std::string UnshareAsRoot(int kinds, const char* step) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) return ::unshare(kinds) == 0 ? std::string() : Failure(step);
  if (::unshare(CLONE_NEWUSER | kinds) != 0) return Failure(step);
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return Failure("user namespace map");
  return std::string();
}

}  // namespace NetworkNamespaceDetail

// "" once the process is in a fresh network namespace with "lo" up; otherwise why not.
inline std::string EnterNetworkNamespace() {
  using namespace NetworkNamespaceDetail;
  if (std::string failure = UnshareAsRoot(CLONE_NEWNET, "unshare(CLONE_NEWNET)"); !failure.empty()) return failure;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failure("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const std::string failure = up ? std::string() : Failure("bringing lo up");
  ::close(fd);
  return failure;
}

}  // namespace TestPeer
