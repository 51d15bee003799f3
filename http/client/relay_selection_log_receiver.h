// The output of the relay-selection debugging log: what one pass of the log writes is
// collected, up to 1024 bytes, and emitted as one verbose client message.
#pragma once

#include <array>
#include <cstddef>

#include "platform/streams/data_receiver.h"

class EMsgHostSelectorReceiver : public DataReceiver {
 public:
  static constexpr std::size_t kCapacity = 1024;

  void Begin() override;
  // What no longer fits is dropped.
  void Receive(UText bytes) override;
  // "RelaySelectLog: " and the text, when anything came; then empty again.
  void End() override;

 private:
  std::array<char, kCapacity> buffer_{};
  std::size_t used_ = 0;
};
