// Spacing datagram commands per code.
#include "agent/net/command_pacing.h"

#include <algorithm>
#include <cstring>

namespace {

// Offer either forwards a command at once or queues it under its code, and Release later forwards
// the oldest queued one of each code that is due. Both forward through Send, which stamps the time
// that Due measures from. waiting_ mirrors the summed length of the queues, so every push and pop
// has to adjust it.
constexpr std::uint32_t kFastQueryNotice = 23;
constexpr std::int64_t kSecond = 1000000;

bool SameCommand(const ListenerCommand& a, const ListenerCommand& b) {
  // The lengths are compared first, so memcmp reads only bytes that are valid in both.
  return a.code == b.code && a.param1 == b.param1 && a.param2 == b.param2 && a.text == b.text &&
         a.dataLength == b.dataLength && std::memcmp(a.data, b.data, a.dataLength) == 0;
}

}  // namespace

std::int64_t DatagramCommandPacing::SpacingFor(std::uint32_t code) {
  return code == kFastQueryNotice ? kSecond : 5 * kSecond;
}

bool DatagramCommandPacing::Due(const Code& code, std::uint32_t value, std::int64_t now) const {
  // A clock that went back does not hold the commands for the time it jumped.
  return !code.sent || now < code.lastSent || now - code.lastSent >= SpacingFor(value);
}

void DatagramCommandPacing::Send(Code& code, const ListenerCommand& command, std::int64_t now) {
  code.sent = true;
  code.lastSent = now;
  forward_(command);
}

void DatagramCommandPacing::Offer(const ListenerCommand& command, std::int64_t now) {
  Code& code = codes_[command.code];
  // The queue must be empty too, or a new command could overtake older ones of its code that are
  // due but not yet released.
  if (code.waiting.empty() && Due(code, command.code, now)) return Send(code, command, now);
  const auto same = [&](const ListenerCommand& waiting) { return SameCommand(waiting, command); };
  if (std::any_of(code.waiting.begin(), code.waiting.end(), same)) return;
  if (code.waiting.size() >= kMostWaitingPerCode || waiting_ >= kMostWaiting) return;
  code.waiting.push_back(command);
  ++waiting_;
}

void DatagramCommandPacing::Release(std::int64_t now) {
  if (waiting_ != 0) {
    for (auto& [value, code] : codes_) {
      if (code.waiting.empty() || !Due(code, value, now)) continue;
      // Copied because pop_front destroys the queued element before Send reads it.
      const ListenerCommand command = code.waiting.front();
      code.waiting.pop_front();
      --waiting_;
      Send(code, command, now);
    }
  }
  Prune(now);
}

void DatagramCommandPacing::Prune(std::int64_t now) {
  // A code quiet for longer than its spacing needs no record: its next command goes at once.
  std::erase_if(codes_, [&](const auto& entry) { return entry.second.waiting.empty() && Due(entry.second, entry.first, now); });
}
