// The persistent connection as the listener sees it, over a socketpair: the test writes the
// relay's side of the stream. It can also hold a parked listening socket, and hand the
// listener one extra descriptor of the test's choice.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "agent/net/listener_ports.h"

class SocketPairConnection : public PersistentConnectionLink {
 public:
  SocketPairConnection() = default;
  ~SocketPairConnection() override {
    for (const int end : ends_) {
      if (end != -1) ::close(end);
    }
  }

  // Connected from the connection's next step on (a reconfiguration closes the connection).
  void Connect() {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    connected_ = true;
  }

  // The relay writes to the agent.
  void Write(const std::string& bytes) { ASSERT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void CloseRelaySide() {
    ::close(ends_[1]);
    ends_[1] = -1;
  }

  void Poll(ListenDescriptors& descriptors, ListenerSession&) override {
    if (connected_ && std::find(descriptors.begin(), descriptors.end(), ends_[0]) == descriptors.end()) {
      descriptors.push_back(ends_[0]);
    }
    if (extra != -1) {
      descriptors.push_back(extra);
      extra = -1;
    }
  }
  bool IsSocket(int descriptor) const override { return connected_ && descriptor == ends_[0]; }
  bool IsConnected() const override { return connected_; }
  void CloseSocket(ListenDescriptors& descriptors, StreamCloseReason reason) override {
    if (!connected_) return;
    closeReasons.push_back(reason);
    descriptors.erase(std::remove(descriptors.begin(), descriptors.end(), ends_[0]), descriptors.end());
    ::close(ends_[0]);
    ends_[0] = -1;
    connected_ = false;
  }
  void ParkListenSocket(ListenDescriptors& descriptors) override {
    if (descriptors.size() == 1 && descriptors[0] != -1) {
      parked_ = descriptors[0];
      descriptors[0] = -1;
    }
  }
  bool IsSocketOpen() const override { return parked_ != -1; }
  int ReleaseSocket() override { return std::exchange(parked_, -1); }

  std::vector<StreamCloseReason> closeReasons;
  int extra = -1;

 private:
  int ends_[2] = {-1, -1};
  bool connected_ = false;
  int parked_ = -1;
};
