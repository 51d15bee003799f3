// Another host of the test's network: a network namespace of its own, joined to the test's
// namespace by a veth pair, each end with an address of one /24. Commands run inside it with
// `Exec`. It needs root in the test's namespace (real root, since `ip netns` mounts). Header
// only.
#pragma once

#include <unistd.h>

#include <string>

#include "testsupport/peer.h"

namespace TestPeer {

class LanNamespace {
 public:
  // `prefix`: the first three parts of the addresses; the test's end gets .1, the host .2.
  // `link`: the name stem of the two ends ("<link>A" in the test's namespace, "<link>B").
  LanNamespace(const std::string& prefix, const std::string& link)
      : name_("tvk-" + link + "-" + std::to_string(::getpid())), link_(link), local_(prefix + ".1"),
        host_(prefix + ".2") {
    int status = -1;
    output_ = Run("ip netns add " + name_ + " && ip link add " + link_ + "A type veth peer name " + link_ +
                      "B netns " + name_ + " && ip addr add " + local_ + "/24 dev " + link_ + "A && ip link set " +
                      link_ + "A up && " + Exec("sh -c 'ip addr add " + host_ + "/24 dev " + link_ + "B && ip link set " +
                                                link_ + "B up && ip link set lo up'") +
                      " 2>&1",
                  &status);
    ready_ = status == 0;
  }
  ~LanNamespace() { Run("ip link del " + link_ + "A 2>/dev/null; ip netns delete " + name_ + " 2>/dev/null"); }
  LanNamespace(const LanNamespace&) = delete;
  LanNamespace& operator=(const LanNamespace&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Output() const { return output_; }
  // The address of the test's end, and of the host.
  const std::string& LocalAddress() const { return local_; }
  const std::string& HostAddress() const { return host_; }
  // `command` as the host runs it.
  std::string Exec(const std::string& command) const { return "ip netns exec " + name_ + " " + command; }

 private:
  std::string name_;
  std::string link_;
  std::string local_;
  std::string host_;
  std::string output_;
  bool ready_ = false;
};

}  // namespace TestPeer
