// CRC24: the 24-bit checksum of the OpenPGP message format (polynomial 0x864CFB, start value
// 0xB704CE, most significant bit first, no final inversion) as a byte receiver. The
// relevance engine keys its caches with it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/streams/data_receiver.h"

class CRC24 : public DataReceiver {
 public:
  static constexpr std::uint32_t kStart = 0xB704CE;

  CRC24();
  void Begin() override { register_ = kStart; }
  void Receive(UText bytes) override;

  // The register's bits above the low 24 carry no meaning; Checksum masks them off.
  std::uint32_t Register() const { return register_; }
  std::uint32_t Checksum() const { return register_ & 0xFFFFFF; }

 private:
  std::uint32_t register_;
  const std::array<std::uint32_t, 256>& table_;
};
