// ChecksumReceiver: the system's CRC-32, computed over every byte streamed into it: polynomial
// 0x04C11DB7, most significant bit first, register preset to all ones, no final inversion.
// Users read `crc` directly; most formats store its complement (the bzip2 block CRC).
#pragma once

#include <array>
#include <cstdint>

#include "platform/streams/data_receiver.h"

class ChecksumReceiver : public DataReceiver {
 public:
  using Table = std::array<std::uint32_t, 256>;

  ChecksumReceiver();

  void Begin() override { crc = 0xFFFFFFFFu; }
  void Receive(UText bytes) override;
  void End() override {}

  // Entry i: the register after eight shift steps of i placed in the top byte.
  static const Table& SharedTable();

  std::uint32_t crc;

 private:
  const Table* table_;
};
