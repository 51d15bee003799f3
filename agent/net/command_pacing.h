// The spacing of relay commands that came by datagram. Any host of the network can send them,
// so a burst must not become a burst of gathers, reports or fetches: the first command of a
// code goes on at once, and later ones of that code wait until the code's spacing has passed
// since the last one went on. A command that is the same as one already waiting (all but its
// packet id) joins it; only so many wait, per code and in all, and more are dropped. The
// listener lets through only the codes the agent acts on, so the codes kept are few. The
// session keeps one for the relay's address and one for every other host, so that a flood from
// the network never takes the relay's room. Session thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "agent/net/listener_ports.h"

class DatagramCommandPacing {
 public:
  using Forward = std::function<void(const ListenerCommand&)>;
  static constexpr std::size_t kMostWaitingPerCode = 16;
  static constexpr std::size_t kMostWaiting = 64;

  explicit DatagramCommandPacing(Forward forward) : forward_(std::move(forward)) {}

  // Microseconds between two commands of the code: a second for fast-query notices, whose
  // fetches are small, five seconds for the others (gathers, refreshes, reports).
  static std::int64_t SpacingFor(std::uint32_t code);

  // `now` in microseconds; the command goes on now or waits.
  void Offer(const ListenerCommand& command, std::int64_t now);
  // Hands on the waiting commands whose time has come, at most one per code.
  void Release(std::int64_t now);
  bool HasWaiting() const { return waiting_ != 0; }

 private:
  struct Code {
    std::int64_t lastSent = 0;
    bool sent = false;
    std::deque<ListenerCommand> waiting;
  };
  bool Due(const Code& code, std::uint32_t value, std::int64_t now) const;
  void Send(Code& code, const ListenerCommand& command, std::int64_t now);
  void Prune(std::int64_t now);

  Forward forward_;
  std::map<std::uint32_t, Code> codes_;
  std::size_t waiting_ = 0;
};
