// Collecting the relay-selection log into verbose client messages.
#include "http/client/relay_selection_log_receiver.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "agent/core/event_message_log.h"

void EMsgHostSelectorReceiver::Begin() { used_ = 0; }

void EMsgHostSelectorReceiver::Receive(UText bytes) {
  const std::size_t take = std::min(bytes.Length(), kCapacity - used_);
  if (take == 0) return;
  std::memcpy(buffer_.data() + used_, bytes.begin, take);
  used_ += take;
}

void EMsgHostSelectorReceiver::End() {
  if (used_ == 0) return;
  std::string message("RelaySelectLog: ");
  message.append(buffer_.data(), used_);
  used_ = 0;
  EmitVerboseMessage(UText(message));
}
